/*
 * Runs a DeviceLink against a simulated bus and a view that records what it is told. A test plugs
 * devices in, calls change() to run one pass of the link's device-change handler, and then
 * compares the view, LinkActive and the reports the simulated counter received. Because the test
 * triggers the passes itself, it can arrange several bus changes before the link looks. Reports
 * from the counter arrive through a reading thread, so checks on them have to wait.
 */
#include "texts/SiLang.h"
#include "core/Colours.h"
#include "device/DeviceLink.h"
#include "device/sim/SimBus.h"
#include "support/RecordingLinkView.h"

#include <QTest>

using namespace norvik;

namespace {

using FakeView = norvik::test::RecordingLinkView;

// Describes a device that is not a counter. Only the product name and the ids are set; the rest
// keeps the defaults of DeviceSetup.
SimBus::DeviceSetup otherDevice(const QString &product, std::uint16_t vid = 0x046D, std::uint16_t pid = 0xC31C)
{
    SimBus::DeviceSetup setup;
    setup.info.product = product;
    setup.info.vendorId = vid;
    setup.info.productId = pid;
    return setup;
}

// Counts the reports whose command code, in byte 1 behind the report ID, equals the given code.
// Reports too short to hold a code are passed over. The cast matters because char may be signed,
// so codes from 0x80 up would otherwise compare as negative.
int countCode(const SimCounter &c, std::uint8_t code)
{
    int n = 0;
    for (const QByteArray &r : c.writtenReports())
        n += (r.size() > 1 && std::uint8_t(r[1]) == code) ? 1 : 0;
    return n;
}

// One link with everything it refers to. The link takes references to the bus, state, texts and
// view, so these are declared before it: they are built first and destroyed after it.
struct Rig
{
    AppState state;
    SiLang texts;
    FakeView view;
    SimBus bus;
    DeviceLink link{bus, state, texts, view};
    int handled = 0;

    Rig()
    {
        // Starts at 1 so that a test finding 0 later knows the link cleared it.
        state.MeasurementsFlowing = 1;
        link.setDataHandler([this](QByteArrayView) { ++handled; });
        // Let the bus's first notice pass, so each test drives the steps itself.
        QTest::qWait(1);
    }
    // Calls the handler directly, so the pass is complete when the next line compares its results.
    void change() { link.JvHidDeviceController1DeviceChange(); }
};

// A counter that sends no measurement stream, for tests that look at commands and link state. The
// shared pointer lets a test read the written reports even after the device has been unplugged.
std::shared_ptr<SimCounter> quietCounter()
{
    auto c = std::make_shared<SimCounter>();
    c->setStreaming(false);
    return c;
}

} // namespace

class tst_DeviceLink : public QObject
{
    Q_OBJECT
private slots:
    void noDeviceShowsDisconnected()
    {
        Rig rig;
        // A pass over an empty bus still has to put the disconnected state into the view.
        rig.change();
        QCOMPARE(rig.view.panel1, QStringLiteral("Rozłączony"));
        QCOMPARE(rig.view.status, QStringLiteral("Brak polaczenia"));
        QCOMPARE(rig.view.statusColour, ColourSalmonRed);
        QCOMPARE(rig.link.LinkActive, 0);
        QVERIFY(rig.view.lines.isEmpty());
        QCOMPARE(rig.state.MeasurementsFlowing, 0);
    }

