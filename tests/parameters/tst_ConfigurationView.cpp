/*
 * Feeds configuration reports through ConfigurationView::FromReport and typed text through
 * ParameterEntry::check, then compares the outcome with tables of expected results. The report
 * tests start from one mid-range report and overwrite just the fields under test, so a difference
 * in the view comes from the value in the row. A _data function fills the table that its namesake
 * reads by column name, so names, types and the order of the streamed values have to agree between
 * the two. The last test has no table and reads the limits and write-back forms straight from the
 * entries.
 */
#include "parameters/ConfigurationView.h"
#include "parameters/ParameterEntry.h"

#include <QTest>

#include "support/SampleReports.h"
#include <cstring>

using namespace norvik;

// The macro specialises a Qt template, so it stands outside any namespace and takes the fully
// qualified name.
Q_DECLARE_METATYPE(norvik::ConfigurationReport)

namespace {
// Every field in range and away from its list's first entry, so that a field
// that is not taken shows as "kept".
ConfigurationReport midReport()
{
    ConfigurationReport r = test::midConfigurationReport();
    return r;
}

// Puts an unset index and a number into one text form, so a single QString column can expect
// either: 4 gives "4", an empty optional gives "kept".
QString selection(const std::optional<int> &index)
{
    return index ? QString::number(*index) : QStringLiteral("kept");
}

// Compares floats by their bits because QCOMPARE on floats is approximate: near 999999 it would
// let a difference of several units pass. Bits also tell 0.0 from -0.0.
quint32 bitsOf(float f)
{
    // Copying the bytes avoids reading a float through an integer pointer, which the aliasing
    // rules forbid. Both types are four bytes, so b is filled completely.
    quint32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}
} // namespace

// QtTest runs the private slots in the order declared here and calls the matching _data slot
// first, once, to get the rows. A slot without one, such as entryLimitsAsSinglePrecision, runs a
// single time.
class tst_ConfigurationView : public QObject
{
    Q_OBJECT
private slots:
    void listFieldBoundaries_data();
    void listFieldBoundaries();
    void onOffFields_data();
    void onOffFields();
    void decimalPlacesAndNumbers_data();
    void decimalPlacesAndNumbers();
    void version_data();
    void version();

    void entries_data();
    void entries();
    void entryLimitsAsSinglePrecision();
};

// Each list takes its whole range (the baud and reset-mode lists all five
// entries) and keeps its entry for the first value past it.
void tst_ConfigurationView::listFieldBoundaries_data()
{
    // clang-format off
    QTest::addColumn<QString>("field");
    // The streamed values must have exactly the column's type, so the byte fields travel as int
    // and are narrowed in the test.
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");

    const struct
    {
        const char *field;
        // The highest index the list accepts, not its length: 9 for LED means ten entries, 0 to 9.
        int last;
    } lists[] = {{"LED", 9}, {"RS1", 4}, {"DP", 4}, {"IN", 2}, {"CLR", 4}, {"PMOD", 3}, {"SPD", 2}, {"DISP", 2}};
    // Four rows per list, two inside and two outside. For DP these are 0 and 4, shown as "0" and
    // "4", then 5 and 255, which leave the index unset; 255 is the largest value a byte can hold.
    for (const auto &l : lists) {
        QTest::addRow("%s 0", l.field) << l.field << 0 << "0";
        QTest::addRow("%s %d", l.field, l.last) << l.field << l.last << QString::number(l.last);
        QTest::addRow("%s %d", l.field, l.last + 1) << l.field << l.last + 1 << "kept";
        QTest::addRow("%s 255", l.field) << l.field << 255 << "kept";
    }
    // The address list shows 1..99 from entry 0.
    QTest::newRow("RS2 0") << "RS2" << 0 << "kept";
    // The index is the address minus one, so 99 gives 98, while 100 would need an entry past the
    // end.
    QTest::newRow("RS2 1") << "RS2" << 1 << "0";
    QTest::newRow("RS2 99") << "RS2" << 99 << "98";
    QTest::newRow("RS2 100") << "RS2" << 100 << "kept";
    // clang-format on
}

