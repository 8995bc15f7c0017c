/*
 * Checks the conversion of numbers to text and back with either a decimal point or a decimal
 * comma. Tables of worked cases fix how values are rounded, when the scientific form takes over,
 * and which typed texts are accepted or refused. Rows for the formatting tests are written once
 * with a point and checked under both separators, while the parsing tables depend on the separator
 * itself. The last two tests join both directions: a float must survive being written and read,
 * and a typed entry must come back in its stored precision. The tests share only constants and
 * small helpers, so their order does not matter.
 */
#include "core/NumberFormat.h"

#include <QtTest>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace norvik;

namespace {

// The formatting tests, the round trip and the write-back test loop over both, so a separator
// fixed inside the formatter or the parser fails on one of the passes.
const QChar kSeparators[] = {u'.', u','};

// Rows are written with a point; the same row must hold with a decimal comma.
QString withSeparator(QString text, QChar separator)
{
    // The text is taken by value, so the caller's row stays as written for the next separator.
    // With a point nothing changes, and texts such as "1E6" or "INF" have no point to replace.
    return text.replace(u'.', separator);
}

// Float to double is exact, so a widened value keeps the float's own error: 0.1f becomes
// 0.100000001490116..., not the double nearest to 0.1. Rows that use this test values which began
// in single precision.
double widened(float f)
{
    return double(f);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

} // namespace

// Qt Test finds the private slots through the meta-object. A slot ending in _data is not a test:
// it fills the table for the slot of the same name without the suffix, which then runs once for
// each row. Renaming one without the other breaks the pair.
class tst_NumberFormat : public QObject
{
    Q_OBJECT
private slots:
    void formatFixed_data();
    void formatFixed();
    void formatGeneral_data();
    void formatGeneral();
    void parseRegionalNumber_data();
    void parseRegionalNumber();
    void parseRegionalFloat_data();
    void parseRegionalFloat();
    void floatTextRoundTrip();
    void writeBackOfTypedEntry_data();
    void writeBackOfTypedEntry();
};

// The streamed values must have exactly the column's type, which is why whole numbers are written
// 250.0 here: a plain 250 is an int and does not fit a double column. Only C strings are
// converted, to QString.
void tst_NumberFormat::formatFixed_data()
{
    // clang-format off
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");

    // Values shown on the pages.
    QTest::newRow("12.345678, 2") << 12.345678 << 2 << "12.35";
    // Two limits apply, six significant digits and the requested decimals, and the coarser one
    // decides the rounding. Here six digits leave one decimal, 12345.7, and a zero fills the
    // second place.
    QTest::newRow("12345.678, 2: six digits, zero-filled") << 12345.678 << 2 << "12345.70";
    QTest::newRow("999999, 2") << 999999.0 << 2 << "999999.00";
    QTest::newRow("-99999, 2") << -99999.0 << 2 << "-99999.00";
    QTest::newRow("12.6, 0") << 12.6 << 0 << "13";
    QTest::newRow("-0.5, 3") << -0.5 << 3 << "-0.500";
    QTest::newRow("12.5, 2") << 12.5 << 2 << "12.50";
    QTest::newRow("1234.5, 2") << 1234.5 << 2 << "1234.50";
    QTest::newRow("250, 0") << 250.0 << 0 << "250";
    QTest::newRow("123.456789, 4: six digits win") << 123.456789 << 4 << "123.4570";
    // The opposite case: six digits would give 0.123457, but four decimals are coarser, so the
    // result is 0.1235.
    QTest::newRow("0.1234567, 4: decimals win") << 0.1234567 << 4 << "0.1235";

    // Exact halves go away from zero (to_chars would round them to even).
    QTest::newRow("0.5, 0") << 0.5 << 0 << "1";
    QTest::newRow("2.5, 0") << 2.5 << 0 << "3";
    QTest::newRow("-0.5, 0") << -0.5 << 0 << "-1";
    QTest::newRow("-2.5, 0") << -2.5 << 0 << "-3";
    QTest::newRow("0.125, 2") << 0.125 << 2 << "0.13";
    QTest::newRow("-0.125, 2") << -0.125 << 2 << "-0.13";
    QTest::newRow("float 12.5f, 0") << widened(12.5f) << 0 << "13";

    // Rounding looks at the exact binary value, not at a decimal print of it.
    QTest::newRow("1.005 is below the half") << 1.005 << 2 << "1.00";
    QTest::newRow("2.675 is below the half") << 2.675 << 2 << "2.67";
    // Adding 0.5 and cutting off the fraction fails here: the sum itself rounds to 1.0 in double
    // arithmetic and would give "1".
    QTest::newRow("largest double below 0.5") << std::nextafter(0.5, 0.0) << 0 << "0";
    QTest::newRow("99999.95 is below the half") << 99999.95 << 1 << "99999.9";
    // The same decimal falls on different sides of the half by type: as a double it is stored
    // slightly above 0.00005, as a float slightly below, so this row and the next differ.
    QTest::newRow("0.00005 double is above the half") << 0.00005 << 4 << "0.0001";
    QTest::newRow("0.00005f float is below the half") << widened(0.00005f) << 4 << "0.0000";
    QTest::newRow("float 12.345f") << widened(12.345f) << 2 << "12.35";

    // No "-0".
    QTest::newRow("-0.4, 0") << -0.4 << 0 << "0";
    // The sign depends on the rounded digits, not on the input: -0.004 rounds to zero at two
    // decimals and loses its minus, while -0.5 at no decimals becomes "-1" and keeps it.
    QTest::newRow("-0.004, 2") << -0.004 << 2 << "0.00";
    QTest::newRow("-0.0, 2") << -0.0 << 2 << "0.00";
    QTest::newRow("0, 0") << 0.0 << 0 << "0";
    QTest::newRow("tiny, 4") << 1e-300 << 4 << "0.0000";

    // Around one million: an integer part of seven digits switches to the scientific form.
    QTest::newRow("99999.96, 1: carry to 100000") << 99999.96 << 1 << "100000.0";
    // The carry adds an integer digit. Six digits of 99999.96 allow one decimal, which rounds to
    // 100000.0, and the remaining decimals are filled with zeros. Six integer digits still use the
    // fixed form.
    QTest::newRow("99999.96, 4") << 99999.96 << 4 << "100000.0000";
    // All six digits go to the integer part, so the .4 is lost although one decimal was asked for.
    // At 999999.5 the same rounding carries to seven digits and the form changes.
    QTest::newRow("999999.4, 1") << 999999.4 << 1 << "999999.0";
    QTest::newRow("999999.49, 0") << 999999.49 << 0 << "999999";
    QTest::newRow("999999.5, 1") << 999999.5 << 1 << "1E6";
    QTest::newRow("999999.5, 0") << 999999.5 << 0 << "1E6";
    QTest::newRow("-999999.5, 2") << -999999.5 << 2 << "-1E6";
    QTest::newRow("1000000, 2") << 1000000.0 << 2 << "1E6";
    // The scientific form ignores the requested decimals: it keeps up to six significant digits,
    // drops trailing zeros and writes the exponent with neither plus nor padding.
    QTest::newRow("1234567, 2") << 1234567.0 << 2 << "1.23457E6";
    QTest::newRow("-1234567, 0") << -1234567.0 << 0 << "-1.23457E6";
    QTest::newRow("9999995, 0") << 9999995.0 << 0 << "1E7";
    QTest::newRow("1E300, 2") << 1e300 << 2 << "1E300";

    QTest::newRow("INF") << kInf << 2 << "INF";
    QTest::newRow("-INF") << -kInf << 0 << "-INF";
    QTest::newRow("NAN") << kNan << 3 << "NAN";
    // clang-format on
}

void tst_NumberFormat::formatFixed()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    for (const QChar separator : kSeparators)
        QCOMPARE(FormatFixed(value, decimals, separator), withSeparator(expected, separator));
}