    void counterIsAttachedAndAskedForItsConfiguration()
    {
        Rig rig;
        auto counter = quietCounter();
        rig.bus.plug(otherDevice(QStringLiteral("USB Keyboard")), false);
        rig.bus.plug(SimBus::counterSetup(counter), false);
        rig.change();
        QCOMPARE(rig.view.lines, (QStringList{QStringLiteral("USB Keyboard"), QStringLiteral("NORVI-K")}));
        QCOMPARE(rig.link.LinkActive, DeviceLink::LinkUp);
        QCOMPARE(rig.view.panel1, QStringLiteral("Połączony"));
        QCOMPARE(rig.view.status, QStringLiteral("Połączono z NORVIK"));
        QCOMPARE(rig.view.statusColour, ColourLightGreen);
        const auto written = counter->writtenReports();
        QCOMPARE(written.size(), 1u);
        // 64 data bytes plus the report ID: ID 1, code 0x1E, and zeros up to the end. The
        // comparison is made in hex so that a failure prints readable bytes.
        QByteArray expected(65, '\0');
        expected[0] = 1;
        expected[1] = 0x1E;
        QCOMPARE(written[0].toHex(), expected.toHex());
        // Its answer reaches the handler through the reading thread.
        QTRY_VERIFY(rig.handled >= 1);
    }

    // Names that come close to NORVI-K; a comparison that trims, ignores case or accepts a prefix
    // would let one of them through.
    void matchingIsExact_data()
    {
        QTest::addColumn<QString>("product");
        QTest::newRow("lower case") << QStringLiteral("norvi-k");
        QTest::newRow("trailing blank") << QStringLiteral("NORVI-K ");
        QTest::newRow("prefix") << QStringLiteral("NORVI-K2");
        QTest::newRow("empty") << QString();
    }
    void matchingIsExact()
    {
        QFETCH(QString, product);
        Rig rig;
        // Everything but the product name is that of a real counter, so the name alone decides
        // that it is not attached.
        auto setup = SimBus::counterSetup(quietCounter());
        setup.info.product = product;
        rig.bus.plug(setup, false);
        rig.change();
        QCOMPARE(rig.link.LinkActive, 0);
        QCOMPARE(rig.view.status, QStringLiteral("Brak polaczenia"));
        QVERIFY(setup.counter->writtenReports().empty());
    }

    void deviceWithoutProductStringIsNamedByIds()
    {
        Rig rig;
        // With no product string the line is built from the ids, in upper-case hex padded to four
        // digits: 0x00AB shows as 00AB.
        rig.bus.plug(otherDevice(QString(), 0x1234, 0x00AB), false);
        rig.change();
        QCOMPARE(rig.view.lines, QStringList{QStringLiteral("Device VID=1234 PID=00AB")});
        QCOMPARE(rig.link.deviceLines(), rig.view.lines);
    }

    void queryOnlyCounterIsNotAttached()
    {
        Rig rig;
        auto setup = SimBus::counterSetup(quietCounter());
        // The device can be listed and matched but not opened for reading and writing.
        // ActiveDevice is therefore set while LinkActive stays 0, so a non-null ActiveDevice does
        // not mean that the link is up.
        setup.readWrite = false;
        rig.bus.plug(setup, false);
        rig.change();
        QVERIFY(rig.link.ActiveDevice != nullptr);
        QCOMPARE(rig.link.LinkActive, 0);
        QCOMPARE(rig.view.panel1, QStringLiteral("Rozłączony"));
        QCOMPARE(rig.view.statusColour, ColourSalmonRed);
        rig.link.Button_RefreshClick();
        QVERIFY(setup.counter->writtenReports().empty());
    }

    // Both counters match and each is asked for its configuration during the pass. The refresh
    // then goes to the later one alone, which takes the counts from 1 and 1 to 1 and 2.
    void twoCountersTheLaterStays()
    {
        Rig rig;
        auto first = quietCounter();
        auto second = quietCounter();
        rig.bus.plug(SimBus::counterSetup(first), false);
        rig.bus.plug(SimBus::counterSetup(second), false);
        rig.change();
        QCOMPARE(countCode(*first, 0x1E), 1);
        QCOMPARE(countCode(*second, 0x1E), 1);
        QCOMPARE(rig.link.LinkActive, DeviceLink::LinkUp);
        rig.link.Button_RefreshClick();
        QCOMPARE(countCode(*first, 0x1E), 1);
        QCOMPARE(countCode(*second, 0x1E), 2);
    }

