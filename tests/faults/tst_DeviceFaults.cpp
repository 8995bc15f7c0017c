// The window on a misbehaving counter: a counter that comes and goes, fails
// writes, may only be queried, takes long reports, hides its descriptor or
// sends short, odd and random reports. Each case drives the whole program
// (TForm1 on the simulated counter) and checks that it keeps running, shows
// what it should and writes nothing it should not.

#include "app/TForm1.h"
#include "core/Colours.h"
#include "core/NumberFormat.h"
#include "device/ByteOps.h"
#include "device/DeviceLink.h"
#include "device/Messages.h"
#include "device/sim/SimBus.h"
#include "support/EventPump.h"
#include "support/Palette.h"
#include "support/ReaderThreads.h"
#include "support/TappedWindow.h"
#include "support/WindowFixture.h"
#include "views/widgets/MessageBox.h"
#include "views/widgets/StatusBar.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

using namespace norvik;
using norvik::test::baseColour;
using norvik::test::pumpFor;
using norvik::test::pumpUntil;
using norvik::test::TappedWindow;
using norvik::test::WindowFixture;

namespace {

QString statusText(const WindowFixture &f)
{
    return f.find<QLineEdit>("USBCOM_Status")->text();
}

QByteArray measurementBytes(const MeasurementSnapshot &m)
{
    const auto a = EncodeMeasurementReport(m);
    return QByteArray(reinterpret_cast<const char *>(a.data()), qsizetype(a.size()));
}

QByteArray configurationBytes(const ConfigurationReport &r)
{
    const auto a = EncodeConfigurationReport(r);
    return QByteArray(reinterpret_cast<const char *>(a.data()), qsizetype(a.size()));
}

} // namespace

class tst_DeviceFaults : public QObject
{
    Q_OBJECT
private slots:
    void init() { MessageBox::clearShown(); }

    void unplugDuringFlatOutStream();
    void unplugDuringWrite();
    void failingWriteIsNotRetried();
    void queryOnlyCounter();
    void laterQueryOnlyCounterStopsTheStream();
    void longOutputReports_data();
    void longOutputReports();
    void unreadableDescriptor();
    void shortAndGarbageReports_data();
    void shortAndGarbageReports();
    void randomReports();
};

