// The hidraw bus, its devices and the link on counters emulated at the kernel
// side (sysfs, the node, uevents): hidapi, libudev, the descriptor reader and
// the reading thread run unmodified.
#include "texts/SiLang.h"
#include "core/Colours.h"
#include "device/DeviceLink.h"
#include "device/hidraw/HidrawBus.h"
#include "support/EmulatedCounter.h"
#include "support/OutputReport.h"
#include "support/ReaderThreads.h"
#include "support/RecordingLinkView.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace norvik;
using norvik::test::EmulatedCounter;
using norvik::test::outputReportHex;

namespace {

using FakeView = norvik::test::RecordingLinkView;

// The link on the hidraw bus, driven by the bus's own notices.
struct Rig
{
    AppState state;
    SiLang texts;
    FakeView view;
    HidrawBus bus;
    DeviceLink link{bus, state, texts, view};
    QSignalSpy changes{&bus, &HidBus::deviceChange};
    std::vector<QByteArray> messages;

    explicit Rig(HidrawBus::Watch watch = HidrawBus::Watch::Rescan)
        : bus(watch)
    {
        link.setDataHandler([this](QByteArrayView m) { messages.emplace_back(m.data(), m.size()); });
    }
    bool up() const { return link.LinkActive == DeviceLink::LinkUp; }
    // The first notice has been handled.
    bool started()
    {
        return QTest::qWaitFor([this] { return changes.count() >= 1 && !view.panel1.isEmpty(); }, 30000);
    }
    int measurements() const
    {
        int n = 0;
        for (const QByteArray &m : messages)
            n += !m.isEmpty() && std::uint8_t(m[0]) == 0x20 ? 1 : 0;
        return n;
    }
};

// The bus notices a change within a rescan or two; the bound is for a hang
// only: a sanitized child on a loaded machine may take several.
constexpr int WithinRescan = HidrawBus::RescanIntervalMs * 15;
// A write delay no test outlasts: the write returns when the counter goes.
constexpr int HeldUntilUnplugged = 3'600'000;

EmulatedCounter::Setup named(const QString &product)
{
    EmulatedCounter::Setup s;
    s.product = product;
    return s;
}

} // namespace

class tst_EmulatedHidraw : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void deviceChangeTable_data();
    void deviceChangeTable();
    void otherDeviceComingAndGoingReattachesTheCounter();
    void exactBytesOnTheNode_data();
    void exactBytesOnTheNode();
    void inputReports_data();
    void inputReports();
    void unplugMidStreamThenReplug();
    void quickReplugIsReadAgain_data();
    void quickReplugIsReadAgain();
    void halfSetUpCounterIsTriedAgain_data();
    void halfSetUpCounterIsTriedAgain();
    void refusedCounterCausesNoChangeStorm();
    void failingReadsCauseNoChangeStorm();
    void udevMonitorReportsChanges();
    void releaseAndUnplugDuringASlowWrite();
};

void tst_EmulatedHidraw::initTestCase()
{
    if (!EmulatedCounter::available())
        QSKIP("needs LD_PRELOAD=libumockdev-preload.so.0 (ctest sets it)");
}

void tst_EmulatedHidraw::deviceChangeTable_data()
{
    // clang-format off
    QTest::addColumn<QStringList>("devices"); // plugged in this order
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("attached");        // index into devices, -1: none
    QTest::addColumn<QList<int>>("asked");    // devices sent a ReadConfiguration

    const QString counter = QStringLiteral("NORVI-K");
    QTest::newRow("nothing") << QStringList{} << QStringList{} << -1 << QList<int>{};
    QTest::newRow("counter beside a keyboard") << QStringList{"keyboard", "counter"}
                                               << QStringList{"USB Keyboard", counter} << 1 << QList<int>{1};
    QTest::newRow("no product string") << QStringList{"unnamed"} << QStringList{"Device VID=1234 PID=00AB"} << -1
                                       << QList<int>{};
    QTest::newRow("name with a trailing blank") << QStringList{"near"} << QStringList{"NORVI-K "} << -1
                                                << QList<int>{};
    QTest::newRow("counter without permission") << QStringList{"keyboard", "denied"}
                                                << QStringList{"USB Keyboard", counter} << -1 << QList<int>{};
    QTest::newRow("two counters: the later stays") << QStringList{"counter", "counter"}
                                                   << QStringList{counter, counter} << 1 << QList<int>{0, 1};
    QTest::newRow("two counters, the later refused") << QStringList{"counter", "denied"}
                                                     << QStringList{counter, counter} << -1 << QList<int>{0};
    // clang-format on
}