// Precision counts significant digits here, not decimals, and trailing zeros are dropped. The
// notation is scientific when the exponent after rounding is below -4 or not less than the
// precision.
void tst_NumberFormat::formatGeneral_data()
{
    // clang-format off
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("expected");

    QTest::newRow("0.1f, 15") << widened(0.1f) << 15 << "0.100000001490116";
    QTest::newRow("0.5f, 15") << widened(0.5f) << 15 << "0.5";
    QTest::newRow("3, 15") << 3.0 << 15 << "3";
    QTest::newRow("10, 15") << 10.0 << 15 << "10";
    QTest::newRow("2.5, 15") << 2.5 << 15 << "2.5";
    QTest::newRow("-99999, 15") << -99999.0 << 15 << "-99999";
    QTest::newRow("0, 15") << 0.0 << 15 << "0";
    QTest::newRow("-0, 15") << -0.0 << 15 << "0";
    // Fifteen digits hide the binary error of 0.1, and seventeen show it.
    QTest::newRow("double 0.1, 15") << 0.1 << 15 << "0.1";
    QTest::newRow("double 0.1, 17") << 0.1 << 17 << "0.10000000000000001";
    QTest::newRow("1/3, 15") << 1.0 / 3.0 << 15 << "0.333333333333333";

    // The counter's version byte times 0.01, three digits.
    QTest::newRow("version 101") << 101 * 0.01 << 3 << "1.01";
    QTest::newRow("version 120") << 120 * 0.01 << 3 << "1.2";
    QTest::newRow("version 100") << 100 * 0.01 << 3 << "1";
    QTest::newRow("version 255") << 255 * 0.01 << 3 << "2.55";

    // Halves away from zero.
    QTest::newRow("2.5, 1") << 2.5 << 1 << "3";
    QTest::newRow("-2.5, 1") << -2.5 << 1 << "-3";
    QTest::newRow("0.125, 2") << 0.125 << 2 << "0.13";
    // Rounding to three digits gives 1.00E3, whose exponent 3 equals the precision, so the form is
    // scientific. In the next row 99.95 rounds to 100 with exponent 2, which stays fixed.
    QTest::newRow("999.5, 3: rounds into E3") << 999.5 << 3 << "1E3";
    QTest::newRow("99.95, 3: carry stays fixed") << 99.95 << 3 << "100";
    QTest::newRow("1234.5, 3") << 1234.5 << 3 << "1.23E3";
    // A 17-digit print of these floats ends in ...5 at the 16th digit; the exact value is below.
    QTest::newRow("float below a 16th-digit half")
        << widened(-0.071109227836132049560546875f) << 15 << "-0.071109227836132";
    QTest::newRow("small float below a 16th-digit half")
        << widened(-0.000683376681990921497344970703125f) << 15 << "-0.000683376681990921";

    // Around 1E-4: the notation follows the rounded value.
    QTest::newRow("0.0001") << 0.0001 << 15 << "0.0001";
    QTest::newRow("0.00012") << 0.00012 << 15 << "0.00012";
    QTest::newRow("0.00009") << 0.00009 << 15 << "9E-5";
    QTest::newRow("0.000015") << 0.000015 << 15 << "1.5E-5";
    QTest::newRow("-0.000015") << -0.000015 << 15 << "-1.5E-5";
    // Six digits round this up to 1E-4, and exponent -4 still uses the fixed form. Seven digits
    // can hold 9.999995E-5 without the carry, so the next row stays scientific. Choosing the
    // notation before rounding would get this row wrong.
    QTest::newRow("0.00009999995, 6: rounds up to 0.0001") << 0.00009999995 << 6 << "0.0001";
    QTest::newRow("0.00009999995, 7") << 0.00009999995 << 7 << "9.999995E-5";
    QTest::newRow("0.0000999999951, 8") << 0.0000999999951 << 8 << "9.9999995E-5";
    QTest::newRow("0.00005f, 6") << widened(0.00005f) << 6 << "5E-5";

    // Around 1E15 and 1E16 with 15 digits.
    QTest::newRow("999999999999999") << 999999999999999.0 << 15 << "999999999999999";
    QTest::newRow("999999999999999.4") << 999999999999999.4 << 15 << "999999999999999";
    // This exact half at the fifteenth digit carries to a sixteen-digit number, so exponent 15
    // reaches the precision and the form changes.
    QTest::newRow("999999999999999.5: rounds into E15") << 999999999999999.5 << 15 << "1E15";
    QTest::newRow("1E15") << 1e15 << 15 << "1E15";
    QTest::newRow("-1E15") << -1e15 << 15 << "-1E15";
    QTest::newRow("1E16") << 1e16 << 15 << "1E16";
    QTest::newRow("123456789012345.6") << 123456789012345.6 << 15 << "123456789012346";
    QTest::newRow("1234567890123456") << 1234567890123456.0 << 15 << "1.23456789012346E15";
    QTest::newRow("1E20") << 1e20 << 15 << "1E20";

    // Range ends.
    QTest::newRow("largest double") << std::numeric_limits<double>::max() << 15
                                    << "1.79769313486232E308";
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min() << 15
                                        << "4.94065645841247E-324";
    QTest::newRow("largest float") << widened(std::numeric_limits<float>::max()) << 15
                                   << "3.40282346638529E38";

    QTest::newRow("INF") << kInf << 15 << "INF";
    QTest::newRow("-INF") << -kInf << 15 << "-INF";
    QTest::newRow("NAN") << kNan << 15 << "NAN";
    // clang-format on
}