// The reading thread hands reports over as fast as the window takes them while
// the counter comes and goes a thousand times, in three orders: the device
// goes before the notice, a spurious notice releases a streaming device first,
// or a command is sent between the device going and the notice.
void tst_DeviceFaults::unplugDuringFlatOutStream()
{
    TappedWindow f;
    f.window->show();
    f.counter->setReportRate(0);
    f.counter->setStreaming(true);
    auto &link = f.window->link();
    QVERIFY(pumpUntil([&] { return link.LinkActive == DeviceLink::LinkUp && f.tap->handled > 0; }));
    QCOMPARE(test::readerThreads(), 1);

    for (int round = 0; round < 1000; ++round) {
        if (round > 0) {
            f.counterPath = f.bus.plug(SimBus::counterSetup(f.counter));
            QVERIFY2(pumpUntil([&] { return link.LinkActive == DeviceLink::LinkUp; }),
                     qPrintable(QStringLiteral("round %1: not attached again").arg(round)));
        }
        const int before = f.tap->handled;
        QVERIFY2(pumpUntil([&] { return f.tap->handled > before + round % 5; }),
                 qPrintable(QStringLiteral("round %1: no reports").arg(round)));

        switch (round % 3) {
        case 0:
            f.bus.unplug(f.counterPath);
            break;
        case 1:
            f.bus.announce(); // released while streaming, then claimed again
            QVERIFY(pumpUntil([&] { return f.tap->handled > before + 10; }));
            f.bus.unplug(f.counterPath);
            break;
        case 2:
            f.bus.unplug(f.counterPath, false);
            QTest::mouseClick(f.find<QPushButton>("Button_Refresh"), Qt::LeftButton);
            f.bus.announce();
            break;
        }
        QVERIFY2(pumpUntil([&] { return link.LinkActive == 0 && f.bus.claimedCount() == 0; }),
                 qPrintable(QStringLiteral("round %1: not released").arg(round)));
        const int after = f.tap->handled;
        const MeasurementSnapshot shown = f.window->state().Snapshot;
        pumpFor(1);
        QCOMPARE(f.tap->handled.load(), after);
        QCOMPARE(f.window->state().Snapshot.PulseCount, shown.PulseCount);
        QCOMPARE(f.tap->lateReports.load(), 0);
        QCOMPARE(statusText(f), QStringLiteral("Brak polaczenia"));
        QCOMPARE(f.window->state().MeasurementsFlowing, 0);
        // The reader of this round joined (its task may linger a moment after the join).
        QVERIFY2(pumpUntil([] { return test::readerThreads() == 0; }),
                 qPrintable(QStringLiteral("round %1: a reading thread is left").arg(round)));
    }
    QCOMPARE(f.tap->offGuiThread.load(), 0);

    f.clearWrites();
    f.counterPath = f.bus.plug(SimBus::counterSetup(f.counter));
    QVERIFY(f.waitConnected());
    const int before = f.tap->handled;
    QVERIFY(pumpUntil([&] { return f.tap->handled > before + 100; }));
    QCOMPARE(test::readerThreads(), 1);
    QCOMPARE(baseColour(f.find<QLineEdit>("USBCOM_Status")), fromBgr(ColourLightGreen));
    QVERIFY(MessageBox::shown().isEmpty());
}

// The counter vanishes while the user saves: the writes that met it gone fail
// quietly, and the window follows the notice to the disconnected state.
void tst_DeviceFaults::unplugDuringWrite()
{
    TappedWindow f;
    f.window->show();
    QVERIFY(f.waitConnected());
    f.find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    auto *save = f.find<QPushButton>("Btn_SavePK");
    f.clearWrites();

    // The counter goes from another thread, as a cable does, while clicks go on.
    std::atomic<bool> gone{false};
    std::thread cable([&] {
        QThread::msleep(20);
        f.counter->setPresent(false);
        gone = true;
    });
    int clicks = 0;
    int clicksAfter = 0;
    while (clicksAfter < 3) {
        const bool wasGone = gone;
        QTest::mouseClick(save, Qt::LeftButton);
        ++clicks;
        if (wasGone)
            ++clicksAfter;
        QCoreApplication::processEvents();
    }
    cable.join();
    const int attempts = f.tap->writeAttempts;
    QVERIFY(attempts >= clicks); // each click wrote once (plus the re-reads its acks asked for)
    const std::size_t taken = f.counter->writtenReports().size();
    QVERIFY(taken < std::size_t(attempts)); // the later ones failed

    f.bus.unplug(f.counterPath);
    QTRY_COMPARE(f.window->link().LinkActive, 0);
    QCOMPARE(statusText(f), QStringLiteral("Brak polaczenia"));
    QCOMPARE(f.window->statusBar().panelText(1), QStringLiteral("Rozłączony"));
    QVERIFY(MessageBox::shown().isEmpty());
    for (const QByteArray &report : f.counter->writtenReports())
        QCOMPARE(report.size(), 65); // whole reports or none

    // A click now writes nothing; the link comes back with the counter.
    const int afterGone = f.tap->writeAttempts;
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(f.tap->writeAttempts.load(), afterGone);
    f.clearWrites();
    f.counterPath = f.bus.plug(SimBus::counterSetup(f.counter));
    QVERIFY(f.waitConnected());
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(f.waitWrites(code::WriteRelaySettings, 1));
    QTRY_COMPARE(f.window->statusBar().panelText(0), QStringLiteral("Konfiguracja przekaźników zapisana"));
}