void tst_EmulatedHidraw::deviceChangeTable()
{
    QFETCH(QStringList, devices);
    QFETCH(QStringList, lines);
    QFETCH(int, attached);
    QFETCH(QList<int>, asked);

    std::vector<std::unique_ptr<EmulatedCounter>> plugged;
    for (const QString &kind : devices) {
        EmulatedCounter::Setup setup;
        if (kind == QLatin1String("keyboard"))
            setup = EmulatedCounter::keyboard();
        else if (kind == QLatin1String("unnamed"))
            setup = named(QString());
        else if (kind == QLatin1String("near"))
            setup = named(QStringLiteral("NORVI-K "));
        auto device = std::make_unique<EmulatedCounter>(setup, false);
        device->counter().setStreaming(false);
        if (kind == QLatin1String("denied"))
            device->setPermitted(false);
        device->plug();
        plugged.push_back(std::move(device));
    }

    Rig rig;
    QVERIFY(rig.started());
    QCOMPARE(rig.view.lines, lines);
    QCOMPARE(rig.up(), attached >= 0);
    QCOMPARE(rig.view.status, attached >= 0 ? QStringLiteral("Połączono z NORVIK") : QStringLiteral("Brak polaczenia"));
    QCOMPARE(rig.view.statusColour, attached >= 0 ? ColourLightGreen : ColourSalmonRed);
    // Writes leave on each device's writing thread: the asked ones first.
    for (int i : std::as_const(asked))
        QTRY_COMPARE(plugged[std::size_t(i)]->writes(0x1E), 1);
    for (int i = 0; i < int(plugged.size()); ++i)
        QCOMPARE(plugged[i]->writes(0x1E), asked.contains(i) ? 1 : 0);

    // Only the attached counter takes the next command.
    for (auto &device : plugged)
        device->clearWrittenReports();
    rig.link.Button_RefreshClick();
    if (attached >= 0)
        QTRY_COMPARE(plugged[std::size_t(attached)]->writes(0x1E), 1);
    for (int i = 0; i < int(plugged.size()); ++i)
        QCOMPARE(plugged[i]->writes(0x1E), i == attached ? 1 : 0);
}

void tst_EmulatedHidraw::otherDeviceComingAndGoingReattachesTheCounter()
{
    EmulatedCounter counter;
    counter.counter().setStreaming(false);
    Rig rig;
    QVERIFY(rig.started());
    QVERIFY(rig.up());
    QTRY_COMPARE(counter.writes(0x1E), 1);

    // A keyboard arrives: the whole step runs, the counter gets a fresh object
    // and is asked again.
    {
        EmulatedCounter keyboard(EmulatedCounter::keyboard());
        QTRY_COMPARE_WITH_TIMEOUT(counter.writes(0x1E), 2, WithinRescan);
        QVERIFY(rig.up());
        QCOMPARE(rig.view.lines, (QStringList{"NORVI-K", "USB Keyboard"}));
    }
    QTRY_COMPARE_WITH_TIMEOUT(counter.writes(0x1E), 3, WithinRescan);
    QCOMPARE(rig.view.lines, QStringList{"NORVI-K"});

    // The counter goes, the keyboard-less list is empty: disconnected.
    counter.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.up(), WithinRescan);
    QCOMPARE(rig.view.status, QStringLiteral("Brak polaczenia"));
    QCOMPARE(rig.state.MeasurementsFlowing, 0);
}

