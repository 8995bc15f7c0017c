#pragma once

#include <QString>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

namespace norvik {

// The writing side of one claimed device. Output reports go out one at a
// time, in the order they were given, on a thread of their own: a counter
// that takes seconds to accept a write (the kernel waits up to 5 s for a USB
// write) holds up neither the window nor the reading thread, which keeps
// draining the kernel's 64-report queue meanwhile. The outcome of every write
// is told on the GUI thread.
//
// stop() drops what is queued and outcomes not yet told, and never waits for
// a write under way: releasing a device (a device change, the window closing)
// must not freeze the window for the seconds such a write may take. That
// thread is left to end by itself once its write returns (the kernel fails it
// at an unplug and gives up after 5 s), so a WriteFn must own what it uses.
class ReportWriter
{
public:
    // Writes one whole report on the writing thread. False with the reason
    // ("Input/output error", "short write: 12 of 65 bytes") when it failed.
    using WriteFn = std::function<bool(const std::uint8_t *data, std::size_t length, QString *error)>;
    // Runs on the GUI thread once the write has returned.
    using DoneFn = std::function<void(bool ok, const QString &error)>;

    // `threaded` false: each report is written at once by submit(), on the
    // calling thread (a device whose writes cannot block); outcomes are still
    // told later, from the event loop, as on a thread.
    explicit ReportWriter(WriteFn write, bool threaded = true);
    ~ReportWriter();

    ReportWriter(const ReportWriter &) = delete;
    ReportWriter &operator=(const ReportWriter &) = delete;

    // GUI thread only. Queues one report and returns at once; the thread
    // starts with the first report.
    void submit(std::vector<std::uint8_t> report, DoneFn done);
    // GUI thread only. Joins an idle thread; leaves a busy one to end by
    // itself. Safe when nothing runs; the writer can be used again.
    void stop();

    // Reports handed over and not yet written (for tests).
    std::size_t pending() const;

    // The thread's name as ps, top and the debugger show it.
    static constexpr const char *ThreadName = "norvik-writer";

private:
    struct Job
    {
        std::vector<std::uint8_t> report;
        DoneFn done;
    };
    struct Shared;
    static void run(std::shared_ptr<Shared> shared, WriteFn write, QObject *context);

    WriteFn m_write;
    bool m_threaded;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QObject> m_context; // lives on the GUI thread; deliveries die with it
    std::thread m_thread;
};

} // namespace norvik