void tst_DeviceFaults::failingWriteIsNotRetried()
{
    TappedWindow f;
    f.window->show();
    QVERIFY(f.waitConnected());
    f.find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    auto *save = f.find<QPushButton>("Btn_SavePK");
    QTest::qWait(50);
    f.clearWrites();
    const QString panel0 = f.window->statusBar().panelText(0);
    const QString status = statusText(f);

    // Counted by code: what the link still asks after connecting may come
    // at any time on a busy machine.
    f.counter->setFailWrites(true);
    const int before = f.tap->attempts(code::WriteRelaySettings);
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(f.tap->attempts(code::WriteRelaySettings), before + 1);
    QTest::qWait(200); // no second try comes later either
    QCOMPARE(f.tap->attempts(code::WriteRelaySettings), before + 1);
    QVERIFY(f.counter->writtenReports().empty());
    QVERIFY(MessageBox::shown().isEmpty());
    QCOMPARE(f.window->statusBar().panelText(0), panel0);
    QCOMPARE(statusText(f), status);
    QCOMPARE(f.window->link().LinkActive, DeviceLink::LinkUp);

    // The program goes on: the next save reaches the counter.
    f.counter->setFailWrites(false);
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(f.waitWrites(code::WriteRelaySettings, 1));
    QVERIFY(f.waitWrites(code::ReadConfiguration, 1));
    QTRY_COMPARE(f.window->statusBar().panelText(0), QStringLiteral("Konfiguracja przekaźników zapisana"));
}

