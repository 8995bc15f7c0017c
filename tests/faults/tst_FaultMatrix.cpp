// The window on a misbehaving counter, system and disk: each case drives the
// whole program (TForm1 on the simulated counter) and checks that it keeps
// running, shows what it should and writes nothing it should not.

#include "config/IniFile.h"
#include "app/TForm1.h"
#include "core/Colours.h"
#include "core/NumberFormat.h"
#include "device/ByteOps.h"
#include "device/DeviceLink.h"
#include "device/Messages.h"
#include "device/sim/SimBus.h"
#include "support/ReaderThreads.h"
#include "support/SmallDisk.h"
#include "support/SpecialFiles.h"
#include "support/WindowFixture.h"
#include "views/measure/MeasurePage.h"
#include "views/measure/RecordingGroup.h"
#include "views/widgets/MessageBox.h"
#include "views/widgets/StatusBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

using namespace norvik;
using norvik::test::SmallDisk;
using norvik::test::WindowFixture;
using norvik::test::fillDisk;

namespace {

// What the tap saw of every device the link claimed.
struct Tap
{
    std::atomic<int> writeAttempts{0};
    std::atomic<int> handled{0};
    std::atomic<int> lateReports{0};   // handed to the window after their device let go
    std::atomic<int> offGuiThread{0};  // handed to the window on another thread
};

// A claimed device, passed through, that counts write attempts and reports
// delivered after its handler was cleared or the device released.
class TappedDevice final : public HidDevice
{
public:
    TappedDevice(std::unique_ptr<HidDevice> inner, std::shared_ptr<Tap> tap)
        : m_inner(std::move(inner))
        , m_tap(std::move(tap))
    {
    }
    ~TappedDevice() override
    {
        m_inner.reset(); // stops and joins the reader
        if (m_attached)
            m_attached->store(false);
    }
    const HidDeviceInfo &info() const override { return m_inner->info(); }
    bool hasReadWriteAccess() const override { return m_inner->hasReadWriteAccess(); }
    int outputReportLength() const override { return m_inner->outputReportLength(); }
    void write(std::vector<std::uint8_t> report, WriteDone done) override
    {
        ++m_tap->writeAttempts;
        m_inner->write(std::move(report), std::move(done));
    }
    void setDataHandler(DataHandler handler) override
    {
        if (!handler) {
            m_inner->setDataHandler({});
            if (m_attached)
                m_attached->store(false);
            return;
        }
        m_attached = std::make_shared<std::atomic<bool>>(true);
        m_inner->setDataHandler([attached = m_attached, tap = m_tap, handler](QByteArrayView message) {
            if (!attached->load())
                ++tap->lateReports;
            if (QThread::currentThread() != qApp->thread())
                ++tap->offGuiThread;
            ++tap->handled;
            handler(message);
        });
    }

private:
    std::unique_ptr<HidDevice> m_inner;
    std::shared_ptr<Tap> m_tap;
    std::shared_ptr<std::atomic<bool>> m_attached;
};

class TapBus final : public HidBus
{
public:
    TapBus(SimBus &sim, std::shared_ptr<Tap> tap)
        : m_sim(sim)
        , m_tap(std::move(tap))
    {
        connect(&m_sim, &HidBus::deviceChange, this, &HidBus::deviceChange);
    }
    QList<HidDeviceInfo> enumerate() override { return m_sim.enumerate(); }
    std::unique_ptr<HidDevice> checkOutByIndex(int index) override
    {
        auto device = m_sim.checkOutByIndex(index);
        if (!device)
            return nullptr;
        return std::make_unique<TappedDevice>(std::move(device), m_tap);
    }

private:
    SimBus &m_sim;
    std::shared_ptr<Tap> m_tap;
};

// The fixture's window, built again on a bus that watches the devices.
struct TappedWindow : WindowFixture
{
    std::shared_ptr<Tap> tap = std::make_shared<Tap>();
    TapBus tapBus{bus, tap};

    explicit TappedWindow(Options options = {})
        : WindowFixture(options)
    {
        window.reset();
        TForm1::Environment env;
        env.settingsDir = dir.path();
        env.decimalSeparator = options.decimalSeparator;
        window = std::make_unique<TForm1>(tapBus, env);
    }
    ~TappedWindow() { window.reset(); }
};

// Runs the event loop until pred holds, without the 10 to 50 ms steps of
// QTRY_* and qWaitFor, which would stretch a thousand rounds to minutes.
template<typename Pred>
bool pumpUntil(Pred pred, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (pred())
            return true;
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::usleep(100);
    }
}

void pumpFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(100);
    }
}

QColor base(const QWidget *w)
{
    return w->palette().color(QPalette::Base);
}

QString statusText(const WindowFixture &f)
{
    return f.find<QLineEdit>("USBCOM_Status")->text();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every line whole: the file is empty or ends in CR LF, and holds no lone CR or LF.
bool onlyWholeLines(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return true;
    if (!bytes.endsWith("\r\n"))
        return false;
    return bytes.count('\n') == bytes.count("\r\n") && bytes.count('\r') == bytes.count("\r\n");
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

class tst_FaultMatrix : public QObject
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
    void recordingFileFailures_data();
    void recordingFileFailures();
    void readOnlySettingsFile();
    void settingsOnFullDisk_data();
    void settingsOnFullDisk();
    void settingsFileOfRandomBytes_data();
    void settingsFileOfRandomBytes();
    void hugeLabelText();
};

// The reading thread hands reports over as fast as the window takes them while
// the counter comes and goes a thousand times, in three orders: the device
// goes before the notice, a spurious notice releases a streaming device first,
// or a command is sent between the device going and the notice.
void tst_FaultMatrix::unplugDuringFlatOutStream()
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
    QCOMPARE(base(f.find<QLineEdit>("USBCOM_Status")), fromBgr(ColourLightGreen));
    QVERIFY(MessageBox::shown().isEmpty());
}

// The counter vanishes while the user saves: the writes that met it gone fail
// quietly, and the window follows the notice to the disconnected state.
void tst_FaultMatrix::unplugDuringWrite()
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

void tst_FaultMatrix::failingWriteIsNotRetried()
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

    f.counter->setFailWrites(true);
    const int before = f.tap->writeAttempts;
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(f.tap->writeAttempts.load(), before + 1);
    QTest::qWait(200); // no second try comes later either
    QCOMPARE(f.tap->writeAttempts.load(), before + 1);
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

void tst_FaultMatrix::queryOnlyCounter()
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
    QCOMPARE(base(f.find<QLineEdit>("USBCOM_Status")), fromBgr(ColourSalmonRed));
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
void tst_FaultMatrix::laterQueryOnlyCounterStopsTheStream()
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

void tst_FaultMatrix::longOutputReports_data()
{
    QTest::addColumn<int>("reportLength");
    QTest::newRow("65") << 65;
    QTest::newRow("257") << 257;
    QTest::newRow("1024") << 1024;
    QTest::newRow("65535") << 65535;
}

// Every report has the stated length, the message behind the ID and zeros
// after it, also past the first 256 bytes.
void tst_FaultMatrix::longOutputReports()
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
void tst_FaultMatrix::unreadableDescriptor()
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
    QCOMPARE(base(f.find<QLineEdit>("USBCOM_Status")), fromBgr(ColourLightGreen));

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

void tst_FaultMatrix::shortAndGarbageReports_data()
{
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
}

