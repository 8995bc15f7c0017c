#include "device/hidraw/HidrawBus.h"

#include "device/hidraw/HidrawDevice.h"
#include "device/hidraw/UsbPort.h"

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <hidapi/hidapi.h>
#include <libudev.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace norvik {

namespace {

// hidapi keeps global state: initialised by the first bus, released with
// the last. GUI thread only, so a plain counter does.
int g_busCount = 0;

// udev may still be applying a fresh node's permissions when its event
// arrives: an EACCES open of a device that just appeared is tried again.
constexpr int AccessRetries = 5;
constexpr int AccessRetryDelayMs = 20;
constexpr qint64 FreshDeviceMs = 3000;

QString pathOf(const char *path)
{
    return path ? QFile::decodeName(path) : QString();
}

} // namespace

HidrawBus::HidrawBus(QObject *parent)
    : HidrawBus(Watch::Auto, parent)
{}

HidrawBus::HidrawBus(Watch watch, QObject *parent)
    : HidBus(parent)
    , m_claimed(std::make_shared<QSet<QString>>())
{
    if (g_busCount++ == 0)
        hid_init();
    m_clock.start();
    m_rescanTimer.setInterval(RescanIntervalMs);
    connect(&m_rescanTimer, &QTimer::timeout, this, [this] { checkForChange(false); });
    m_lostTimer.setSingleShot(true);
    connect(&m_lostTimer, &QTimer::timeout, this, [this] { checkForChange(false); });
    // Listen before the first enumeration, so no change falls in between.
    setupMonitor(watch);
}

HidrawBus::~HidrawBus()
{
    delete m_notifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
    if (--g_busCount == 0)
        hid_exit();
}

void HidrawBus::setupMonitor(Watch watch)
{
    if (watch != Watch::Rescan)
        m_udev = udev_new();
    if (m_udev) {
        // Source "udev": its events come once the node exists and its rules
        // (permissions included) have run; "kernel" events come too early.
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (m_monitor
            && (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0
                || udev_monitor_enable_receiving(m_monitor) < 0)) {
            udev_monitor_unref(m_monitor);
            m_monitor = nullptr;
        }
    }
    if (m_monitor) {
        m_notifier = new QSocketNotifier(qintptr(udev_monitor_get_fd(m_monitor)), QSocketNotifier::Read);
        connect(m_notifier, &QSocketNotifier::activated, this, &HidrawBus::onMonitorReadable);
    }
    // Without a udev daemon (containers) nothing is ever sent to the monitor.
    if (!m_monitor || (watch == Watch::Auto && !QFile::exists(QStringLiteral("/run/udev/control"))))
        m_rescanTimer.start();
}

void HidrawBus::onMonitorReadable()
{
    // Drain everything queued: one rescan answers a burst of events.
    bool knownNodeRemoved = false;
    while (udev_device *dev = udev_monitor_receive_device(m_monitor)) {
        const char *action = udev_device_get_action(dev);
        if (action && std::strcmp(action, "remove") == 0 && m_seenPaths
            && m_seenPaths->contains(pathOf(udev_device_get_devnode(dev))))
            knownNodeRemoved = true;
        udev_device_unref(dev);
    }
    checkForChange(knownNodeRemoved);
}

void HidrawBus::checkForChange(bool knownNodeRemoved)
{
    // Until the first enumeration the queued first notice covers everything.
    if (!m_seenPaths)
        return;
    ++m_looks;
    QSet<QString> paths;
    for (const HidDeviceInfo &info : scan())
        paths.insert(info.path);
    // A node removed and created again between two looks is a new device:
    // the open file of the old one is dead, so that is a change as well.
    const bool lost = std::exchange(m_lostPending, false);
    if (paths == *m_seenPaths && !knownNodeRemoved && !lost && !unopenedDeviceOpens())
        return;
    m_seenPaths = paths;
    if (lost)
        m_lastLostChange = m_clock.elapsed();
    emit deviceChange();
}

bool HidrawBus::unopenedDeviceOpens()
{
    // A device listed before its node was there or permitted stays unopened
    // unless someone tries again; one open per look, so a device that stays
    // refused costs one failed open per rescan and nothing more.
    for (const QString &path : std::as_const(m_unopened)) {
        if (!m_seenPaths->contains(path))
            continue;
        const QByteArray nativePath = QFile::encodeName(path);
        if (hid_device *handle = hid_open_path(nativePath.constData())) {
            hid_close(handle);
            return true;
        }
    }
    return false;
}