void tst_DeviceFaults::queryOnlyCounter()
{
    WindowFixture::Options o;
    o.plugCounter = false;
    TappedWindow f(o);
    f.window->show();
    auto setup = SimBus::counterSetup(f.counter);
    setup.readWrite = false;
    f.counterPath = f.bus.plug(setup);
    QTRY_COMPARE(f.window->link().deviceLines(), QStringList{QStringLiteral("NORVI-K")});
    QCOMPARE(f.window->link().LinkActive, 0);
    QCOMPARE(statusText(f), QStringLiteral("Brak polaczenia"));
    QCOMPARE(baseColour(f.find<QLineEdit>("USBCOM_Status")), fromBgr(ColourSalmonRed));
    QCOMPARE(f.window->statusBar().panelText(1), QStringLiteral("Rozłączony"));
    QTest::mouseClick(f.find<QPushButton>("Button_Refresh"), Qt::LeftButton);
    f.find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    QTest::mouseClick(f.find<QPushButton>("Btn_SaveOthers"), Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(f.tap->writeAttempts.load(), 0);
    QCOMPARE(f.tap->handled.load(), 0);
    QVERIFY(f.counter->writtenReports().empty());
    QVERIFY(MessageBox::shown().isEmpty());
}

// A streaming counter is attached; a second counter, query-only, is plugged in
// later and decides the link: disconnected. From then on no report of the
// first may reach the page.
void tst_DeviceFaults::laterQueryOnlyCounterStopsTheStream()
{
    TappedWindow f;
    f.window->show();
    f.counter->setReportRate(0);
    f.counter->setStreaming(true);
    auto &link = f.window->link();
    QVERIFY(pumpUntil([&] { return link.LinkActive == DeviceLink::LinkUp && f.tap->handled > 10; }));
    QTRY_COMPARE(f.window->state().MeasurementsFlowing, 1);

    auto setup = SimBus::counterSetup(std::make_shared<SimCounter>());
    setup.readWrite = false;
    f.bus.plug(setup);
    QTRY_COMPARE(link.deviceLines(), (QStringList{QStringLiteral("NORVI-K"), QStringLiteral("NORVI-K")}));
    QCOMPARE(link.LinkActive, 0);
    QCOMPARE(statusText(f), QStringLiteral("Brak polaczenia"));
    QCOMPARE(f.window->state().MeasurementsFlowing, 0);

    const int handled = f.tap->handled;
    const quint64 read = f.counter->measurementReportsSent();
    const MeasurementSnapshot shown = f.window->state().Snapshot;
    pumpFor(200);
    QCOMPARE(f.tap->handled.load(), handled);
    QCOMPARE(f.tap->lateReports.load(), 0);
    QCOMPARE(f.counter->measurementReportsSent(), read); // no thread reads it
    QCOMPARE(f.window->state().Snapshot.PulseCount, shown.PulseCount);
    QCOMPARE(f.window->state().MeasurementsFlowing, 0);
    QCOMPARE(statusText(f), QStringLiteral("Brak polaczenia"));
}

void tst_DeviceFaults::longOutputReports_data()
{
    // clang-format off
    QTest::addColumn<int>("reportLength");
    QTest::newRow("65") << 65;
    QTest::newRow("257") << 257;
    QTest::newRow("1024") << 1024;
    QTest::newRow("65535") << 65535;
    // clang-format on
}

// Every report has the stated length, the message behind the ID and zeros
// after it, also past the first 256 bytes.
void tst_DeviceFaults::longOutputReports()
{
    QFETCH(int, reportLength);
    WindowFixture::Options o;
    o.plugCounter = false;
    WindowFixture f(o);
    f.window->show();
    auto setup = SimBus::counterSetup(f.counter);
    setup.outputReportLength = reportLength;
    f.counterPath = f.bus.plug(setup);
    QVERIFY(f.waitConnected());
    f.find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    QTest::mouseClick(f.find<QPushButton>("Btn_SaveMeasure"), Qt::LeftButton);
    QTest::mouseClick(f.find<QPushButton>("Button_Refresh"), Qt::LeftButton);
    QVERIFY(f.waitWrites(code::WriteCounterSettings, 1));
    QVERIFY(f.waitWrites(0xA1, 3)); // attach, the save's re-read, Refresh

    const QHash<std::uint8_t, int> lengths{{code::ReadConfiguration, length::ReadConfiguration},
                                           {code::ConfigurationDone, length::ConfigurationDone},
                                           {code::WriteCounterSettings, length::WriteCounterSettings}};
    const auto reports = f.counter->writtenReports();
    QVERIFY(reports.size() >= 6);
    for (const QByteArray &report : reports) {
        QCOMPARE(report.size(), reportLength);
        QCOMPARE(std::uint8_t(report[0]), std::uint8_t(1));
        const auto code = std::uint8_t(report[1]);
        QVERIFY2(lengths.contains(code), qPrintable(QString::number(code, 16)));
        const int end = 1 + lengths.value(code);
        QVERIFY2(report.mid(end).count('\0') == report.size() - end,
                 qPrintable(QStringLiteral("code %1: bytes after the message").arg(code, 0, 16)));
    }
}

// The counter is attached and streams, but what it takes cannot be told:
// nothing is written, nothing is shown.
void tst_DeviceFaults::unreadableDescriptor()
{
    WindowFixture::Options o;
    o.plugCounter = false;
    TappedWindow f(o);
    f.window->show();
    auto setup = SimBus::counterSetup(f.counter);
    setup.descriptorReadable = false;
    f.counterPath = f.bus.plug(setup);
    QTRY_COMPARE(f.window->link().LinkActive, DeviceLink::LinkUp);
    QCOMPARE(statusText(f), QStringLiteral("Połączono z NORVIK"));
    QCOMPARE(baseColour(f.find<QLineEdit>("USBCOM_Status")), fromBgr(ColourLightGreen));

    MeasurementSnapshot m;
    m.Position = 42;
    f.counter->injectMeasurement(m);
    QTRY_COMPARE(f.window->state().Snapshot.Position, 42.0f);
    QTest::mouseClick(f.find<QPushButton>("Button_Refresh"), Qt::LeftButton);
    f.find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    for (const char *name : {"Btn_SavePK", "Btn_SaveMeasure", "Btn_SaveRS485", "Btn_SaveOthers"})
        QTest::mouseClick(f.find<QPushButton>(name), Qt::LeftButton);
    f.counter->injectMessage(QByteArray(1, char(code::WriteRelaySettings))); // an ack asks for a re-read
    QTRY_COMPARE(f.window->statusBar().panelText(0), QStringLiteral("Konfiguracja przekaźników zapisana"));
    QTest::qWait(50);
    QCOMPARE(f.tap->writeAttempts.load(), 0);
    QVERIFY(f.counter->writtenReports().empty());
    QVERIFY(MessageBox::shown().isEmpty());
    QCOMPARE(f.window->link().LinkActive, DeviceLink::LinkUp);
}

void tst_DeviceFaults::shortAndGarbageReports_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("isMeasurement");
    QTest::addColumn<int>("ioState");
    QTest::addColumn<float>("position");
    QTest::addColumn<float>("cycles");
    QTest::addColumn<float>("speed");

    MeasurementSnapshot m;
    m.IoState = 0x13;
    m.Position = 1234.5f;
    m.Cycles = 17;
    m.Speed = 250;
    m.PulseCount = 99;
    const QByteArray full = measurementBytes(m);

    QTest::newRow("empty") << QByteArray() << false << 0 << 0.f << 0.f << 0.f;
    QTest::newRow("code only") << QByteArray(1, char(code::MeasurementReport)) << true << 0 << 0.f << 0.f << 0.f;
    QTest::newRow("IoState only") << full.left(2) << true << 0x13 << 0.f << 0.f << 0.f;
    QTest::newRow("half a position") << full.left(4) << true << 0x13
                                     << bytes::readFloat32(full.left(4), 2) << 0.f << 0.f;
    QTest::newRow("position, no cycles") << full.left(6) << true << 0x13 << 1234.5f << 0.f << 0.f;
    QTest::newRow("no speed") << full.left(10) << true << 0x13 << 1234.5f << 17.f << 0.f;
    QTest::newRow("no pulse count") << full.left(14) << true << 0x13 << 1234.5f << 17.f << 250.f;
    QTest::newRow("whole") << full << true << 0x13 << 1234.5f << 17.f << 250.f;
    QTest::newRow("longer than a report") << full + QByteArray(100, '\xff') << true << 0x13 << 1234.5f << 17.f
                                          << 250.f;
    QTest::newRow("unknown code 0x00") << QByteArray("\x00\x01\x02", 3) << false << 0 << 0.f << 0.f << 0.f;
    QTest::newRow("unknown code 0x21") << QByteArray("\x21\x13\x00\x00\x80\x3f", 6) << false << 0 << 0.f << 0.f
                                       << 0.f;
    QTest::newRow("ConfigurationDone echoed") << QByteArray("\xa1\x01", 2) << false << 0 << 0.f << 0.f << 0.f;
    QTest::newRow("all 0xff") << QByteArray(64, '\xff') << false << 0 << 0.f << 0.f << 0.f;
    // clang-format on
}