void tst_ConfigurationView::listFieldBoundaries()
{
    QFETCH(QString, field);
    QFETCH(int, value);
    QFETCH(QString, shown);

    ConfigurationReport r = midReport();
    // The rows stay within 0 to 255. A larger value would wrap here, 256 becoming 0, and test a
    // different case than its name says.
    const auto v8 = std::uint8_t(value);
    // The branch that sets the report field also picks the view member to read back, which lets
    // one comparison at the end serve all the lists. A new list needs its row and its branch
    // together.
    std::optional<int> ConfigurationView::*member = nullptr;
    if (field == "LED") {
        r.LED = v8;
        member = &ConfigurationView::DisplayIndex;
    } else if (field == "RS1") {
        r.RS1 = v8;
        member = &ConfigurationView::BaudrateIndex;
    } else if (field == "DP") {
        r.DP = v8;
        member = &ConfigurationView::DecimalPointIndex;
    } else if (field == "IN") {
        r.IN = v8;
        member = &ConfigurationView::InModeIndex;
    } else if (field == "CLR") {
        r.CLR = v8;
        member = &ConfigurationView::ResetModeIndex;
    } else if (field == "PMOD") {
        r.PMOD = v8;
        member = &ConfigurationView::PKModeIndex;
    } else if (field == "SPD") {
        r.SPD = v8;
        member = &ConfigurationView::SpeedUnitIndex;
    } else if (field == "DISP") {
        r.DISP = v8;
        member = &ConfigurationView::DefaultDispIndex;
    } else if (field == "RS2") {
        r.RS2 = v8;
        member = &ConfigurationView::ModbusAddressIndex;
    }
    // A field name without a branch leaves the pointer null; QVERIFY returns from the test before
    // it is dereferenced.
    QVERIFY(member);

    const ConfigurationView view = ConfigurationView::FromReport(r, 0, QLatin1Char('.'));
    QCOMPARE(selection(view.*member), shown);
}

void tst_ConfigurationView::onOffFields_data()
{
    // clang-format off
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("filter"); // on only for exactly 15
    QTest::addColumn<bool>("other");  // MEM and BEP: on for anything but 0

    QTest::newRow("0") << 0 << false << false;
    QTest::newRow("1") << 1 << false << true;
    QTest::newRow("2") << 2 << false << true;
    QTest::newRow("14") << 14 << false << true;
    QTest::newRow("15") << 15 << true << true;
    QTest::newRow("16") << 16 << false << true;
    QTest::newRow("255") << 255 << false << true;
    // clang-format on
}

void tst_ConfigurationView::onOffFields()
{
    QFETCH(int, value);
    QFETCH(bool, filter);
    QFETCH(bool, other);

    ConfigurationReport r = midReport();
    // One byte goes to all three fields, so a row checks both rules side by side: 14 must leave
    // the filter off while memory and beep are on.
    r.FILT = r.MEM = r.BEP = std::uint8_t(value);
    const ConfigurationView view = ConfigurationView::FromReport(r, 0, QLatin1Char('.'));
    QCOMPARE(view.Filter, filter);
    QCOMPARE(view.CounterMemory, other);
    QCOMPARE(view.Beep, other);
}

void tst_ConfigurationView::decimalPlacesAndNumbers_data()
{
    // clang-format off
    QTest::addColumn<int>("dp");
    // The decimal-point entry selected before the report arrived. It counts only when DP is out of
    // range: DP 7 with entry 3 gives three decimals, whereas DP 0 with entry 4 gives none.
    QTest::addColumn<int>("currentDecp");
    QTest::addColumn<QChar>("sep");
    QTest::addColumn<float>("p1");
    QTest::addColumn<float>("ptin");
    QTest::addColumn<int>("div");
    QTest::addColumn<float>("offs");
    QTest::addColumn<int>("decimalPlaces");
    QTest::addColumn<QString>("p1Text");
    QTest::addColumn<QString>("ptinText");
    QTest::addColumn<QString>("divText");
    QTest::addColumn<QString>("offsText");

    // P1 and OFFS are padded to the decimals in force, but PtIn and DIV are not: 12.5 becomes
    // "12.50" while 0.5 stays "0.5".
    QTest::newRow("DP 2") << 2 << 0 << QChar('.') << 12.5f << 0.5f << 10 << 2.5f << 2 << "12.50" << "0.5" << "10"
                          << "2.50";
    QTest::newRow("DP 2 comma") << 2 << 0 << QChar(',') << 12.5f << 0.5f << 10 << 2.5f << 2 << "12,50" << "0,5"
                                << "10" << "2,50";
    // An unknown DP keeps the list: its entry decides the decimals.
    QTest::newRow("DP 7 keeps 3") << 7 << 3 << QChar('.') << 12.5f << 0.5f << 10 << 2.5f << 3 << "12.500" << "0.5"
                                  << "10" << "2.500";
    // Halves round away from zero, so -0.5 becomes "-1". PtIn shows 15 significant digits of the
    // single-precision value, which is why 0.1 appears with its conversion error.
    QTest::newRow("DP 0 rounds") << 0 << 4 << QChar('.') << 12.6f << 0.1f << -5 << -0.5f << 0 << "13"
                                 << "0.100000001490116" << "-5" << "-1";
    // The lowest int is written as a subtraction because 2147483648 does not fit an int; negating
    // it would give a wider type that does not match the column.
    QTest::newRow("extremes") << 2 << 0 << QChar('.') << 999999.0f << 999999.0f << -2147483647 - 1 << -99999.0f << 2
                              << "999999.00" << "999999" << "-2147483648" << "-99999.00";
    // Past six digits before the point, P1 changes to exponent form with six significant digits,
    // whatever DP says.
    QTest::newRow("7 digits") << 2 << 0 << QChar('.') << 1234567.0f << 1e20f << 0 << 0.0f << 2 << "1.23457E6"
                              << "1.00000002004088E20" << "0" << "0.00";
    // clang-format on
}

