#pragma once

#include "device/HidBus.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace norvik {

// The HID devices of a Linux machine: hidapi on hidraw for enumeration, open,
// read and write; a udev monitor (or, where no udev daemon runs, a periodic
// rescan) for changes of the set of devices.
//
// GUI thread only, created after the QApplication so hidapi decodes product
// strings in the program's UTF-8 locale.
class HidrawBus : public HidBus
{
    Q_OBJECT
public:
    // How changes of the set of devices are noticed: the udev monitor when a
    // udev daemon runs, else a rescan every RescanIntervalMs (Auto); or the
    // one or the other, whatever the machine has.
    enum class Watch
    {
        Auto,
        Monitor,
        Rescan
    };

    explicit HidrawBus(QObject *parent = nullptr);
    explicit HidrawBus(Watch watch, QObject *parent = nullptr);
    ~HidrawBus() override;

    QList<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> checkOutByIndex(int index) override;

    // Without a udev daemon the monitor never speaks; the bus then rescans
    // at this interval.
    static constexpr int RescanIntervalMs = 2000;
    bool rescanning() const { return m_rescanTimer.isActive(); }
    // Looks taken at the present devices since start (rescans and monitor
    // wake-ups), for diagnostics and tests.
    int looks() const { return m_looks; }

private:
    // The present devices, each path once, in hidapi's order.
    static QList<HidDeviceInfo> scan();
    void setupMonitor(Watch watch);
    void onMonitorReadable();
    // Rescans and raises deviceChange() when the set of paths differs from
    // the last one seen, a known node went away in between, a reader lost
    // its device, or a device that could not be opened now opens.
    void checkForChange(bool knownNodeRemoved);
    bool recentlyAdded(const QString &path) const;
    // A reading thread ended on a read error: its device is gone even when
    // its path is listed again. Raised at once, but not more often than once
    // per rescan interval (a device that fails every read must not make the
    // link reattach it in a loop).
    void deviceLost();
    bool unopenedDeviceOpens();

    QList<HidDeviceInfo> m_devices; // the last enumerate(), in list order
    std::optional<QSet<QString>> m_seenPaths;
    QHash<QString, qint64> m_firstSeen; // path -> m_clock time at first sight
    QElapsedTimer m_clock;
    bool m_enumeratedOnce = false;
    // Listed devices whose open failed (no node yet, no permission yet):
    // tried again at every look, never faster.
    QSet<QString> m_unopened;
    bool m_lostPending = false;
    qint64 m_lastLostChange = -1;
    QTimer m_lostTimer;
    int m_looks = 0;
    // Shared with the devices handed out, which drop their path on release
    // even when they outlive the bus.
    std::shared_ptr<QSet<QString>> m_claimed;

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_rescanTimer;
};

} // namespace norvik