// One odd report among good ones: what it carries is read with missing bytes
// as zero, anything else leaves the page as it was, and the stream goes on.
void tst_DeviceFaults::shortAndGarbageReports()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, isMeasurement);
    QFETCH(int, ioState);
    QFETCH(float, position);
    QFETCH(float, cycles);
    QFETCH(float, speed);

    WindowFixture f;
    QVERIFY(f.waitConnected());
    f.window->displayTimer().stop();
    MeasurementSnapshot before;
    before.IoState = 0x04;
    before.Position = 7;
    before.Cycles = 3;
    before.Speed = 5;
    before.PulseCount = 1;
    f.counter->injectMeasurement(before);
    QTRY_COMPARE(f.window->state().Snapshot.Position, 7.0f);

    f.counter->injectMessage(message);
    MeasurementSnapshot marker;
    marker.Position = -1; // a report after the odd one: it was handled when this shows
    f.counter->injectMeasurement(marker);
    QTRY_COMPARE(f.window->state().Snapshot.Position, -1.0f);
    f.counter->injectMessage(message);
    if (isMeasurement)
        QTRY_COMPARE(f.window->state().Snapshot.Position, position);
    else
        QTest::qWait(50);

    const MeasurementSnapshot s = f.window->state().Snapshot;
    if (isMeasurement) {
        QCOMPARE(int(s.IoState), ioState);
        QCOMPARE(s.Position, position);
        QCOMPARE(s.Cycles, cycles);
        QCOMPARE(s.Speed, speed);
    } else {
        QCOMPARE(s.Position, -1.0f);
    }
    f.window->DisplayTimerTimer();
    const QChar sep = QLatin1Char('.');
    QCOMPARE(f.find<QLabel>("LED_display")->text(), FormatFixed(s.Position, f.window->state().DecimalPlaces, sep));
    QCOMPARE(f.find<QLabel>("CycleDisplay")->text(), FormatGeneral(s.Cycles, 15, sep));
    QCOMPARE(f.window->link().LinkActive, DeviceLink::LinkUp);
    QVERIFY(MessageBox::shown().isEmpty());

    // Still listening.
    f.counter->injectMeasurement(before);
    QTRY_COMPARE(f.window->state().Snapshot.Position, 7.0f);
}