void tst_ConfigurationView::decimalPlacesAndNumbers()
{
    QFETCH(int, dp);
    QFETCH(int, currentDecp);
    QFETCH(QChar, sep);
    QFETCH(float, p1);
    QFETCH(float, ptin);
    QFETCH(int, div);
    QFETCH(float, offs);

    ConfigurationReport r = midReport();
    r.DP = std::uint8_t(dp);
    r.P1 = r.P2 = p1;
    r.PtIn = ptin;
    r.DIV = div;
    r.OFFS = offs;
    const ConfigurationView view = ConfigurationView::FromReport(r, currentDecp, sep);

    // QTEST reads the column as the type of its first argument, so the cast to int must match the
    // column's declaration.
    QTEST(int(view.DecimalPlaces), "decimalPlaces");
    QTEST(view.P1, "p1Text");
    QTEST(view.P2, "p1Text");
    QTEST(view.PtIn, "ptinText");
    QTEST(view.DIV, "divText");
    QTEST(view.OFFS, "offsText");
}

void tst_ConfigurationView::version_data()
{
    // clang-format off
    QTest::addColumn<int>("version");
    QTest::addColumn<QChar>("sep");
    QTest::addColumn<QString>("text");

    QTest::newRow("101 point") << 101 << QChar('.') << "1.01";
    QTest::newRow("101 comma") << 101 << QChar(',') << "1,01";
    // The byte counts hundredths and trailing zeros are dropped: 120 is "1.2", and 100 is "1" with
    // no separator at all.
    QTest::newRow("120") << 120 << QChar('.') << "1.2";
    QTest::newRow("100") << 100 << QChar('.') << "1";
    QTest::newRow("0") << 0 << QChar('.') << "0";
    QTest::newRow("255") << 255 << QChar(',') << "2,55";
    QTest::newRow("7") << 7 << QChar('.') << "0.07";
    // clang-format on
}

void tst_ConfigurationView::version()
{
    QFETCH(int, version);
    QFETCH(QChar, sep);
    ConfigurationReport r = midReport();
    r.Version = std::uint8_t(version);
    QTEST(ConfigurationView::FromReport(r, 0, sep).VersionText, "text");
}

