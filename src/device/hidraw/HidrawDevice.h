#pragma once

#include "device/HidDevice.h"
#include "device/ReportReader.h"
#include "device/ReportWriter.h"
#include "device/hidraw/ReportDescriptor.h"

#include <functional>
#include <memory>
#include <optional>

struct hid_device_;

namespace norvik {

// A claimed device on hidraw, through hidapi. Without read/write access (the
// open failed) it is a query-only object: it still tells its name, IDs and
// report lengths, but neither reads nor writes.
//
// Open and close happen on the GUI thread; so do write() and setDataHandler().
// Output reports are written by a thread of their own through a second file
// of the node, opened for writing only: a write the counter is slow to take
// stalls neither the window nor the reading thread, and hidapi's one error
// string per device (0.13 replaces it in every call) is touched by the
// reading thread alone.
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
    void write(std::vector<std::uint8_t> report, WriteDone done) override;
    void setDataHandler(DataHandler handler) override;
    bool setReadingThreadFilter(ReadingThreadFilter filter) override
    {
        m_filter = std::move(filter);
        if (m_reader)
            m_reader->setFilter(m_filter);
        return true;
    }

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

    // The write-only file of the node: opened at the first write (on the GUI
    // thread, before the writing thread starts), closed by whichever of the
    // device and a writing thread left in a slow write lets go last.
    struct WriteFile;
    std::shared_ptr<WriteFile> m_writeFile;
    bool m_writeOpenTried = false;

    std::unique_ptr<ReportReader> m_reader;
    ReadingThreadFilter m_filter;
    std::unique_ptr<ReportWriter> m_writer;
};

} // namespace norvik