// A long stream of random reports, good reports and cut configuration reports
// mixed: no crash, and the window still takes a good report and a good
// configuration afterwards.
void tst_DeviceFaults::randomReports()
{
    WindowFixture f;
    QVERIFY(f.waitConnected());
    QRandomGenerator rng(20240611);
    ConfigurationReport config = f.counter->configurationReport();
    config.DP = 2;
    const QByteArray fullConfig = configurationBytes(config);
    const std::uint8_t codes[] = {
        code::MeasurementReport, code::ConfigurationReport, 0x81, 0x82, 0x83, 0x84, 0x91, 0x92, 0xA1, 0x00, 0xFF};
    for (int i = 0; i < 2000; ++i) {
        const int len = int(rng.bounded(80));
        QByteArray message(len, Qt::Uninitialized);
        for (char &c : message)
            c = char(rng.bounded(256));
        if (len > 0 && rng.bounded(2))
            message[0] = char(codes[rng.bounded(int(std::size(codes)))]);
        if (i % 50 == 0)
            message = fullConfig.left(int(rng.bounded(fullConfig.size())));
        f.counter->injectMessage(message);
    }
    MeasurementSnapshot last;
    last.Position = 321;
    f.counter->injectMeasurement(last);
    QTRY_COMPARE_WITH_TIMEOUT(f.window->state().Snapshot.Position, 321.0f, 20000);

    // A cut configuration report reads its missing bytes as zero: the decimal
    // point (offset 10) is there, P1 (offset 20) is not.
    f.counter->injectMessage(fullConfig.left(11));
    QTRY_COMPARE(f.window->state().DecimalPlaces, std::uint8_t(2));
    f.window->DisplayTimerTimer();
    QCOMPARE(f.find<QLabel>("LED_display")->text(), QStringLiteral("321.00"));
    QCOMPARE(f.find<QLineEdit>("Edit_P1")->text(), QStringLiteral("0.00"));
    QCOMPARE(f.window->link().LinkActive, DeviceLink::LinkUp);
    f.clearWrites();
    QTest::mouseClick(f.find<QPushButton>("Button_Refresh"), Qt::LeftButton);
    QVERIFY(f.waitWrites(code::ConfigurationDone, 1));
    QVERIFY(MessageBox::shown().isEmpty());
}

QTEST_MAIN(tst_DeviceFaults)
#include "tst_DeviceFaults.moc"