void tst_EmulatedHidraw::exactBytesOnTheNode_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<QByteArray>("message"); // hex
    QTest::addColumn<int>("length");         // the report the node must take

    const QByteArray counter = EmulatedCounter::counterDescriptor();
    QTest::newRow("ReadConfiguration") << counter << QByteArray("1e") << 65;
    QTest::newRow("ConfigurationDone") << counter << QByteArray("a101") << 65;
    QTest::newRow("WriteRelaySettings") << counter << QByteArray("81f0237449804fc3c70000803f02") << 65;
    QTest::newRow("WriteCounterSettings") << counter << QByteArray("8201010204020300002041f0237449") << 65;
    QTest::newRow("WriteRs485Settings") << counter << QByteArray("830463") << 65;
    QTest::newRow("WriteOtherSettings") << counter << QByteArray("84010902") << 65;
    QTest::newRow("ResetCounter") << counter << QByteArray("91") << 65;
    QTest::newRow("RestoreFactorySettings") << counter << QByteArray("92") << 65;
    QTest::newRow("output report of 300 bytes") << EmulatedCounter::counterDescriptor(64, 300)
                                                << QByteArray("8201010204020300002041f0237449") << 301;
    QTest::newRow("8-byte output report") << EmulatedCounter::counterDescriptor(64, 8) << QByteArray("84010902")
                                          << 9;
    QTest::newRow("no report IDs") << EmulatedCounter::counterDescriptor(64, 64, false) << QByteArray("1e") << 65;
    // clang-format on
}

void tst_EmulatedHidraw::exactBytesOnTheNode()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(QByteArray, message);
    QFETCH(int, length);

    EmulatedCounter::Setup setup;
    setup.descriptor = descriptor;
    EmulatedCounter counter(setup);
    counter.counter().setStreaming(false);
    Rig rig;
    QVERIFY(rig.started());
    QVERIFY(rig.up());
    QCOMPARE(rig.link.ActiveDevice->outputReportLength(), length);
    // Writes go out on the device's writing thread: the attach's request first.
    QTRY_COMPARE(counter.writes(0x1E), 1);
    counter.clearWrittenReports();

    const QByteArray bytes = QByteArray::fromHex(message);
    rig.link.SendCommand(reinterpret_cast<const std::uint8_t *>(bytes.constData()), int(bytes.size()));
    QTRY_COMPARE(counter.writtenReports().size(), 1u);
    const auto written = counter.writtenReports();
    // Report ID first, the message, zeros to the full stated length.
    QCOMPARE(written[0].toHex(), outputReportHex(message, length).toHex());
}

void tst_EmulatedHidraw::inputReports_data()
{
    // clang-format off
    QTest::addColumn<bool>("reportIds");
    QTest::newRow("with report IDs") << true;
    QTest::newRow("without report IDs") << false;
    // clang-format on
}

void tst_EmulatedHidraw::inputReports()
{
    QFETCH(bool, reportIds);
    EmulatedCounter::Setup setup;
    setup.descriptor = EmulatedCounter::counterDescriptor(64, 64, reportIds);
    EmulatedCounter counter(setup);
    MeasurementSnapshot m;
    m.IoState = 0x15;
    m.Position = 12.5f;
    m.Cycles = 3.0f;
    m.Speed = -4.25f;
    m.PulseCount = 1e6f;
    counter.counter().setStreaming(false);
    counter.counter().injectMeasurement(m);

    Rig rig;
    QVERIFY(rig.started());
    QVERIFY(rig.up());
    // The configuration report answers the ReadConfiguration sent on attach.
    QTRY_VERIFY(rig.messages.size() >= 2);
    for (const QByteArray &message : rig.messages)
        QCOMPARE(message.size(), 64); // the bytes behind the ID, whatever the wire carried
    QCOMPARE(std::uint8_t(rig.messages[0][0]), std::uint8_t(0x20));
    const MeasurementSnapshot read = DecodeMeasurementReport(QByteArrayView(rig.messages[0]));
    QCOMPARE(read.IoState, m.IoState);
    QCOMPARE(read.Position, m.Position);
    QCOMPARE(read.Speed, m.Speed);
    QCOMPARE(read.PulseCount, m.PulseCount);
    QCOMPARE(std::uint8_t(rig.messages[1][0]), std::uint8_t(0x1E));
}

