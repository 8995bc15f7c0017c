#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace norvik {

// What enumeration tells about a present HID device, without opening it.
struct HidDeviceInfo
{
    QString path; // unique per device node
    QString product; // USB product string, empty when the device has none
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    // The USB serial number string (the HID device's HID_UNIQ); empty when the
    // device has none. Told by the device, so it may hold any characters.
    QString serial;
    // The USB device's place on the bus, its sysfs name ("1-1.2"): stays the
    // same while the cable stays in the same socket. Empty when not on USB.
    QString port;
    // On a claimed device: the open for reading and writing was refused for
    // lack of permission on the node at path.
    bool permissionDenied = false;
};

// One claimed HID device. Destroying the object releases the device: its
// reading thread is stopped and joined, then the device is closed.
class HidDevice
{
public:
    // Called on the GUI thread once per input report, with the bytes behind the
    // report ID (offset 0 is the message code), zero-padded to the input
    // report length.
    using DataHandler = std::function<void(QByteArrayView message)>;

    virtual ~HidDevice() = default;

    virtual const HidDeviceInfo &info() const = 0;
    QString productName() const { return info().product; }
    std::uint16_t vendorId() const { return info().vendorId; }
    std::uint16_t productId() const { return info().productId; }

    // True when the device could be opened for reading and writing; false when
    // it is open for queries only.
    virtual bool hasReadWriteAccess() const = 0;

    // The output report length in bytes, report ID included. May throw
    // std::runtime_error when the device cannot tell.
    virtual int outputReportLength() const = 0;

    // Called on the GUI thread once a write has returned: ok, or why it
    // failed ("Input/output error").
    using WriteDone = std::function<void(bool ok, const QString &error)>;

    // Queues one output report (report ID first) and returns at once. Reports
    // go out one at a time in the order given, and a slow write holds up
    // neither the caller nor the reading thread. `done` (may be empty) is
    // called later, never from inside write(); it is dropped when the device
    // is released first.
    virtual void write(std::vector<std::uint8_t> report, WriteDone done) = 0;

    // With a handler: starts the reading thread when the device is readable and
    // none runs yet. Without (an empty function): stops the reading thread and
    // waits until it has ended; a report read but not yet handled is dropped.
    virtual void setDataHandler(DataHandler handler) = 0;

    // Runs on the reading thread for every report, before any hand-off to
    // the GUI thread; a report it takes (true) is not handed off. Set it
    // before the data handler; it takes effect when the reading thread
    // starts. Without a window nothing needs the GUI thread for each report.
    // False: the device hands every report to the GUI thread.
    using ReadingThreadFilter = std::function<bool(QByteArrayView message)>;
    virtual bool setReadingThreadFilter(ReadingThreadFilter) { return false; }
};

} // namespace norvik
