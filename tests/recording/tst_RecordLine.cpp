/*
 * Compares the text of record lines and header lines byte by byte with expected strings. The two
 * table-driven tests take their rows from the matching _data slot, and each row gives one complete
 * call of BuildRecordLine: moment, values, chosen columns, record number, decimals and decimal
 * separator. No recorder or file takes part and no state passes from one row to the next, so a
 * failing row points at the formatting itself. The remaining tests tie the header to the same
 * column choice and count the separators.
 */
#include "recording/RecordLine.h"

#include <QTest>
#include <QTimeZone>
#include <limits>

Q_DECLARE_METATYPE(norvik::MeasurementSnapshot)
Q_DECLARE_METATYPE(norvik::RecordColumns)

using namespace norvik;

namespace {

// Sets seven flags but not Iso, which is added separately where a test wants it. A line built from
// these flags has eight fields, because Output alone produces two, PK1 and PK2.
RecordColumns allColumns()
{
    return {.Date = true, .Time = true, .DataCnt = true, .Output = true, .Pos = true, .Speed = true, .Cycles = true};
}

// 7 March 2013 09:05:07.042, local time.
QDateTime workedMoment()
{
    // The day, month, hour, minute and second have one digit each and the milliseconds two, so
    // zero padding anywhere would show: the expected text is 7-3-2013 and 9:5:7:42, not 07-03-2013
    // and 09:05:07:042.
    return QDateTime(QDate(2013, 3, 7), QTime(9, 5, 7, 42));
}

// Bit 0 of io is printed as PK1 and bit 1 as PK2, HI when set and LO when clear. The pulse count
// has a default because no column shows it; only the test that proves its absence passes one.
MeasurementSnapshot snapshot(std::uint8_t io, float pos, float speed, float cycles, float pulses = 0)
{
    MeasurementSnapshot s;
    s.IoState = io;
    s.Position = pos;
    s.Speed = speed;
    s.Cycles = cycles;
    s.PulseCount = pulses;
    return s;
}

} // namespace

class tst_RecordLine : public QObject
{
    Q_OBJECT
private slots:
    void line_data();
    void line();
    void allColumnsHaveEightFields();
    void isoAcrossClockChanges_data();
    void isoAcrossClockChanges();
    void headerNamesTheColumns();
};

void tst_RecordLine::isoAcrossClockChanges_data()
{
    // clang-format off
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QByteArray>("expected");
    // The zone is named explicitly, so the expected offsets do not depend on the time zone of the
    // machine running the test.
    const QTimeZone warsaw("Europe/Warsaw");
    // 25 October 2026, 03:00 summer time becomes 02:00 winter time: the hour
    // from 02:00 comes twice, told apart by the offset alone.
    const QDateTime firstPass = QDateTime(QDate(2026, 10, 25), QTime(0, 30, 0, 5), Qt::UTC).toTimeZone(warsaw);
    QTest::newRow("02:30 summer time") << firstPass << QByteArray("2026-10-25T02:30:00.005+02:00");
    // addSecs moves the instant, not the wall clock: 00:30 UTC becomes 01:30 UTC, which is past
    // the change at 01:00 UTC. The local time therefore reads 02:30 a second time, now with
    // +01:00.
    QTest::newRow("02:30 again, winter time") << firstPass.addSecs(3600) << QByteArray("2026-10-25T02:30:00.005+01:00");
    // One millisecond after 01:59:59.999 the local clock reads 03:00, since the hour from 02:00 is
    // skipped that night.
    QTest::newRow("spring forward") << QDateTime(QDate(2026, 3, 29), QTime(1, 59, 59, 999), warsaw).addMSecs(1)
                                    << QByteArray("2026-03-29T03:00:00.000+02:00");
    // An offset that is negative and not a whole number of hours checks both the sign and the
    // minutes part.
    QTest::newRow("west of UTC, half hours")
        << QDateTime(QDate(2026, 12, 16), QTime(13, 0, 0, 10), QTimeZone("America/St_Johns"))
        << QByteArray("2026-12-16T13:00:00.010-03:30");
    QTest::newRow("UTC") << QDateTime(QDate(2026, 12, 16), QTime(13, 0), Qt::UTC)
                         << QByteArray("2026-12-16T13:00:00.000+00:00");
    // clang-format on
}

void tst_RecordLine::isoAcrossClockChanges()
{
    QFETCH(QDateTime, now);
    QFETCH(QByteArray, expected);
    // A zone missing from the system's time zone data would give an invalid moment; stopping here
    // shows that cause instead of a puzzling text difference.
    QVERIFY(now.isValid());
    RecordColumns columns;
    columns.Iso = true;
    columns.DataCnt = true;
    QCOMPARE(BuildRecordLine(now, MeasurementSnapshot{}, columns, 7, 0, QLatin1Char('.')), expected + ";7;\r\n");
}

void tst_RecordLine::headerNamesTheColumns()
{
    RecordColumns columns = allColumns();
    columns.Iso = true;
    // The single Output flag becomes two names, PK1 and PK2, and iso stands between time and
    // number.
    QCOMPARE(BuildHeaderLine(columns), QByteArray("date;time;iso;number;PK1;PK2;position;speed;cycles;\r\n"));
    // As many fields as a record line of the same columns.
    QCOMPARE(BuildHeaderLine(columns).count(';'),
             BuildRecordLine(workedMoment(), MeasurementSnapshot{}, columns, 1, 2, QLatin1Char(',')).count(';'));
    QCOMPARE(BuildHeaderLine(RecordColumns{}), QByteArray("\r\n"));
}