// One odd report among good ones: what it carries is read with missing bytes
// as zero, anything else leaves the page as it was, and the stream goes on.
void tst_FaultMatrix::shortAndGarbageReports()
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
void tst_FaultMatrix::randomReports()
{
    WindowFixture f;
    QVERIFY(f.waitConnected());
    QRandomGenerator rng(20240611);
    ConfigurationReport config = f.counter->configurationReport();
    config.DP = 2;
    const QByteArray fullConfig = configurationBytes(config);
    const std::uint8_t codes[] = {code::MeasurementReport, code::ConfigurationReport, 0x81, 0x82, 0x83,
                                  0x84, 0x91, 0x92, 0xA1, 0x00, 0xFF};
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

void tst_FaultMatrix::recordingFileFailures_data()
{
    QTest::addColumn<QString>("kind");
    // Which failures really happen as root: permission bits do not stop root,
    // so "no permission" is a folder that is a file (ENOTDIR) and a read-only
    // file system (EROFS); the full disk is a small tmpfs (ENOSPC).
    QTest::newRow("full disk") << QStringLiteral("full");
    QTest::newRow("folder is a file") << QStringLiteral("notdir");
    QTest::newRow("read-only file system") << QStringLiteral("readonly");
    // No regular file: refused without opening it, the window never waits on it.
    QTest::newRow("named pipe") << QStringLiteral("fifo");
    QTest::newRow("character device") << QStringLiteral("device");
    QTest::newRow("socket") << QStringLiteral("socket");
}

// The recording file fails under a running recording: no partial line, the
// edit turns salmon red with the reason as its tooltip, and recording picks up
// again once the cause is gone.
void tst_FaultMatrix::recordingFileFailures()
{
    QFETCH(QString, kind);
    std::unique_ptr<SmallDisk> disk;
    std::unique_ptr<test::FifoUnblocker> unblocker;
    QString path;
    int expectedErrno = 0;
    int socket = -1;
    const bool special = kind == QLatin1String("fifo") || kind == QLatin1String("device")
                         || kind == QLatin1String("socket");
    WindowFixture f;
    f.window->show();
    QVERIFY(f.waitConnected());
    auto *group = f.window->measurePage().recordingGroup();
    auto *edit = f.find<QLineEdit>("Edit_FileName");
    const QColor normal = base(edit);

    if (kind == QLatin1String("notdir")) {
        QFile blocker(f.dir.filePath(QStringLiteral("records")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        path = f.dir.filePath(QStringLiteral("records/run.csv"));
        expectedErrno = ENOTDIR;
    } else if (special) {
        path = f.dir.filePath(QStringLiteral("special.csv"));
        QVERIFY(test::makeSpecialFile(kind, path, &socket));
        unblocker = std::make_unique<test::FifoUnblocker>(path);
        expectedErrno = EINVAL;
    } else {
        disk = std::make_unique<SmallDisk>(kind == QLatin1String("full") ? 0 : MS_RDONLY);
        if (!disk->mounted)
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + disk->why));
        path = disk->file(QStringLiteral("run.csv"));
        if (kind == QLatin1String("full")) {
            QVERIFY(fillDisk(disk->file(QStringLiteral("filler")), 6000));
            expectedErrno = ENOSPC;
        } else {
            expectedErrno = EROFS;
        }
    }

    FileDialog::setNextFileName(path);
    QTest::mouseClick(f.find<QPushButton>("Button_SaveFilePath"), Qt::LeftButton);
    QCOMPARE(group->fileName(), path);
    for (const char *box : {"Checkbox_SaveDataCnt", "Checkbox_SaveOutput", "Checkbox_SaveSpeed",
                            "Checkbox_SaveCycles"})
        QTest::mouseClick(f.find<QCheckBox>(box), Qt::LeftButton);
    QTest::mouseClick(f.find<QCheckBox>("Checkbox_Acquistion"), Qt::LeftButton);
    QVERIFY(group->acquisition());
    f.counter->setReportRate(0);
    f.counter->setStreaming(true);

    const QString reason = QString::fromLocal8Bit(std::strerror(expectedErrno));
    QTRY_COMPARE_WITH_TIMEOUT(edit->toolTip(), reason, 10000);
    QCOMPARE(base(edit), fromBgr(ColourSalmonRed));
    if (unblocker) {
        unblocker->disarm();
        QVERIFY2(!unblocker->fired(), "the window waited for the pipe to be read");
    }
    QTest::qWait(100); // failing on: the mark stays, nothing half-written appears
    QCOMPARE(edit->toolTip(), reason);
    const QByteArray meanwhile = special ? QByteArray() : readAll(path); // a pipe would block a reader
    QVERIFY(onlyWholeLines(meanwhile));
    if (kind == QLatin1String("full"))
        QVERIFY(meanwhile.size() > 0); // records went in until the disk was full
    else if (special)
        QVERIFY(!QFileInfo(path).isFile());
    else
        QVERIFY(!QFile::exists(path));
    QVERIFY(MessageBox::shown().isEmpty());

    // The cause goes away.
    if (kind == QLatin1String("notdir")) {
        QVERIFY(QFile::remove(f.dir.filePath(QStringLiteral("records"))));
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("records")));
    } else if (special) {
        QVERIFY(QFile::remove(path));
        if (socket >= 0)
            ::close(socket);
    } else if (kind == QLatin1String("full")) {
        QVERIFY(QFile::remove(disk->file(QStringLiteral("filler"))));
    } else {
        QVERIFY(disk->remountWritable());
    }
    // A failed opening is tried again at the next close request (about 5 s).
    QTRY_VERIFY_WITH_TIMEOUT(edit->toolTip().isEmpty(), 15000);
    QCOMPARE(base(edit), normal);
    QTRY_VERIFY_WITH_TIMEOUT(readAll(path).size() > meanwhile.size() + 200, 10000);
    QTest::mouseClick(f.find<QCheckBox>("Checkbox_Acquistion"), Qt::LeftButton);
    f.counter->setStreaming(false);
    QVERIFY(!group->recorder().RecordFileOpen());
    const QByteArray written = readAll(path);
    QVERIFY(onlyWholeLines(written));
    // Every line has its seven fields (eight with both outputs).
    for (const QByteArray &line : written.split('\n'))
        if (!line.isEmpty())
            QCOMPARE(line.count(';'), 8);
}