void tst_NumberFormat::formatGeneral()
{
    QFETCH(double, value);
    QFETCH(int, precision);
    QFETCH(QString, expected);
    for (const QChar separator : kSeparators)
        QCOMPARE(FormatGeneral(value, precision, separator), withSeparator(expected, separator));
}

// The value of a row marked false is a filler that is not compared. Spaces are allowed only around
// the whole number, and a separator needs a digit on at least one side.
void tst_NumberFormat::parseRegionalNumber_data()
{
    // clang-format off
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");

    // Typed constants are needed because a bare u',' is a char16_t, which does not match the QChar
    // column.
    const QChar comma = u',';
    const QChar point = u'.';
    QTest::newRow("1,5 under comma") << "1,5" << comma << true << 1.5;
    QTest::newRow("1.5 under comma") << "1.5" << comma << false << 0.0;
    QTest::newRow("1.5 under point") << "1.5" << point << true << 1.5;
    QTest::newRow("1,5 under point") << "1,5" << point << false << 0.0;
    QTest::newRow("spaces around") << " 12 " << comma << true << 12.0;
    QTest::newRow("spaces around a sign") << "  -12  " << point << true << -12.0;
    QTest::newRow("plus") << "+3" << comma << true << 3.0;
    QTest::newRow("minus") << "-3" << comma << true << -3.0;
    QTest::newRow("leading zeros") << "00012" << comma << true << 12.0;
    QTest::newRow("1e3") << "1e3" << comma << true << 1000.0;
    QTest::newRow("1E-2") << "1E-2" << point << true << 0.01;
    QTest::newRow("1e+2") << "1e+2" << comma << true << 100.0;
    QTest::newRow("2,5e1") << "2,5e1" << comma << true << 25.0;
    QTest::newRow(",5") << ",5" << comma << true << 0.5;
    QTest::newRow("5,") << "5," << comma << true << 5.0;
    QTest::newRow("-,5e1") << "-,5e1" << comma << true << -5.0;
    QTest::newRow("long fraction") << "0,1000000000000000055511151231257827" << comma << true << 0.1;

    QTest::newRow("empty") << "" << comma << false << 0.0;
    QTest::newRow("space") << " " << comma << false << 0.0;
    QTest::newRow("separator alone") << "," << comma << false << 0.0;
    QTest::newRow("sign alone") << "-" << comma << false << 0.0;
    QTest::newRow("12a") << "12a" << comma << false << 0.0;
    QTest::newRow("1,,5") << "1,,5" << comma << false << 0.0;
    QTest::newRow("1,5,0") << "1,5,0" << comma << false << 0.0;
    QTest::newRow("space as thousands separator") << "1 000" << comma << false << 0.0;
    // The escape takes exactly four hex digits, so the text is "1", a no-break space and "000".
    QTest::newRow("no-break space as thousands separator") << "1\u00A0000" << comma << false << 0.0;
    QTest::newRow("point as thousands separator") << "1.000,5" << comma << false << 0.0;
    QTest::newRow("e5") << "e5" << comma << false << 0.0;
    QTest::newRow("1e") << "1e" << comma << false << 0.0;
    QTest::newRow("1e+") << "1e+" << comma << false << 0.0;
    QTest::newRow("separator in exponent") << "1e2,5" << comma << false << 0.0;
    QTest::newRow("two signs") << "+-1" << comma << false << 0.0;
    QTest::newRow("sign after spaces after sign") << "- 1" << comma << false << 0.0;
    QTest::newRow("tab") << "\t1" << comma << false << 0.0;
    QTest::newRow("trailing text after spaces") << "1e3 x" << comma << false << 0.0;
    QTest::newRow("hex") << "0x10" << point << false << 0.0;
    QTest::newRow("inf") << "inf" << point << false << 0.0;
    QTest::newRow("nan") << "nan" << point << false << 0.0;
    // This character is a digit in Unicode, so a Unicode digit test would let it through; only
    // ASCII digits count.
    QTest::newRow("fullwidth digit") << "\uFF11" << point << false << 0.0;

    QTest::newRow("beyond the double range") << "1e400" << comma << false << 0.0;
    // Too large is refused, but too small is accepted as zero. The result is compared with ==, for
    // which -0 and 0 are equal, so this row does not fix the sign of the zero.
    QTest::newRow("below the double range") << "-1e-400" << comma << true << 0.0;
    // A zero mantissa gives zero whatever the exponent, even one too long for an integer type.
    QTest::newRow("zero with a huge exponent") << "0,000e99999999999999999999" << comma << true
                                               << 0.0;
    QTest::newRow("float range is fine for double") << "1e39" << comma << true << 1e39;
    // clang-format on
}