void HidrawBus::deviceLost()
{
    m_lostPending = true;
    const qint64 since = m_clock.elapsed() - m_lastLostChange;
    if (m_lastLostChange < 0 || since >= RescanIntervalMs) {
        checkForChange(false);
        return;
    }
    // Lost again right after the last reattachment: wait out the interval.
    if (!m_lostTimer.isActive())
        m_lostTimer.start(int(RescanIntervalMs - since));
}

QList<HidDeviceInfo> HidrawBus::scan()
{
    QList<HidDeviceInfo> result;
    QSet<QString> paths;
    // For the USB port path of each node, from sysfs.
    udev *context = udev_new();
    hid_device_info *list = hid_enumerate(0, 0);
    // hidapi lists a node once per usage pair of its descriptor.
    for (const hid_device_info *d = list; d; d = d->next) {
        const QString path = pathOf(d->path);
        if (path.isEmpty() || paths.contains(path))
            continue;
        paths.insert(path);
        HidDeviceInfo info;
        info.path = path;
        if (d->product_string)
            info.product = QString::fromWCharArray(d->product_string);
        info.vendorId = d->vendor_id;
        info.productId = d->product_id;
        if (d->serial_number)
            info.serial = QString::fromWCharArray(d->serial_number);
        info.port = UsbPortOf(context, path);
        result.append(info);
    }
    hid_free_enumeration(list);
    if (context)
        udev_unref(context);
    return result;
}

QList<HidDeviceInfo> HidrawBus::enumerate()
{
    const QList<HidDeviceInfo> present = scan();
    QHash<QString, qsizetype> presentIndex;
    for (qsizetype i = 0; i < present.size(); ++i)
        presentIndex.insert(present[i].path, i);

    // Devices known from before keep their places; newcomers go behind.
    QList<HidDeviceInfo> ordered;
    QSet<QString> taken;
    for (const HidDeviceInfo &old : std::as_const(m_devices)) {
        const auto it = presentIndex.constFind(old.path);
        if (it == presentIndex.cend())
            continue;
        ordered.append(present[*it]);
        taken.insert(old.path);
    }
    const qint64 now = m_clock.elapsed();
    QHash<QString, qint64> firstSeen;
    QSet<QString> paths;
    for (const HidDeviceInfo &info : present) {
        if (!taken.contains(info.path))
            ordered.append(info);
        paths.insert(info.path);
        // Devices present at the first look are not "just added".
        firstSeen.insert(info.path, m_firstSeen.value(info.path, m_enumeratedOnce ? now : -FreshDeviceMs));
    }
    m_firstSeen = firstSeen;
    m_enumeratedOnce = true;
    m_devices = ordered;
    m_seenPaths = paths;
    // Whatever is claimed from this list says again whether it opens.
    m_unopened.clear();
    return m_devices;
}

bool HidrawBus::recentlyAdded(const QString &path) const
{
    const auto it = m_firstSeen.constFind(path);
    return it != m_firstSeen.cend() && m_clock.elapsed() - *it < FreshDeviceMs;
}

std::unique_ptr<HidDevice> HidrawBus::checkOutByIndex(int index)
{
    if (index < 0 || index >= m_devices.size())
        return nullptr;
    const HidDeviceInfo &info = m_devices[index];
    if (m_claimed->contains(info.path))
        return nullptr;

    const QByteArray nativePath = QFile::encodeName(info.path);
    hid_device *handle = hid_open_path(nativePath.constData());
    int error = errno;
    if (!handle && error == EACCES && recentlyAdded(info.path)) {
        for (int attempt = 0; attempt < AccessRetries && !handle && error == EACCES; ++attempt) {
            QThread::msleep(AccessRetryDelayMs);
            handle = hid_open_path(nativePath.constData());
            error = errno;
        }
    }
    // Any failed open leaves a query-only object: name and IDs still count.
    // It is tried again at the next look.
    if (!handle)
        m_unopened.insert(info.path);
    HidDeviceInfo opened = info;
    opened.permissionDenied = !handle && (error == EACCES || error == EPERM);

    m_claimed->insert(info.path);
    std::weak_ptr<QSet<QString>> claimed = m_claimed;
    QPointer<HidrawBus> bus(this);
    return std::make_unique<HidrawDevice>(
        opened, handle,
        [claimed, path = info.path] {
            if (const auto set = claimed.lock())
                set->remove(path);
        },
        [bus] {
            // Queued: the device that reports this is released by the change.
            if (bus)
                QMetaObject::invokeMethod(bus.data(), &HidrawBus::deviceLost, Qt::QueuedConnection);
        });
}

} // namespace norvik

#include "moc_HidrawBus.cpp"
