#pragma once

#include "device/HidDevice.h"
#include "device/ReportReader.h"
#include "device/ReportWriter.h"
#include "device/winhid/WinHidText.h"

#include <functional>
#include <memory>

namespace norvik {

// A claimed HID device on Windows. Opened for reading and writing when the
// system lets us (a keyboard or a mouse it keeps for itself does not), else
// for queries only: the name, IDs and report lengths still count.
//
// Reads run on the reading thread as overlapped reads on the device's
// handle; writes on the writing thread through a second handle of their
// own, each bounded in time as the kernel bounds them on Linux, so neither
// the window nor the reader waits for a counter slow to take a report.
class WinHidDevice : public HidDevice
{
public:
    // Opens the device at info.path. onRelease runs once at destruction;
    // onLost runs on the GUI thread when the reading thread ended because
    // the device failed.
    WinHidDevice(HidDeviceInfo info, std::function<void()> onRelease = {}, std::function<void()> onLost = {});
    ~WinHidDevice() override;

    WinHidDevice(const WinHidDevice &) = delete;
    WinHidDevice &operator=(const WinHidDevice &) = delete;

    const HidDeviceInfo &info() const override { return m_info; }
    bool hasReadWriteAccess() const override { return m_readWrite; }
    int outputReportLength() const override;
    void write(std::vector<std::uint8_t> report, WriteDone done) override;
    void setDataHandler(DataHandler handler) override;
    bool setReadingThreadFilter(ReadingThreadFilter filter) override;

    // A write the device has not taken within this time fails (the Linux
    // kernel gives up on a USB write after 5 s as well).
    static constexpr unsigned WriteTimeoutMs = 5000;

private:
    struct Reading;
    struct WriteHandle;

    HidDeviceInfo m_info;
    std::function<void()> m_onRelease;
    std::function<void()> m_onLost;
    bool m_readWrite = false;
    winhid::ReportLengths m_lengths;
    QString m_lengthsError;

    std::unique_ptr<Reading> m_reading;
    std::shared_ptr<WriteHandle> m_writeHandle;
    std::unique_ptr<ReportReader> m_reader;
    ReadingThreadFilter m_filter;
    std::unique_ptr<ReportWriter> m_writer;
};

} // namespace norvik
