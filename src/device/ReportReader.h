#pragma once

#include "device/HidDevice.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace norvik {

// The reading thread of one attached device. It reads whole input reports,
// hands each to the GUI thread and waits until the handler has returned before
// it reads the next one, so reports are handled one at a time, in order.
//
// stop() never deadlocks against that wait: it raises the stop flag, wakes the
// thread and joins it. A report already read but not yet handled is dropped.
class ReportReader
{
public:
    // Reads one input report, report ID first, into buf (cleared by the caller).
    // Returns the bytes read, 0 when nothing came within the timeout, or -1 when
    // the device is gone (the thread then ends).
    using ReadFn = std::function<int(std::uint8_t *buf, std::size_t length, int timeoutMs)>;

    // inputReportLength counts the report ID byte; the handler gets the bytes
    // behind it, zero-padded to that length.
    ReportReader(ReadFn read, std::size_t inputReportLength);
    ~ReportReader();

    ReportReader(const ReportReader &) = delete;
    ReportReader &operator=(const ReportReader &) = delete;

    // Runs on the GUI thread when the thread has ended on a read error (the
    // device is gone), unless stop() came first.
    using ErrorHandler = std::function<void()>;

    // GUI thread only. Starts the thread when none runs.
    void start(HidDevice::DataHandler handler, ErrorHandler onReadError = {});
    // Any time, GUI thread: `filter` runs on the reading thread for each
    // report before any hand-off; what it takes is not handed to the GUI
    // thread. Returns once a call of the former filter has ended.
    void setFilter(HidDevice::ReadingThreadFilter filter);
    // GUI thread only. Stops and joins the thread; safe to call from inside the
    // handler and when nothing runs.
    void stop();
    bool running() const { return m_thread.joinable(); }

    // How long one read waits before the stop flag is looked at again.
    static constexpr int ReadTimeoutMs = 20;
    // The thread's name as ps, top and the debugger show it (15 characters at most).
    static constexpr const char *ThreadName = "norvik-reader";

private:
    struct Shared;
    void run(std::shared_ptr<Shared> shared);

    ReadFn m_read;
    std::size_t m_inputLength;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<struct FilterSlot> m_filter;
    std::unique_ptr<QObject> m_context; // lives on the GUI thread; deliveries die with it
    std::thread m_thread;
};

} // namespace norvik