void tst_NumberFormat::parseRegionalNumber()
{
    QFETCH(QString, text);
    QFETCH(QChar, separator);
    QFETCH(bool, ok);
    QFETCH(double, value);

    const std::optional<double> result = ParseRegionalNumber(text, separator);
    QCOMPARE(result.has_value(), ok);
    // The check above returns from the test on a mismatch, so the optional holds a value here.
    // Plain == is used because QCOMPARE compares floating-point values with a tolerance and would
    // hide an error in the last bit.
    if (ok)
        QVERIFY2(*result == value, qPrintable(QString::number(*result, 'g', 17)));
}

void tst_NumberFormat::parseRegionalFloat_data()
{
    // clang-format off
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<float>("value");

    // Floats of this size are 0.0625 apart, so the neighbours of 999999.4 are 999999.375 and
    // 999999.4375, and the first is nearer.
    QTest::newRow("999999,4 is 999999.375") << "999999,4" << true << 999999.375f;
    QTest::newRow("0,1") << "0,1" << true << 0.1f;
    QTest::newRow("-3") << "-3" << true << -3.0f;
    QTest::newRow("largest float") << "3,4028235e38" << true << std::numeric_limits<float>::max();
    QTest::newRow("1e39") << "1e39" << false << 0.0f;
    QTest::newRow("-1e39") << "-1e39" << false << 0.0f;
    // The text lies just past the midpoint between the largest float and the next power of two, so
    // it would round to infinity and is refused. The shorter "3,4028235e38" above still rounds to
    // the largest float.
    QTest::newRow("rounds to infinity") << "3,40282357e38" << false << 0.0f;
    QTest::newRow("below the float range") << "1e-50" << true << 0.0f;
    QTest::newRow("smallest subnormal") << "1,4e-45" << true
                                        << std::numeric_limits<float>::denorm_min();
    // Just above the half between 1 and the next float: through double it would land exactly on
    // the half and go to even (1); read directly it is the upper neighbour.
    QTest::newRow("no double rounding") << "1,00000005960464477539062501" << true
                                        << std::nextafter(1.0f, 2.0f);
    QTest::newRow("bad grammar") << "1.5" << false << 0.0f;
    // clang-format on
}

