#pragma once

#include "device/HidBus.h"
#include "device/sim/SimCounter.h"

#include <QSet>
#include <memory>

namespace norvik {

// A HID bus in software: counters and other devices can be plugged in and
// out, opened query-only, made to fail, or to state odd report lengths.
// Device changes are announced the way the system does: queued, after the fact.
class SimBus : public HidBus
{
    Q_OBJECT
public:
    struct DeviceSetup
    {
        HidDeviceInfo info; // path filled in by plug() when empty
        std::shared_ptr<SimCounter> counter; // none: another HID device (keyboard, mouse)
        bool readWrite = true; // false: opens for queries only
        int outputReportLength = 65; // report ID included
        bool descriptorReadable = true; // false: the report length cannot be told
        bool permissionDenied = false; // true: the open is refused for lack of permission
        // > 0: every output report takes this long to be accepted, as a busy
        // counter makes the kernel wait; writes then go through the device's
        // writing thread, as on hidraw. 0: taken at once.
        int writeDelayMs = 0;
    };

    explicit SimBus(QObject *parent = nullptr);
    ~SimBus() override;

    // A NORVI-K counter setup with the serial number SIM0001, ready to plug.
    static DeviceSetup counterSetup(std::shared_ptr<SimCounter> counter = std::make_shared<SimCounter>());

    QString plug(DeviceSetup setup, bool announce = true);
    void unplug(const QString &path, bool announce = true);
    void unplugAll(bool announce = true);
    // Announces a change without one (the system may report spurious ones).
    void announce();

    std::shared_ptr<SimCounter> counter(const QString &path) const;
    int claimedCount() const;

    QList<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> checkOutByIndex(int index) override;

private:
    struct Registry;
    std::shared_ptr<Registry> m_registry;
    QList<DeviceSetup> m_present;
    QList<HidDeviceInfo> m_lastEnumeration;
    int m_nextPath = 0;
};

} // namespace norvik
