#include "device/hidraw/HidrawBus.h"

#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using norvik::HidBus;
using norvik::HidDevice;
using norvik::HidrawBus;

// What runs without any HID device (containers, CI): the bus must come up,
// list what is there, refuse bad claims and give its first notice.
class TestHidrawBus : public QObject
{
    Q_OBJECT
private slots:
    void firstNoticeComesOnceAndStaysAlone();
    void enumerateListsEachPathOnce();
    void badIndexGivesNothing_data();
    void badIndexGivesNothing();
    void claimIsExclusiveUntilReleased();
    void rescansWithoutUdevDaemon();
};

void TestHidrawBus::firstNoticeComesOnceAndStaysAlone()
{
    // Rescanning whatever the machine runs, so a look is sure to come.
    HidrawBus bus(HidrawBus::Watch::Rescan);
    QSignalSpy spy(&bus, &HidBus::deviceChange);
    QSet<QString> seen;
    // Answer each notice as the program does, so the bus knows what was seen.
    connect(&bus, &HidBus::deviceChange, &bus, [&bus, &seen] {
        seen.clear();
        for (const auto &info : bus.enumerate())
            seen.insert(info.path);
    });
    QCOMPARE(spy.count(), 0); // queued, not sent from the constructor
    QTRY_COMPARE(spy.count(), 1);
    const QSet<QString> first = seen;
    // Looks that find the devices as they were must not repeat it. (A device
    // plugged in or out meanwhile on this machine is a change, rightly.)
    const int looks = bus.looks();
    QTRY_VERIFY_WITH_TIMEOUT(bus.looks() >= looks + 2, HidrawBus::RescanIntervalMs * 6);
    if (spy.count() != 1)
        QVERIFY2(seen != first, "a change was raised although the devices stayed the same");
}

void TestHidrawBus::enumerateListsEachPathOnce()
{
    HidrawBus bus;
    const QList<norvik::HidDeviceInfo> first = bus.enumerate();
    QSet<QString> paths;
    for (const auto &info : first) {
        QVERIFY(!info.path.isEmpty());
        QVERIFY2(!paths.contains(info.path), qPrintable(info.path));
        paths.insert(info.path);
    }
    // Without changes the order stays as it was.
    const QList<norvik::HidDeviceInfo> second = bus.enumerate();
    QCOMPARE(second.size(), first.size());
    for (qsizetype i = 0; i < first.size(); ++i)
        QCOMPARE(second[i].path, first[i].path);
}

void TestHidrawBus::badIndexGivesNothing_data()
{
    // clang-format off
    QTest::addColumn<int>("fromEnd"); // index = list size + fromEnd
    QTest::addColumn<bool>("absolute");
    QTest::newRow("-1") << -1 << true;
    QTest::newRow("large negative") << -1000000 << true;
    QTest::newRow("one past the end") << 0 << false;
    QTest::newRow("far past the end") << 1000 << false;
    // clang-format on
}

void TestHidrawBus::badIndexGivesNothing()
{
    QFETCH(int, fromEnd);
    QFETCH(bool, absolute);
    HidrawBus bus;
    const int size = int(bus.enumerate().size());
    QVERIFY(bus.checkOutByIndex(absolute ? fromEnd : size + fromEnd) == nullptr);
}

void TestHidrawBus::claimIsExclusiveUntilReleased()
{
    HidrawBus bus;
    const auto devices = bus.enumerate();
    if (devices.isEmpty())
        QSKIP("no HID device present");
    std::unique_ptr<HidDevice> device = bus.checkOutByIndex(0);
    QVERIFY(device);
    QCOMPARE(device->info().path, devices[0].path);
    QVERIFY(bus.checkOutByIndex(0) == nullptr);
    device.reset();
    device = bus.checkOutByIndex(0);
    QVERIFY(device);
    // A device may outlive its bus.
    auto other = std::make_unique<HidrawBus>();
    other->enumerate();
    auto late = other->checkOutByIndex(0);
    other.reset();
    late.reset();
}

void TestHidrawBus::rescansWithoutUdevDaemon()
{
    if (QFile::exists(QStringLiteral("/run/udev/control")))
        QSKIP("a udev daemon runs here: the monitor speaks");
    HidrawBus bus;
    QVERIFY(bus.rescanning());
}

QTEST_MAIN(TestHidrawBus)
#include "tst_HidrawBus.moc"