    // The earlier counter streams and is attached first; the later one can
    // only be queried, so the link ends disconnected. The earlier one must be
    // let go: none of its reports may reach the handler while the link shows
    // disconnected.
    void lastMatchDecidesEvenWhenQueryOnly()
    {
        Rig rig;
        auto first = std::make_shared<SimCounter>();
        first->setReportRate(0); // flat out
        rig.bus.plug(SimBus::counterSetup(first), false);
        auto setup = SimBus::counterSetup(quietCounter());
        setup.readWrite = false;
        rig.bus.plug(setup, false);
        rig.change();
        // Shows that the first counter really was attached during the pass, so the checks below
        // are about letting it go.
        QCOMPARE(countCode(*first, 0x1E), 1);
        QCOMPARE(rig.link.LinkActive, 0);
        QCOMPARE(rig.view.status, QStringLiteral("Brak polaczenia"));
        QCOMPARE(rig.state.MeasurementsFlowing, 0);
        const quint64 read = first->measurementReportsSent(); // one may be read and dropped
        QTest::qWait(100);
        QCOMPARE(rig.handled, 0);
        QCOMPARE(first->measurementReportsSent(), read); // nothing reads it any more
    }

    void unplugWhileOtherDevicesStay()
    {
        Rig rig;
        auto counter = quietCounter();
        rig.bus.plug(otherDevice(QStringLiteral("USB Mouse")), false);
        // The path is kept because unplug() names the device by it.
        const QString path = rig.bus.plug(SimBus::counterSetup(counter), false);
        rig.change();
        QCOMPARE(rig.link.LinkActive, DeviceLink::LinkUp);
        rig.bus.unplug(path, false);
        rig.change();
        QCOMPARE(rig.link.LinkActive, 0);
        QVERIFY(rig.link.ActiveDevice == nullptr);
        QCOMPARE(rig.view.panel1, QStringLiteral("Rozłączony"));
        QCOMPARE(rig.view.status, QStringLiteral("Brak polaczenia"));
        QCOMPARE(rig.view.lines, QStringList{QStringLiteral("USB Mouse")});
        QCOMPARE(rig.state.MeasurementsFlowing, 0);
        QCOMPARE(rig.bus.claimedCount(), 1); // only the mouse's fresh object
    }

    void anotherDeviceArrivingReattachesTheCounter()
    {
        Rig rig;
        auto counter = quietCounter();
        rig.bus.plug(SimBus::counterSetup(counter), false);
        rig.change();
        rig.bus.plug(otherDevice(QStringLiteral("USB Keyboard")), false);
        rig.change();
        // Every pass attaches the counter afresh and asks for its configuration again: once on the
        // first pass, once when the keyboard arrives.
        QCOMPARE(countCode(*counter, 0x1E), 2);
        QCOMPARE(rig.link.LinkActive, DeviceLink::LinkUp);
        // Known devices keep their place in the list; the new one comes behind.
        QCOMPARE(rig.view.lines, (QStringList{QStringLiteral("NORVI-K"), QStringLiteral("USB Keyboard")}));
    }

    void sendCommandWritesTheFullReportLength_data()
    {
        QTest::addColumn<int>("reportLength");
        QTest::newRow("64 + ID") << 65;
        QTest::newRow("8 + ID") << 9;
        // Longer than the buffer the command is composed in, so the zero fill has to reach past
        // the 256 bytes that buffer holds.
        QTest::newRow("over the 256-byte staging buffer") << 300;
    }
    void sendCommandWritesTheFullReportLength()
    {
        QFETCH(int, reportLength);
        Rig rig;
        auto setup = SimBus::counterSetup(quietCounter());
        setup.outputReportLength = reportLength;
        rig.bus.plug(setup, false);
        rig.change();
        // Drops the configuration request sent while attaching, so that the one report left is the
        // command under test.
        setup.counter->clearWrittenReports();
        rig.link.SendCommand(rig.link.CommandBuffer.data(),
                             ComposeWriteOtherSettings(rig.link.CommandBuffer, {1, 5, 2}));
        const auto written = setup.counter->writtenReports();
        QCOMPARE(written.size(), 1u);
        const QByteArray &report = written[0];
        QCOMPARE(report.size(), reportLength);
        // Report ID 1, code 0x84, then the three settings 1, 5 and 2 in the order given. What
        // follows must be zeros up to the device's report length: four of them for a length of 9.
        QCOMPARE(report.left(5).toHex(), QByteArray("0184010502"));
        QCOMPARE(report.mid(5), QByteArray(reportLength - 5, '\0'));
    }

