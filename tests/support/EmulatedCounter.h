#pragma once

#include "device/sim/SimCounter.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace norvik::test {

// A HID device as the kernel shows it, emulated with umockdev inside the test
// process: its USB device with the product string, the HID device with its
// binary report_descriptor, the hidraw device and its node /dev/hidrawN, whose
// open, ioctl, read and write calls are answered here. The program's own
// hidraw code (hidapi, libudev, the sysfs descriptor reader, the reading
// thread on a real file descriptor) runs unmodified against it.
//
// A counter answers every command as the real one does (the simulated counter
// behind it keeps the parameters and paces the measurement stream); another
// device stays silent. Every output report is recorded as the node took it.
//
// Needs libumockdev-preload.so.0 in LD_PRELOAD (available() tells). All
// devices of the process share one testbed, so several instances are several
// devices on one machine: a second counter, a keyboard beside it.
//
// Like the kernel, a device takes the lowest free hidraw number, so a counter
// replugged alone comes back on the same node; its sysfs names are new each
// time. Emulation limit: umockdev's node reports itself readable at once and
// its read waits for the answer, so an idle read is answered with EAGAIN after
// IdleReadMs, which is what hid_read_timeout makes of a poll timeout.
class EmulatedCounter
{
public:
    struct Setup
    {
        QString product = QStringLiteral("NORVI-K"); // empty: no product string at all
        std::uint16_t vendorId = 0x1234;
        std::uint16_t productId = 0x00AB;
        QByteArray descriptor = counterDescriptor();
        bool counter = true; // false: another HID device, silent
        QString serial; // the USB serial number (HID_UNIQ); empty: none
        // The USB device's sysfs name, its port path ("1-1.2"); empty: a new
        // one per plug ("1-0007"). Unique among the plugged devices.
        QString port;
    };

    // A vendor-defined descriptor: input and output reports of these sizes
    // (bytes behind the ID), with report ID 1, or without report IDs.
    static QByteArray counterDescriptor(int inputBytes = 64, int outputBytes = 64, bool reportIds = true);
    // A boot keyboard (no report IDs, 8-byte input, 1-byte LED output).
    static Setup keyboard();

    // True when the process runs under the umockdev preload.
    static bool available();

    static constexpr int IdleReadMs = 10;

    // Plugs the device in at once unless told otherwise.
    EmulatedCounter(); // a counter
    explicit EmulatedCounter(Setup setup, bool plugNow = true);
    ~EmulatedCounter();

    EmulatedCounter(const EmulatedCounter &) = delete;
    EmulatedCounter &operator=(const EmulatedCounter &) = delete;

    // Plugs in the kernel's order: the node first (with its handler), then the
    // sysfs devices and the "add" uevent. withNode false leaves a device half
    // set up: listed, but without its node until completeNode().
    void plug(bool withNode = true);
    void completeNode();
    // Unplugs: reads pending on the node fail with ENODEV, the "remove" uevent
    // goes out, the sysfs devices and then the node go away. Every later call
    // on a file opened before fails with ENODEV.
    void unplug();
    bool plugged() const;

    // The USB port path of the last plug().
    QString port() const;

    // "/dev/hidrawN" while plugged.
    QString node() const;
    // Where the test process finds the node's file ($UMOCKDEV_DIR/dev/...).
    QString nodeFile() const;

    // A denied node refuses opens with EACCES, as for a user without the udev
    // rule; the calling thread (the GUI thread, which opens devices) gives up
    // root's override of file permissions until access is granted again.
    void setPermitted(bool permitted);

    // A broken node: present and opening, but every read fails with EIO at once.
    void setFailingReads(bool fail);

    // --- writes that misbehave -------------------------------------------
    // How a write to the node fails: as the kernel fails it (the errno), or
    // short, taking half of the report. A failed report never reaches the
    // counter.
    enum class WriteFault
    {
        None,
        Eio,
        Epipe,
        Enodev,
        ShortWrite
    };
    // Every write the node takes returns only after this long (a counter
    // slow to accept; the kernel waits up to 5 s); other calls on the node,
    // reads included, go on meanwhile. The counter takes the report when
    // the write returns. An unplug fails a pending write with ENODEV.
    void setWriteDelay(int ms);
    void setWriteFault(WriteFault fault);
    // Writes the node holds now under the write delay: taken from the
    // writer, not yet answered (what a test waits for before it acts while
    // a write is pending).
    int pendingWrites() const;

    // The simulated counter that answers behind the node (streams 100 reports
    // per second from the start; tune or stop it through this).
    SimCounter &counter() { return *m_counter; }

    // Every output report the node took since the last plug(), as written,
    // from all opens (still there after an unplug).
    std::vector<QByteArray> writtenReports() const;
    void clearWrittenReports();
    int writes(std::uint8_t code) const; // reports whose message code (byte 1) is this
    // Opens of the node since plug(), refused ones included (the preload
    // reaches the node before it finds the permission missing).
    int opens() const;
    // Input reports delivered through the node since plug().
    quint64 reportsDelivered() const;

    struct State;

private:
    Setup m_setup;
    std::shared_ptr<SimCounter> m_counter;
    std::shared_ptr<State> m_state; // the device of the last plug()
    bool m_denied = false;
    bool m_failReads = false;
    int m_writeDelayMs = 0;
    WriteFault m_writeFault = WriteFault::None;
};

} // namespace norvik::test
