#include "recording/RecordLine.h"
#include "trend/TrendBuffer.h"
#include "trend/TrendCsv.h"

#include <QBuffer>
#include <QDateTime>
#include <QTest>
#include <limits>

using namespace norvik;

class tst_TrendCsv : public QObject
{
    Q_OBJECT
private slots:
    void linesAreTheRecordFilesLines_data();
    void linesAreTheRecordFilesLines();
};

// The trend's export writes what the record file would write for the same
// report, field for field, and the pulse counter by the cycle counter's rule.
void tst_TrendCsv::linesAreTheRecordFilesLines_data()
{
    // clang-format off
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<float>("pulses");
    QTest::addColumn<QByteArray>("pulseField");
    QTest::newRow("point") << QChar('.') << 12.5f << QByteArray("12.5;");
    QTest::newRow("comma") << QChar(',') << 12.5f << QByteArray("12,5;");
    // Arabic decimal separator: the record file writes ","; so must the trend.
    QTest::newRow("arabic separator") << QChar(0x066B) << 12.5f << QByteArray("12,5;");
    QTest::newRow("whole number") << QChar(0x066B) << 3.0f << QByteArray("3;");
    QTest::newRow("nan") << QChar(',') << std::numeric_limits<float>::quiet_NaN() << QByteArray("NAN;");
    // clang-format on
}

void tst_TrendCsv::linesAreTheRecordFilesLines()
{
    QFETCH(QChar, separator);
    QFETCH(float, pulses);
    QFETCH(QByteArray, pulseField);

    MeasurementSnapshot s;
    s.Position = 1.25f;
    s.Speed = -7.5f;
    s.Cycles = 3.0f;
    s.PulseCount = pulses;
    s.IoState = MeasurementSnapshot::Pk2Bit;
    TrendBuffer buffer(16);
    buffer.append(1500, s);

    const std::int64_t wall = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 8)).toMSecsSinceEpoch();
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QVERIFY(WriteTrendCsv(out, buffer, 0, 1, wall, 2, separator, 2));
    const QList<QByteArray> lines = out.data().split('\n');
    QCOMPARE(lines.size(), 3); // header, one line, nothing after the last LF

    RecordColumns all;
    all.Date = all.Time = all.DataCnt = all.Output = all.Pos = all.Speed = all.Cycles = true;
    QByteArray record = BuildRecordLine(QDateTime::fromMSecsSinceEpoch(wall + 1500), s, all, 0, 2, separator);
    record.chop(2);
    QCOMPARE(lines.at(1), record + pulseField + '\r');
}

QTEST_MAIN(tst_TrendCsv)
#include "tst_TrendCsv.moc"