void tst_RecordLine::line_data()
{
    // clang-format off
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<MeasurementSnapshot>("snap");
    QTest::addColumn<RecordColumns>("columns");
    QTest::addColumn<int>("recordNumber");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QChar>("sep");
    QTest::addColumn<QByteArray>("expected");

    const QChar comma(','), point('.');
    // With two decimals 1234.5 is padded to 1234,50, while the cycles ignore the decimals setting
    // and stay a bare 3. The value 0x01 has only bit 0 set, hence HI then LO.
    QTest::newRow("worked example, all fields")
        << workedMoment() << snapshot(0x01, 1234.5f, 12.25f, 3) << allColumns() << 12 << 2 << comma
        << QByteArray("7-3-2013;9:5:7:42;12;HI;LO;1234,50;12,25;3;\r\n");
    QTest::newRow("default columns")
        << workedMoment() << snapshot(0, 250, 0, 0) << RecordColumns{.Date = true, .Time = true, .Pos = true}
        << 1 << 0 << comma << QByteArray("7-3-2013;9:5:7:42;250;\r\n");
    QTest::newRow("no column: an empty line")
        << workedMoment() << snapshot(0x03, 1, 2, 3) << RecordColumns{} << 5 << 2 << point << QByteArray("\r\n");
    QTest::newRow("midnight, no leading zeros, two-digit parts")
        << QDateTime(QDate(2024, 12, 31), QTime(0, 0, 0, 0)) << snapshot(0, 0, 0, 0)
        << RecordColumns{.Date = true, .Time = true} << 1 << 0 << point
        << QByteArray("31-12-2024;0:0:0:0;\r\n");
    QTest::newRow("late time")
        << QDateTime(QDate(2013, 10, 1), QTime(23, 59, 59, 999)) << snapshot(0, 0, 0, 0)
        << RecordColumns{.Time = true} << 1 << 0 << point
        << QByteArray("23:59:59:999;\r\n");
    // 0xFE is 1111 1110 in binary: bit 0 is clear, so PK1 is LO, and bit 1 is set, so PK2 is HI.
    QTest::newRow("outputs: PK2 only, bits 2..7 ignored")
        << workedMoment() << snapshot(0xFE, 0, 0, 0) << RecordColumns{.Output = true}
        << 1 << 0 << point << QByteArray("LO;HI;\r\n");
    QTest::newRow("negative record number after the wrap")
        << workedMoment() << snapshot(0, 0, 0, 0) << RecordColumns{.DataCnt = true}
        << std::numeric_limits<int>::min() << 0 << point << QByteArray("-2147483648;\r\n");
    // With no decimals 12.6 rounds to 13, but 1234567 is cut to six significant digits with an
    // exponent. The cycles show 15 significant digits, so the float nearest to 0.1 reveals its
    // true value, 0.100000001490116.
    QTest::newRow("point separator, rounding, 7-digit position in scientific form")
        << workedMoment() << snapshot(0, 1234567, 12.6f, 0.1f)
        << RecordColumns{.Pos = true, .Speed = true, .Cycles = true} << 1 << 0 << point
        << QByteArray("1.23457E6;13;0.100000001490116;\r\n");
    QTest::newRow("special values")
        << workedMoment()
        << snapshot(0, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN())
        << RecordColumns{.Pos = true, .Speed = true, .Cycles = true} << 1 << 2 << comma
        << QByteArray("INF;-INF;NAN;\r\n");
    // A separator the single-byte file cannot hold: the numbers keep their
    // values, written with a comma.
    QTest::newRow("Arabic decimal separator U+066B written as comma")
        << workedMoment() << snapshot(0x01, 1.5f, -2.25f, 3.5f) << allColumns() << 4 << 2 << QChar(0x066B)
        << QByteArray("7-3-2013;9:5:7:42;4;HI;LO;1,50;-2,25;3,5;\r\n");
    // This character does fit in one Latin-1 byte and is still replaced, so fitting in a byte is
    // not enough to be kept as a separator. One decimal gives 0,5 and 0,0, while the cycles keep
    // both digits of 0,25.
    QTest::newRow("middle dot U+00B7 written as comma")
        << workedMoment() << snapshot(0, 0.5f, 0, 0.25f) << RecordColumns{.Pos = true, .Speed = true, .Cycles = true}
        << 1 << 1 << QChar(0x00B7) << QByteArray("0,5;0,0;0,25;\r\n");
    // clang-format on
}

void tst_RecordLine::line()
{
    QFETCH(QDateTime, now);
    QFETCH(MeasurementSnapshot, snap);
    QFETCH(RecordColumns, columns);
    QFETCH(int, recordNumber);
    QFETCH(int, decimals);
    QFETCH(QChar, sep);
    QFETCH(QByteArray, expected);

    QCOMPARE(BuildRecordLine(now, snap, columns, recordNumber, decimals, sep), expected);
}

void tst_RecordLine::allColumnsHaveEightFields()
{
    // PulseCount is never recorded, whatever it holds.
    const QByteArray line =
        BuildRecordLine(workedMoment(), snapshot(0x03, 1, 2, 3, 987654), allColumns(), 7, 1, QChar('.'));
    QVERIFY(line.endsWith("\r\n"));
    // Each field is closed by its own semicolon, the last one included, so the number of
    // semicolons equals the number of fields.
    QCOMPARE(line.count(';'), 8);
    QVERIFY(!line.contains("987654"));
    QCOMPARE(line.count('\n'), 1);
}

QTEST_GUILESS_MAIN(tst_RecordLine)
#include "tst_RecordLine.moc"