// A settings file the program may not write: the error is shown with the full
// path and the window closes all the same; the file stays as it was.
void tst_FaultMatrix::readOnlySettingsFile()
{
    WindowFixture::Options o;
    o.configIni = QStringLiteral("[Options]\r\nLanguage=1\r\nSaveSpeed=1\r\n");
    WindowFixture f(o);
    f.window->show();
    QVERIFY(f.waitConnected());
    QVERIFY(QFile::setPermissions(f.configPath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup
                                                      | QFileDevice::ReadOther));
    const QByteArray before = readAll(f.configPath());
    QTest::mouseClick(f.find<QCheckBox>("Checkbox_SaveSpeed"), Qt::LeftButton); // a change to store

    QVERIFY(f.window->close());
    QVERIFY(!f.window->isVisible());
    QCOMPARE(MessageBox::shown().size(), 1);
    const auto shown = MessageBox::shown().first();
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QCOMPARE(shown.caption, QStringLiteral("NORVIK-PC"));
    QCOMPARE(shown.text, QStringLiteral("Unable to write to %1.").arg(f.configPath()));
    QCOMPARE(readAll(f.configPath()), before);
}

void tst_FaultMatrix::settingsOnFullDisk_data()
{
    QTest::addColumn<bool>("atClose");
    QTest::newRow("close") << true;
    QTest::newRow("path choice") << false;
}

// The settings folder is on a full disk: the close shows the refused write as
// for a read-only file and still closes, a path choice swallows it, and
// config.ini stays byte for byte in both cases instead of coming out empty.
void tst_FaultMatrix::settingsOnFullDisk()
{
    QFETCH(bool, atClose);
    SmallDisk disk(0, "16k");
    if (!disk.mounted)
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + disk.why));
    const QString config = disk.file(QStringLiteral("config.ini"));
    const QByteArray before = "[Options]\r\nLanguage=1\r\nSaveSpeed=1\r\nFileName=old.csv\r\n";
    {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(before), before.size());
    }
    WindowFixture::Options o;
    o.plugCounter = false;
    WindowFixture f(o);
    f.window.reset();
    TForm1::Environment env;
    env.settingsDir = disk.path;
    env.decimalSeparator = QLatin1Char('.');
    f.window = std::make_unique<TForm1>(f.bus, env);
    f.window->show();
    auto *group = f.window->measurePage().recordingGroup();
    QCOMPARE(group->fileName(), QStringLiteral("old.csv"));
    QVERIFY(fillDisk(disk.file(QStringLiteral("filler"))));

    const QString chosen = f.dir.filePath(QStringLiteral("new.csv"));
    if (atClose) {
        QTest::mouseClick(f.find<QCheckBox>("Checkbox_SaveSpeed"), Qt::LeftButton); // a change to store
        QVERIFY(f.window->close());
        QVERIFY(!f.window->isVisible());
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().icon, QMessageBox::Critical);
        QCOMPARE(MessageBox::shown().first().text, QStringLiteral("Unable to write to %1.").arg(config));
    } else {
        FileDialog::setNextFileName(chosen);
        QTest::mouseClick(f.find<QPushButton>("Button_SaveFilePath"), Qt::LeftButton);
        QCOMPARE(group->fileName(), chosen); // used for recording all the same
        QVERIFY(MessageBox::shown().isEmpty());
    }
    QCOMPARE(readAll(config), before);
    QCOMPARE(QDir(disk.path).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("config.ini"), QStringLiteral("filler")}));
    if (atClose)
        return;

    // With room again, the next choice is stored.
    QVERIFY(QFile::remove(disk.file(QStringLiteral("filler"))));
    FileDialog::setNextFileName(chosen);
    QTest::mouseClick(f.find<QPushButton>("Button_SaveFilePath"), Qt::LeftButton);
    QCOMPARE(IniFile(config).ReadString(QStringLiteral("Options"), QStringLiteral("FileName"), QString()), chosen);
}

