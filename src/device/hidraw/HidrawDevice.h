#pragma once

#include "device/HidDevice.h"
#include "device/ReportReader.h"
#include "device/hidraw/ReportDescriptor.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct hid_device_;

namespace norvik {

// A claimed device on hidraw, through hidapi. Without read/write access (the
// open failed) it is a query-only object: it still tells its name, IDs and
// report lengths, but neither reads nor writes.
//
// Open and close happen on the GUI thread; so do write() and setDataHandler().
// The reading thread and write() never run hidapi calls on the device at the
// same time: hidapi 0.13 keeps one error string per device and both calls
// replace it.
class HidrawDevice : public HidDevice
{
public:
    // Takes ownership of handle (nullptr for a query-only object). onRelease
    // runs once at destruction, after the device is closed. onLost runs on the
    // GUI thread when the reading thread ended because the node failed (the
    // device is gone, though its path may already be back).
    HidrawDevice(HidDeviceInfo info, hid_device_ *handle, std::function<void()> onRelease = {},
                 std::function<void()> onLost = {});
    ~HidrawDevice() override;

    HidrawDevice(const HidrawDevice &) = delete;
    HidrawDevice &operator=(const HidrawDevice &) = delete;

    const HidDeviceInfo &info() const override { return m_info; }
    bool hasReadWriteAccess() const override { return m_handle != nullptr; }
    int outputReportLength() const override;
    bool write(const std::uint8_t *data, std::size_t length) override;
    void setDataHandler(DataHandler handler) override;

    // Where the kernel shows the report descriptor of a hidraw node
    // ("/dev/hidraw3" -> "/sys/class/hidraw/hidraw3/device/report_descriptor").
    static QString descriptorFilePath(const QString &devicePath);
    // Reads and parses a report descriptor file; nothing when it cannot be read.
    static std::optional<ReportDescriptor> readDescriptor(const QString &filePath);

private:
    const ReportDescriptor &descriptor() const; // throws std::runtime_error
    int read(std::uint8_t *buf, std::size_t length, int timeoutMs, bool numbered);

    HidDeviceInfo m_info;
    hid_device_ *m_handle = nullptr;
    std::function<void()> m_onRelease;
    std::function<void()> m_onLost;
    mutable std::optional<ReportDescriptor> m_descriptor;

    // Turn-taking between the reader and write(): a waiting writer goes
    // before the reader's next read, so a flat-out stream cannot starve it.
    std::mutex m_ioMutex;
    std::condition_variable m_ioFree;
    bool m_ioBusy = false;
    int m_writersWaiting = 0;

    std::unique_ptr<ReportReader> m_reader;
};

} // namespace norvik
