/*
 * Checks the text made from a reading against literal expected strings. One table feeds two tests:
 * text() compares ReadingText directly, and recordFieldIsTheText() expects RecordReadingField to
 * give the same characters followed by ';'. A second table drives mean(), where MeanText has to
 * keep to the decimal places for cycles and pulses too. A change in rounding, digit count or
 * separator handling therefore fails the rows that name that case.
 */
#include "core/ReadingText.h"
#include "recording/RecordLine.h"

#include <QtTest>

#include <limits>

using namespace norvik;

// Lets Reading travel through addColumn and QFETCH, which store values as QVariant. It has to
// stand outside any namespace and ahead of the first use.
Q_DECLARE_METATYPE(Reading)

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
} // namespace

class tst_ReadingText : public QObject
{
    Q_OBJECT
private slots:
    void text_data();
    void text();
    // Qt Test looks for the data slot by name, so this forwards to the shared table. A row added
    // to text_data() must hold for the record field as well.
    void recordFieldIsTheText_data() { text_data(); }
    void recordFieldIsTheText();
    void mean_data();
    void mean();
};

void tst_ReadingText::text_data()
{
    // clang-format off
    QTest::addColumn<Reading>("reading");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("text");
    const QChar point('.'), comma(',');
    const auto P = Reading::Position, S = Reading::Speed, C = Reading::Cycles, N = Reading::PulseCount;

    // Position and speed: the counter's decimal places, 6 significant digits.
    QTest::newRow("position, 0 decimals, half away from zero") << P << 1234.5 << 0 << point << "1235";
    // 1234.25 is exact in binary, so this is a true tie: it gives 1234.3, where rounding half to
    // even would give 1234.2.
    QTest::newRow("position, 1 decimal") << P << 1234.25 << 1 << point << "1234.3";
    QTest::newRow("position, 2 decimals") << P << 1234.25 << 2 << point << "1234.25";
    QTest::newRow("position, 3 decimals: 6 digits, zero-filled") << P << 1234.25 << 3 << point << "1234.250";
    QTest::newRow("position, 4 decimals") << P << 1234.25 << 4 << point << "1234.2500";
    QTest::newRow("position, 4 decimals, below one") << P << 0.0625 << 4 << point << "0.0625";
    QTest::newRow("position, comma") << P << 12.5 << 2 << comma << "12,50";
    QTest::newRow("position, negative") << P << -3.75 << 1 << point << "-3.8";
    // The value rounds to zero, and the minus sign has to go with it rather than leave "-0.00".
    QTest::newRow("position, negative rounded to zero: no sign") << P << -0.004 << 2 << point << "0.00";
    QTest::newRow("position, zero") << P << 0.0 << 3 << point << "0.000";
    // Seven whole digits exceed the six allowed, so 1.234567 is rounded to 1.23457 and the two
    // decimal places no longer apply.
    QTest::newRow("position, large: scientific past 6 digits") << P << 1234567.0 << 2 << point << "1.23457E6";
    // Rounding to six digits carries all the way up to 1.00000E7, and the trailing zeros are then
    // dropped.
    QTest::newRow("speed, negative large") << S << -9999999.0 << 0 << point << "-1E7";
    QTest::newRow("speed, comma, 3 decimals") << S << -0.5 << 3 << comma << "-0,500";
    // The float nearest 0.1 is slightly larger as a double; one decimal place hides that, while
    // the pulse row below shows it in 15 digits.
    QTest::newRow("speed, float widened") << S << double(0.1f) << 1 << point << "0.1";
    QTest::newRow("position, infinity") << P << kInf << 2 << point << "INF";
    QTest::newRow("speed, minus infinity") << S << -kInf << 2 << point << "-INF";

    // Cycles and the pulse counter: up to 15 digits, whatever the decimal places.
    QTest::newRow("cycles, 0 decimals keeps the fraction") << C << 12.5 << 0 << point << "12.5";
    QTest::newRow("cycles, 4 decimals adds none") << C << 12.5 << 4 << point << "12.5";
    QTest::newRow("cycles, negative") << C << -42.0 << 3 << point << "-42";
    QTest::newRow("cycles, zero") << C << 0.0 << 2 << point << "0";
    QTest::newRow("cycles, not a number") << C << kNan << 2 << point << "NAN";
    // This is 2 to the 24th. Six significant digits would turn it into 1.67772E7, so the count
    // needs the longer form.
    QTest::newRow("pulses, large count stays whole") << N << 16777216.0 << 2 << point << "16777216";
    QTest::newRow("pulses, past 15 digits") << N << 1e20 << 0 << point << "1E20";
    QTest::newRow("pulses, float widened") << N << double(0.1f) << 1 << point << "0.100000001490116";
    QTest::newRow("pulses, comma") << N << -2.5 << 1 << comma << "-2,5";
    // clang-format on
}

void tst_ReadingText::text()
{
    QFETCH(Reading, reading);
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QChar, separator);
    QFETCH(QString, text);
    QCOMPARE(ReadingText(reading, value, decimals, separator), text);
}

// The record file and the trend's export write what the page shows, field
// by field; only a separator outside ASCII is written as "," there.
void tst_ReadingText::recordFieldIsTheText()
{
    QFETCH(Reading, reading);
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QChar, separator);
    QFETCH(QString, text);
    QCOMPARE(RecordReadingField(reading, value, decimals, separator), text.toLatin1() + ';');
    const QChar arabic(0x066B);
    const QString shown = ReadingText(reading, value, decimals, arabic);
    // Only the separator may differ between the two texts. Rows without one, such as "INF", must
    // come out unchanged.
    QCOMPARE(shown, QString(text).replace(separator, arabic));
    // U+066B has no Latin-1 form, so the field falls back to a comma: 1234.25 becomes "1234,25;"
    // even in a row that uses a point.
    QCOMPARE(RecordReadingField(reading, value, decimals, arabic),
             QString(text).replace(separator, QLatin1Char(',')).toLatin1() + ';');
}

void tst_ReadingText::mean_data()
{
    // clang-format off
    QTest::addColumn<Reading>("reading");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    // A single cycles value ignores the decimal places, but its mean obeys them: 98.88 with none
    // becomes 99.
    QTest::newRow("cycles, 0 decimals") << Reading::Cycles << 98.8847483299674 << 0 << "99";
    QTest::newRow("cycles, 2 decimals") << Reading::Cycles << 98.8847483299674 << 2 << "98.88";
    QTest::newRow("pulses, 1 decimal") << Reading::PulseCount << 6416.8100 << 1 << "6416.8";
    QTest::newRow("position as shown") << Reading::Position << 6416.8100 << 4 << "6416.8100";
    QTest::newRow("speed as shown") << Reading::Speed << 98.8847483299674 << 0 << "99";
    // clang-format on
}

// A mean in the displays' decimals, not a double's 15 digits.
void tst_ReadingText::mean()
{
    QFETCH(Reading, reading);
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(MeanText(reading, value, decimals, QLatin1Char('.')), text);
}

QTEST_GUILESS_MAIN(tst_ReadingText)
#include "tst_ReadingText.moc"
