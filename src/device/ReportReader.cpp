/*
 * Runs a read loop on its own thread and passes reports to the GUI thread one by one. A report
 * first meets the filter on the reading thread; what the filter leaves is stored in the shared
 * state, and a queued call takes it to the handler. The loop then sleeps until that call clears
 * the pending flag or stop() raises the stop flag. A read error ends the loop after queuing the
 * error callback, if one is set.
 */
#include "device/ReportReader.h"

#include <QMetaObject>
#include <QObject>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <vector>

namespace norvik {

struct ReportReader::Shared
{
    std::mutex mutex;
    std::condition_variable handed;
    bool stop = false;
    bool pending = false; // a report waits on the GUI thread
    std::vector<std::uint8_t> message;
    HidDevice::DataHandler handler;
    ReportReader::ErrorHandler onReadError;
};

// The reading thread's filter: held while it runs, so a new one is set only
// between two reports.
struct FilterSlot
{
    std::mutex mutex;
    HidDevice::ReadingThreadFilter filter;
};

// The minimum of 2 leaves at least one byte behind the report ID: a length of 0 becomes 2, 65
// stays 65.
ReportReader::ReportReader(ReadFn read, std::size_t inputReportLength)
    : m_read(std::move(read))
    , m_inputLength(inputReportLength < 2 ? 2 : inputReportLength)
{}

ReportReader::~ReportReader()
{
    stop();
}

void ReportReader::setFilter(HidDevice::ReadingThreadFilter filter)
{
    if (!m_filter)
        m_filter = std::make_shared<FilterSlot>();
    std::lock_guard lock(m_filter->mutex);
    m_filter->filter = std::move(filter);
}

void ReportReader::start(HidDevice::DataHandler handler, ErrorHandler onReadError)
{
    // A thread that ended on a read error stays joinable, so stop() must come before another
    // start.
    if (m_thread.joinable())
        return;
    m_shared = std::make_shared<Shared>();
    m_shared->handler = std::move(handler);
    m_shared->onReadError = std::move(onReadError);
    if (!m_filter)
        m_filter = std::make_shared<FilterSlot>();
    m_context = std::make_unique<QObject>();
    m_thread = std::thread([this, shared = m_shared] { run(shared); });
}

void ReportReader::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stop = true;
    }
    m_shared->handed.notify_all();
    m_thread.join();
    // Deliveries still queued for this reader are dropped with their context.
    m_context.reset();
    m_shared.reset();
}

void ReportReader::run(std::shared_ptr<Shared> shared)
{
    pthread_setname_np(pthread_self(), ThreadName);
    std::vector<std::uint8_t> buf(m_inputLength);
    QObject *context = m_context.get();
    // The slot is never replaced once made, so a later setFilter() reaches the running thread
    // through this copy.
    const std::shared_ptr<FilterSlot> slot = m_filter;
    for (;;) {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->stop)
                return;
        }
        // The whole buffer is passed on whatever n is, so old bytes must go: 9 bytes read into 65
        // give 8 data bytes and 56 zeros.
        std::fill(buf.begin(), buf.end(), 0);
        const int n = m_read(buf.data(), buf.size(), ReadTimeoutMs);
        if (n < 0) {
            // Unplugged. The node may come back under the same path before
            // anyone looks at the list of devices, so say so: the device-change
            // step then releases this device.
            if (shared->onReadError) {
                QMetaObject::invokeMethod(
                    context,
                    [shared] {
                        {
                            std::lock_guard lock(shared->mutex);
                            if (shared->stop)
                                return;
                        }
                        shared->onReadError();
                    },
                    Qt::QueuedConnection);
            }
            return;
        }
        if (n == 0)
            continue;
        {
            // The filter must not call setFilter() itself, as it would wait for the lock held
            // here.
            std::lock_guard lock(slot->mutex);
            if (slot->filter && slot->filter(QByteArrayView(buf.data() + 1, qsizetype(buf.size() - 1))))
                continue;
        }
        {
            std::lock_guard lock(shared->mutex);
            if (shared->stop)
                return;
            shared->message.assign(buf.begin() + 1, buf.end());
            shared->pending = true;
        }
        QMetaObject::invokeMethod(
            context,
            [shared] {
                std::vector<std::uint8_t> message;
                {
                    std::lock_guard lock(shared->mutex);
                    if (shared->stop || !shared->pending)
                        return;
                    // Taking the bytes out lets the handler run unlocked, so it may call stop(),
                    // which needs this mutex.
                    message.swap(shared->message);
                }
                shared->handler(QByteArrayView(message.data(), qsizetype(message.size())));
                {
                    std::lock_guard lock(shared->mutex);
                    shared->pending = false;
                    shared->message.swap(message); // keep the allocation for the next report
                }
                shared->handed.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(shared->mutex);
        // The delivery may have finished already; the condition is tested before sleeping, so its
        // wake-up is not missed.
        shared->handed.wait(lock, [&] { return !shared->pending || shared->stop; });
        if (shared->stop)
            return;
    }
}

} // namespace norvik