void tst_ConfigurationView::entries_data()
{
    // clang-format off
    QTest::addColumn<QString>("entry"); // P1, P2, PtIn, DIV, OFFS
    QTest::addColumn<QChar>("sep");
    QTest::addColumn<int>("dp");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("shown");

    const QChar pt('.'), cm(',');
    QTest::newRow("1,5 comma") << "P1" << cm << 2 << "1,5" << true << 1.5f << "1,50";
    // The other separator is refused, not skipped, so "1.5" can't slip through as 15.
    QTest::newRow("1.5 under comma") << "P1" << cm << 2 << "1.5" << false << 0.0f << "";
    QTest::newRow("1,5 under point") << "P1" << pt << 2 << "1,5" << false << 0.0f << "";
    QTest::newRow("above P1") << "P1" << pt << 2 << "2000000" << true << 999999.0f << "999999.00";
    QTest::newRow("below P1") << "P1" << pt << 2 << "-200000" << true << -99999.0f << "-99999.00";
    QTest::newRow("-999999 P2") << "P2" << pt << 0 << "-999999" << true << -99999.0f << "-99999";
    QTest::newRow("rounds above") << "P2" << pt << 2 << "999999.4" << true << 999999.0f << "999999.00";
    // The nearest single-precision value is 999998.875, and the text written back is "999999.0".
    // Value and text are therefore checked separately; reading the text again would not give the
    // same number.
    QTest::newRow("999998.9") << "P2" << pt << 1 << "999998.9" << true << 999998.875f << "999999.0";
    // PtIn's lower limit is 0, so a negative entry is accepted and raised to 0 where the other
    // entries would go down to -99999.
    QTest::newRow("-3 PtIn") << "PtIn" << pt << 2 << "-3" << true << 0.0f << "0";
    QTest::newRow("0.1 PtIn") << "PtIn" << pt << 2 << "0.1" << true << 0.1f << "0.100000001490116";
    QTest::newRow("PtIn upper") << "PtIn" << cm << 2 << "1e6" << true << 999999.0f << "999999";
    QTest::newRow("10 DIV") << "DIV" << pt << 2 << "10" << true << 10.0f << "10";
    QTest::newRow("DIV below") << "DIV" << pt << 2 << "-1e9" << true << -99999.0f << "-99999";
    // A typed OFFS keeps its own digits whatever dp is, unlike an OFFS shown from a report, which
    // is padded to the decimals.
    QTest::newRow("2.5 OFFS dp 0") << "OFFS" << pt << 0 << "2.5" << true << 2.5f << "2.5";
    QTest::newRow("2,5 OFFS dp 4") << "OFFS" << cm << 4 << "2,5" << true << 2.5f << "2,5";
    QTest::newRow("spaces") << "P1" << pt << 0 << " 12 " << true << 12.0f << "12";
    QTest::newRow("plus") << "P1" << pt << 1 << "+7" << true << 7.0f << "7.0";
    QTest::newRow("exponent") << "P1" << pt << 0 << "1e3" << true << 1000.0f << "1000";
    QTest::newRow("letter") << "P1" << pt << 0 << "12a" << false << 0.0f << "";
    QTest::newRow("empty") << "P1" << pt << 0 << "" << false << 0.0f << "";
    QTest::newRow("blank") << "DIV" << pt << 0 << "   " << false << 0.0f << "";
    QTest::newRow("thousands") << "DIV" << pt << 0 << "1 000" << false << 0.0f << "";
    // Beyond single precision: the same failure as an unreadable entry, not a clamp.
    QTest::newRow("1e39") << "P1" << pt << 0 << "1e39" << false << 0.0f << "";
    // The range check for single precision comes before the clamp: -3 becomes 0, but -1e39 is
    // refused.
    QTest::newRow("-1e39 PtIn") << "PtIn" << pt << 0 << "-1e39" << false << 0.0f << "";
    // clang-format on
}

void tst_ConfigurationView::entries()
{
    QFETCH(QString, entry);
    QFETCH(QChar, sep);
    QFETCH(int, dp);
    QFETCH(QString, text);
    QFETCH(bool, ok);

    // The last case takes whatever name the earlier ones don't match, so a new entry needs a case
    // of its own before it.
    const ParameterEntry *e = entry == "P1" ? &ParameterEntry::P1
        : entry == "P2"                     ? &ParameterEntry::P2
        : entry == "PtIn"                   ? &ParameterEntry::PtIn
        : entry == "DIV"                    ? &ParameterEntry::DIV
                                            : &ParameterEntry::OFFS;
    const auto checked = e->check(text, dp, sep);
    QCOMPARE(checked.has_value(), ok);
    // Refused rows end here; their value and shown columns are only fillers and are never
    // compared.
    if (!ok)
        return;
    QFETCH(float, value);
    QCOMPARE(bitsOf(checked->Value), bitsOf(value));
    QTEST(checked->Text, "shown");
}

void tst_ConfigurationView::entryLimitsAsSinglePrecision()
{
    // The clamp bounds must be exact single-precision values: on the wire
    // 999999 is F0 23 74 49 and -99999 is 80 4F C3 C7.
    QCOMPARE(bitsOf(ParameterEntry::P1.Upper), 0x497423F0u);
    // The bytes on the wire run from lowest to highest, so 80 4F C3 C7 reads as 0xC7C34F80.
    QCOMPARE(bitsOf(ParameterEntry::P1.Lower), 0xC7C34F80u);
    for (const ParameterEntry *e : {&ParameterEntry::P2, &ParameterEntry::DIV, &ParameterEntry::OFFS}) {
        QCOMPARE(e->Lower, -99999.0f);
        QCOMPARE(e->Upper, 999999.0f);
    }
    QCOMPARE(ParameterEntry::PtIn.Lower, 0.0f);
    QCOMPARE(ParameterEntry::PtIn.Upper, 999999.0f);
    // Fixed pads the accepted text to dp decimals ("1,5" becomes "1,50"); General writes the
    // number without padding.
    QCOMPARE(ParameterEntry::P1.WriteBack, ParameterEntry::Form::Fixed);
    QCOMPARE(ParameterEntry::P2.WriteBack, ParameterEntry::Form::Fixed);
    QCOMPARE(ParameterEntry::OFFS.WriteBack, ParameterEntry::Form::General);
}

// Starts only a QCoreApplication, so the test runs without a display; code reached from here must
// not create widgets.
QTEST_GUILESS_MAIN(tst_ConfigurationView)
#include "tst_ConfigurationView.moc"