void tst_NumberFormat::parseRegionalFloat()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(float, value);

    const std::optional<float> result = ParseRegionalFloat(text, u',');
    QCOMPARE(result.has_value(), ok);
    if (ok)
        QVERIFY2(*result == value, qPrintable(QString::number(*result, 'g', 9)));
}

// Nine significant digits identify every float: writing one and reading it back must give the
// same float, under both separators, across the whole float range.
void tst_NumberFormat::floatTextRoundTrip()
{
    for (const QChar separator : kSeparators) {
        // The bit patterns of non-negative finite floats run from 0 up to 0x7F800000, which is
        // infinity. The step is 106895, giving 20012 samples from zero through the subnormals to
        // near the largest float, each tried with both signs.
        for (std::uint64_t bits = 0; bits < 0x7F800000u; bits += 0x7F800000u / 20011) {
            for (const float f :
                 {std::bit_cast<float>(std::uint32_t(bits)), -std::bit_cast<float>(std::uint32_t(bits))}) {
                const QString text = FormatGeneral(f, 9, separator);
                const std::optional<float> back = ParseRegionalFloat(text, separator);
                // The test of back comes first, so a refused text fails the check instead of
                // reading an empty optional. Negative zero passes because its text reads back as
                // +0, which compares equal.
                QVERIFY2(back && *back == f, qPrintable(text)); // -0 is written "0"
            }
        }
    }
}

// An entry read as single precision and written back with 15 digits, as the settings page does.
void tst_NumberFormat::writeBackOfTypedEntry_data()
{
    // clang-format off
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");

    QTest::newRow("0.1") << "0.1" << "0.100000001490116";
    QTest::newRow("2.5") << "2.5" << "2.5";
    QTest::newRow("10") << " 10 " << "10";
    QTest::newRow("1e3") << "1e3" << "1000";
    // The entry becomes the float 999999.375, and fifteen digits are enough to show that stored
    // value instead of the typed one.
    QTest::newRow("999999.4") << "999999.4" << "999999.375";
    QTest::newRow("-0") << "-0" << "0";
    // clang-format on
}

void tst_NumberFormat::writeBackOfTypedEntry()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    for (const QChar separator : kSeparators) {
        // The typed text must be changed to the current separator first, since the parser refuses
        // the other one. The expected text is changed in the same way.
        const std::optional<float> value = ParseRegionalFloat(withSeparator(typed, separator), separator);
        QVERIFY(value);
        QCOMPARE(FormatGeneral(*value, 15, separator), withSeparator(written, separator));
    }
}

// The program runs without a GUI application. The include after it brings in the meta-object code,
// needed because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_NumberFormat)
#include "tst_NumberFormat.moc"