void tst_EmulatedHidraw::unplugMidStreamThenReplug()
{
    EmulatedCounter counter; // 100 reports per second
    Rig rig;
    QVERIFY(rig.started());
    QVERIFY(rig.up());
    QTRY_VERIFY(rig.measurements() >= 20);

    // The node fails the pending read with ENODEV and goes away.
    counter.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.up(), WithinRescan);
    QCOMPARE(rig.view.lines, QStringList{});
    QCOMPARE(rig.view.status, QStringLiteral("Brak polaczenia"));
    const int before = rig.measurements();
    QTest::qWait(50);
    QCOMPARE(rig.measurements(), before);

    counter.plug();
    QTRY_VERIFY_WITH_TIMEOUT(rig.up(), WithinRescan);
    QTRY_COMPARE(counter.writes(0x1E), 1);
    QTRY_VERIFY(rig.measurements() >= before + 20);
}

void tst_EmulatedHidraw::quickReplugIsReadAgain_data()
{
    // clang-format off
    QTest::addColumn<int>("watch");
    QTest::newRow("rescan (no udev daemon)") << int(HidrawBus::Watch::Rescan);
    QTest::newRow("udev monitor") << int(HidrawBus::Watch::Monitor);
    // clang-format on
}

void tst_EmulatedHidraw::quickReplugIsReadAgain()
{
    QFETCH(int, watch);
    EmulatedCounter counter;
    Rig rig{HidrawBus::Watch(watch)};
    QVERIFY(rig.started());
    QVERIFY(rig.up());
    const QString node = counter.node();

    // Out and in again between two looks: same node path, same set of paths.
    for (int replug = 1; replug <= 5; ++replug) {
        const int before = rig.measurements();
        counter.unplug();
        counter.plug();
        QCOMPARE(counter.node(), node);
        QTRY_VERIFY2_WITH_TIMEOUT(counter.writes(0x1E) >= 1, qPrintable(QStringLiteral("replug %1").arg(replug)),
                                  WithinRescan);
        QTRY_VERIFY_WITH_TIMEOUT(rig.measurements() >= before + 10, WithinRescan);
        QVERIFY(rig.up());
        QCOMPARE(rig.view.status, QStringLiteral("Połączono z NORVIK"));
    }
}

void tst_EmulatedHidraw::halfSetUpCounterIsTriedAgain_data()
{
    // clang-format off
    QTest::addColumn<bool>("nodeMissing"); // else: there, but not yet permitted
    QTest::newRow("node not yet there") << true;
    QTest::newRow("node not yet permitted") << false;
    // clang-format on
}

void tst_EmulatedHidraw::halfSetUpCounterIsTriedAgain()
{
    QFETCH(bool, nodeMissing);
    EmulatedCounter counter(EmulatedCounter::Setup{}, false);
    counter.counter().setStreaming(false);
    if (!nodeMissing)
        counter.setPermitted(false);
    counter.plug(!nodeMissing);

    Rig rig;
    QVERIFY(rig.started());
    // Listed, but it could not be opened: the disconnected state.
    QCOMPARE(rig.view.lines, QStringList{"NORVI-K"});
    QVERIFY(!rig.up());

    if (nodeMissing)
        counter.completeNode();
    else
        counter.setPermitted(true);
    QTRY_VERIFY_WITH_TIMEOUT(rig.up(), WithinRescan);
    QTRY_COMPARE(counter.writes(0x1E), 1);
    QCOMPARE(rig.view.status, QStringLiteral("Połączono z NORVIK"));
}

void tst_EmulatedHidraw::refusedCounterCausesNoChangeStorm()
{
    EmulatedCounter counter(EmulatedCounter::Setup{}, false);
    counter.setPermitted(false);
    counter.plug();
    Rig rig;
    QVERIFY(rig.started());
    QVERIFY(!rig.up());
    // Several looks while the counter stays refused: each tries it once, no
    // faster, and none raises a change.
    QTRY_VERIFY_WITH_TIMEOUT(rig.bus.looks() >= 3, WithinRescan * 3);
    QCOMPARE(rig.changes.count(), 1);
    QTRY_COMPARE(counter.opens(), 1 + rig.bus.looks()); // the claim, then one per look
    QVERIFY(!rig.up());
}