void tst_FaultMatrix::settingsFileOfRandomBytes_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("withReadableKeys");
    QTest::newRow("random 1") << 1u << false;
    QTest::newRow("random 2") << 2u << false;
    QTest::newRow("random 3") << 3u << false;
    QTest::newRow("random with readable keys among") << 4u << true;
}

// Bytes that make no settings file: the window starts with the defaults (or
// with what little can be read), runs, and closes writing a sound file.
void tst_FaultMatrix::settingsFileOfRandomBytes()
{
    QFETCH(quint32, seed);
    QFETCH(bool, withReadableKeys);
    WindowFixture f;
    f.window.reset();

    QRandomGenerator rng(seed);
    QByteArray bytes(20000, Qt::Uninitialized);
    for (char &c : bytes) {
        c = char(rng.bounded(256));
        if (c == '=' || c == '[') // keep chance key lines out of the pure noise
            c = '?';
    }
    if (withReadableKeys) {
        bytes.insert(5000, "\r\n[Program options]\r\nLabelCycles=Cykle\r\nHideTabs=1\r\n");
        bytes.insert(12000, "\r\n[Options]\r\nSaveSpeed=1\r\nLanguage=0x1\r\n");
    }
    {
        QFile file(f.configPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    TForm1::Environment env;
    env.settingsDir = f.dir.path();
    env.decimalSeparator = QLatin1Char('.');
    f.window = std::make_unique<TForm1>(f.bus, env);
    f.window->show();
    QVERIFY(f.waitConnected());

    auto *group = f.window->measurePage().recordingGroup();
    QCOMPARE(group->fileName(), QStringLiteral("pomiary.csv"));
    QCOMPARE(group->rateIndex(), 0);
    QVERIFY(!group->acquisition());
    QCOMPARE(f.find<QLabel>("Label_ActualVal")->text(), QStringLiteral("Pozycja"));
    QCOMPARE(group->columns().Speed, withReadableKeys);
    QCOMPARE(f.find<QLabel>("Label_Cycles")->text(),
             withReadableKeys ? QStringLiteral("Cykle") : QStringLiteral("Licznik cykli"));
    QCOMPARE(f.find<QTabWidget>("PageControl1")->isTabVisible(1), !withReadableKeys);
    QCOMPARE(f.find<QLabel>("Label_DataAcquistion") != nullptr, true);
    QVERIFY(MessageBox::shown().isEmpty());

    QVERIFY(f.window->close());
    QVERIFY(MessageBox::shown().isEmpty());
    const IniFile written(f.configPath());
    QCOMPARE(written.ReadInteger(QStringLiteral("Options"), QStringLiteral("Language"), -5),
             withReadableKeys ? 1 : 0);
    QCOMPARE(written.ReadString(QStringLiteral("Program options"), QStringLiteral("LabelPosition"), QString()),
             QStringLiteral("Pozycja"));
}

// A label text far over the read limit: the header shows the first 2047
// characters, and the close writes those back.
void tst_FaultMatrix::hugeLabelText()
{
    QString label;
    label.reserve(100000);
    const QString pattern = QStringLiteral("Pozycja łąka 0123456789 ");
    while (label.size() < 100000)
        label += pattern;
    label.truncate(100000);
    WindowFixture::Options o;
    o.configIni = QStringLiteral("[Program options]\r\nLabelPosition=") + label + QStringLiteral("\r\n");
    WindowFixture f(o);
    f.window->show();
    QVERIFY(f.waitConnected());
    const QString cut = label.left(IniFile::MaxTextLength);
    QCOMPARE(f.find<QLabel>("Label_ActualVal")->text(), cut);
    QCOMPARE(f.find<QLineEdit>("Edit_LabelDispPosition")->text(), cut);
    f.window->DisplayTimerTimer();

    QVERIFY(f.window->close());
    QVERIFY(MessageBox::shown().isEmpty());
    const IniFile written(f.configPath());
    QCOMPARE(written.ReadString(QStringLiteral("Program options"), QStringLiteral("LabelPosition"), QString()),
             cut);
    QVERIFY(readAll(f.configPath()).size() < 3 * 4096);
}

QTEST_MAIN(tst_FaultMatrix)
#include "tst_FaultMatrix.moc"
