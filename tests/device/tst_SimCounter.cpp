#include "device/Messages.h"
#include "device/sim/SimCounter.h"

#include <QTest>

using namespace norvik;

class tst_SimCounter : public QObject
{
    Q_OBJECT
private slots:
    void takesOnlyItsOwnReportId_data();
    void takesOnlyItsOwnReportId();
};

void tst_SimCounter::takesOnlyItsOwnReportId_data()
{
    // clang-format off
    QTest::addColumn<int>("reportId");
    QTest::addColumn<bool>("taken");
    QTest::newRow("ID 1: the counter's") << 1 << true;
    QTest::newRow("ID 0: no report ID") << 0 << false;
    QTest::newRow("ID 2") << 2 << false;
    QTest::newRow("ID 0x1E: a message sent without its ID") << 0x1E << false;
    // clang-format on
}

// A command behind a wrong report ID goes over the wire (the write succeeds),
// but the counter neither answers nor changes a parameter, so a test that
// waits for the answer fails.
void tst_SimCounter::takesOnlyItsOwnReportId()
{
    QFETCH(int, reportId);
    QFETCH(bool, taken);
    SimCounter counter;
    counter.setStreaming(false);

    // WriteRs485Settings: baud rate index 2, Modbus address 7.
    const std::uint8_t write[] = {std::uint8_t(reportId), code::WriteRs485Settings, 2, 7, 0, 0, 0, 0, 0};
    QVERIFY(counter.writeReport(write, sizeof write));
    QCOMPARE(counter.parameters().RS1, std::uint8_t(taken ? 2 : 0));
    QCOMPARE(counter.parameters().RS2, std::uint8_t(taken ? 7 : 1));

    const std::uint8_t read[] = {std::uint8_t(reportId), code::ReadConfiguration, 0, 0};
    QVERIFY(counter.writeReport(read, sizeof read));
    QCOMPARE(counter.writtenReports().size(), std::size_t(taken ? 2 : 0));
    QCOMPARE(counter.ignoredReports(), quint64(taken ? 0 : 2));

    // The acknowledgement and the configuration report, or nothing at all.
    std::uint8_t buf[SimCounter::InputReportLength] = {};
    const int first = counter.readReport(buf, sizeof buf, 20);
    if (!taken) {
        QCOMPARE(first, 0);
        return;
    }
    QCOMPARE(first, 2);
    QCOMPARE(buf[1], code::WriteRs485Settings);
    QVERIFY(counter.readReport(buf, sizeof buf, 20) > 2);
    QCOMPARE(buf[1], code::ConfigurationReport);
}

QTEST_GUILESS_MAIN(tst_SimCounter)
#include "tst_SimCounter.moc"
