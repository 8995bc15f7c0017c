#pragma once

#include "device/HidDevice.h"

#include <QList>
#include <QObject>
#include <memory>

namespace norvik {

// The HID operations the link relies on. Two implementations: the Linux one on
// hidraw (device/hidraw) and the simulated counter (device/sim).
// Every call is made on the GUI thread.
class HidBus : public QObject
{
    Q_OBJECT
public:
    explicit HidBus(QObject *parent = nullptr);
    ~HidBus() override;

    // The present devices in list order: devices known from before first, new
    // arrivals behind them.
    virtual QList<HidDeviceInfo> enumerate() = 0;

    // Claims the device at that index of the last enumerate(). Gives nullptr
    // when the index is out of range or the device is already claimed. A device
    // that cannot be opened for reading and writing comes back query-only.
    virtual std::unique_ptr<HidDevice> checkOutByIndex(int index) = 0;

signals:
    // The set of present devices may have changed. The first notice is queued
    // at construction, so it comes as soon as the event loop runs.
    void deviceChange();
};

} // namespace norvik