    void nothingIsWrittenWhileDisconnected()
    {
        Rig rig;
        auto counter = quietCounter();
        auto setup = SimBus::counterSetup(counter);
        setup.readWrite = false;
        rig.bus.plug(setup, false);
        rig.change();
        // Tries both ways to a write, a command sent directly and the refresh button.
        rig.link.SendCommand(rig.link.CommandBuffer.data(), ComposeResetCounter(rig.link.CommandBuffer));
        rig.link.Button_RefreshClick();
        QVERIFY(counter->writtenReports().empty());
        QCOMPARE(rig.link.reportsWritten(), 0u);
    }

    void failingQueriesAndWritesAreDropped()
    {
        Rig rig;
        auto counter = quietCounter();
        auto setup = SimBus::counterSetup(counter);
        // Without a descriptor the output report length is unknown. The link still comes up, but
        // the configuration request cannot be sent.
        setup.descriptorReadable = false;
        const QString path = rig.bus.plug(setup, false);
        rig.change();
        QCOMPARE(rig.link.LinkActive, DeviceLink::LinkUp);
        QVERIFY(counter->writtenReports().empty()); // no length, no report

        // No pass runs between this unplug and the next plug, so a single change() has to handle
        // one counter leaving and another arriving.
        rig.bus.unplug(path, false);
        auto failing = quietCounter();
        failing->setFailWrites(true);
        rig.bus.plug(SimBus::counterSetup(failing), false);
        rig.change();
        rig.link.Button_RefreshClick();
        QCOMPARE(rig.link.LinkActive, DeviceLink::LinkUp); // a failed write changes nothing
        // Both the request made while attaching and the one from the refresh failed; the count
        // covers successful writes only.
        QCOMPARE(rig.link.reportsWritten(), 0u);
    }

    // The GUI thread releases devices while their readers hand reports over:
    // this must never deadlock, and no report may arrive after the release.
    void unplugDuringFlatOutStream()
    {
        Rig rig;
        for (int round = 0; round < 200; ++round) {
            auto counter = std::make_shared<SimCounter>();
            counter->setReportRate(0); // flat out
            const QString path = rig.bus.plug(SimBus::counterSetup(counter), false);
            rig.change();
            const int before = rig.handled;
            // Waits for one to five reports, depending on the round, so that the release falls at
            // different points of the stream.
            QTRY_VERIFY_WITH_TIMEOUT(rig.handled > before + (round % 5), 5000);
            if (round % 2)
                rig.bus.unplug(path, false); // the reader sees the device go first
            // In odd rounds the counter is already gone here. In even rounds it is still plugged
            // in and is attached again while streaming, and the pass after the unplug takes the
            // link down.
            rig.change();
            if (!(round % 2))
                rig.bus.unplug(path, false);
            rig.change();
            QCOMPARE(rig.link.LinkActive, 0);
            // The wait also runs the event loop, so a report delivered after the release would
            // raise the count.
            const int after = rig.handled;
            QTest::qWait(2);
            QCOMPARE(rig.handled, after);
        }
    }
};

QTEST_MAIN(tst_DeviceLink)
#include "tst_DeviceLink.moc"
