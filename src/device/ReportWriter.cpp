/*
 * Takes reports from the GUI thread, writes them in order and queues each outcome back to that
 * thread. In threaded mode submit() fills a queue that run() empties, both under the mutex of the
 * shared state. stop() marks that state as finished and replaces it, so a later submit() begins
 * with a new thread and an empty queue.
 */
#include "device/ReportWriter.h"

#include <QMetaObject>
#include <QObject>
#include <pthread.h>

namespace norvik {

struct ReportWriter::Shared
{
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    bool busy = false; // a write is under way
    bool stop = false;
};

ReportWriter::ReportWriter(WriteFn write, bool threaded)
    : m_write(std::move(write))
    , m_threaded(threaded)
    , m_shared(std::make_shared<Shared>())
{}

ReportWriter::~ReportWriter()
{
    stop();
}

namespace {
void post(QObject *context, ReportWriter::DoneFn done, bool ok, const QString &error)
{
    if (!done)
        return;
    QMetaObject::invokeMethod(
        context, [done = std::move(done), ok, error] { done(ok, error); }, Qt::QueuedConnection);
}
} // namespace

void ReportWriter::submit(std::vector<std::uint8_t> report, DoneFn done)
{
    // stop() drops the context, so the first report after it needs a new one.
    if (!m_context)
        m_context = std::make_unique<QObject>();
    if (!m_threaded) {
        QString error;
        const bool ok = m_write(report.data(), report.size(), &error);
        post(m_context.get(), std::move(done), ok, error);
        return;
    }
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->queue.push_back(Job{std::move(report), std::move(done)});
    }
    m_shared->wake.notify_all();
    // The loop gets its own copies of the state and the write function because it may outlive this
    // object.
    if (!m_thread.joinable())
        m_thread = std::thread(&ReportWriter::run, m_shared, m_write, m_context.get());
}

void ReportWriter::run(std::shared_ptr<Shared> shared, WriteFn write, QObject *context)
{
    pthread_setname_np(pthread_self(), ThreadName);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stop || !shared->queue.empty(); });
            if (shared->stop)
                return;
            job = std::move(shared->queue.front());
            shared->queue.pop_front();
            shared->busy = true;
        }
        QString error;
        // Written without the lock, so submit(), pending() and stop() need not wait for the
        // device.
        const bool ok = write(job.report.data(), job.report.size(), &error);
        {
            std::lock_guard lock(shared->mutex);
            shared->busy = false;
            // Posted under the lock: stop() cannot drop the context in between.
            if (!shared->stop)
                post(context, std::move(job.done), ok, error);
        }
    }
}

void ReportWriter::stop()
{
    if (m_thread.joinable()) {
        bool busy = false;
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->stop = true;
            m_shared->queue.clear();
            // Read under the same lock that sets stop: if false here, no further write can begin
            // and the join is short.
            busy = m_shared->busy;
        }
        m_shared->wake.notify_all();
        // A thread that is not writing ends at once; one in a write ends when
        // the write returns, without telling anyone.
        if (busy)
            m_thread.detach();
        else
            m_thread.join();
        // A detached thread keeps the old state, whose stop flag stays set.
        m_shared = std::make_shared<Shared>();
    }
    // Outcomes still queued for the event loop are dropped with their context.
    m_context.reset();
}

std::size_t ReportWriter::pending() const
{
    std::lock_guard lock(m_shared->mutex);
    // Two queued reports and one being written count as 3.
    return m_shared->queue.size() + (m_shared->busy ? 1 : 0);
}

} // namespace norvik