void tst_EmulatedHidraw::failingReadsCauseNoChangeStorm()
{
    // Listed, opened, attached, and every read fails: each failure is a
    // device change, but not more than one per rescan interval, else the link
    // would reattach it in a loop.
    EmulatedCounter counter;
    counter.setFailingReads(true);
    QElapsedTimer clock;
    clock.start();
    Rig rig;
    QVERIFY(rig.started());
    QTRY_VERIFY_WITH_TIMEOUT(rig.bus.looks() >= 3, WithinRescan * 3);
    QVERIFY(rig.changes.count() >= 2); // the first notice, then the first failure
    // The first notice, the first failure at once, then one per interval
    // at most (a slow machine only widens the bound).
    QVERIFY2(rig.changes.count() <= 3 + clock.elapsed() / HidrawBus::RescanIntervalMs,
             qPrintable(QStringLiteral("%1 changes in %2 ms").arg(rig.changes.count()).arg(clock.elapsed())));

    // Repaired: read again at the next change.
    counter.setFailingReads(false);
    counter.counter().setStreaming(true);
    QTRY_VERIFY_WITH_TIMEOUT(rig.measurements() >= 10, WithinRescan);
    QVERIFY(rig.up());
}

void tst_EmulatedHidraw::udevMonitorReportsChanges()
{
    Rig rig(HidrawBus::Watch::Monitor);
    QVERIFY(!rig.bus.rescanning());
    QVERIFY(rig.started());
    QVERIFY(!rig.up());

    // Each uevent wakes the monitor: no rescan is needed to see the counter
    // come and go.
    EmulatedCounter counter;
    QTRY_VERIFY(rig.up());
    QTRY_COMPARE(counter.writes(0x1E), 1);
    const int changes = rig.changes.count();
    {
        EmulatedCounter keyboard(EmulatedCounter::keyboard());
        QTRY_VERIFY(rig.changes.count() > changes);
        QTRY_COMPARE(counter.writes(0x1E), 2);
    }
    counter.unplug();
    QTRY_VERIFY(!rig.up());
    QVERIFY(!rig.bus.rescanning());
}

QTEST_MAIN(tst_EmulatedHidraw)
#include "tst_EmulatedHidraw.moc"

void tst_EmulatedHidraw::releaseAndUnplugDuringASlowWrite()
{
    // A write the counter holds until it is unplugged: releasing the device
    // meanwhile (any device change does) must neither wait for it nor
    // deadlock, and the unplug fails it, so no writing thread is left behind.
    EmulatedCounter counter;
    counter.counter().setStreaming(false);
    Rig rig;
    QVERIFY(rig.started());
    QVERIFY(rig.up());
    QTRY_COMPARE(counter.writes(0x1E), 1);
    QCOMPARE(test::writerThreads(), 1);
    counter.setWriteDelay(HeldUntilUnplugged);
    QList<QString> failures;
    connect(&rig.link, &DeviceLink::commandFailed, &rig.link,
            [&failures](quint64, int, const QString &reason) { failures << reason; });

    rig.link.Button_RefreshClick();
    QTRY_COMPARE_WITH_TIMEOUT(counter.pendingWrites(), 1, 60'000);
    QElapsedTimer clock;
    clock.start();
    rig.link.JvHidDeviceController1DeviceChange();
    // Released while the node still holds the write: it did not wait for it.
    QVERIFY2(counter.pendingWrites() == 1, qPrintable(QStringLiteral("the release took %1 ms").arg(clock.elapsed())));
    QVERIFY(rig.up());

    // The new object's request hangs in turn; the counter goes meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(counter.pendingWrites(), 2, 60'000);
    // The released device's thread is still in its write, beside the new one's.
    QCOMPARE(test::writerThreads(), 2);
    counter.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.up(), WithinRescan);
    // Both writes failed at the node and both threads ended. The failure is
    // told when it reaches the link before the counter is let go (the read
    // that fails at the same moment lets it go); a device let go tells
    // nothing more, and the command layer reports the counter gone instead.
    QTRY_COMPARE_WITH_TIMEOUT(test::writerThreads(), 0, 60'000);
    QVERIFY2(failures.isEmpty() || failures == QList<QString>{QStringLiteral("No such device")},
             qPrintable(failures.join(QStringLiteral(" | "))));
    QCOMPARE(counter.writes(0x1E), 1); // neither hanging write was taken
}
