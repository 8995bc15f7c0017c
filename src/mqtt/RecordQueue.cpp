/*
 * Holds records in one sequence, oldest first: the first m_inFlight have been taken for sending,
 * the rest still wait. takeBatch() moves that boundary forward and notes a batch with mid -1. The
 * caller settles it with sent(), unsend() or refuseTaken() before taking another, since these
 * three look only at the newest batch. acknowledge() later removes records from the front, while
 * requeue() makes everything held wait again. Every method but the constructor holds m_mutex
 * throughout.
 */
#include "mqtt/RecordQueue.h"

#include <algorithm>

namespace norvik {

// A capacity of 0 becomes 1; with 0, push() would find even an empty queue full and drop every
// record.
RecordQueue::RecordQueue(std::size_t capacity)
    : m_capacity(std::max<std::size_t>(capacity, 1))
{}

std::size_t RecordQueue::push(const Record &record)
{
    std::lock_guard lock(m_mutex);
    ++m_pushed;
    if (m_records.size() >= m_capacity) {
        ++m_dropped;
        if (m_records.size() == m_inFlight) {
            // Everything held is in flight (a buffer smaller than one batch):
            // the new record is the one that cannot be kept.
            return 0;
        }
        // The oldest waiting record makes room, never one in flight, because batches are located
        // by counting from the front. With capacity 5 and 3 in flight, index 3 goes and 2 records
        // wait afterwards.
        m_records.erase(m_records.begin() + std::ptrdiff_t(m_inFlight));
    }
    m_records.push_back(record);
    return m_records.size() - m_inFlight;
}

std::vector<Record> RecordQueue::takeBatch(std::size_t max)
{
    std::lock_guard lock(m_mutex);
    const std::size_t n = std::min(max, m_records.size() - m_inFlight);
    std::vector<Record> batch;
    if (n == 0)
        return batch;
    batch.reserve(n);
    const auto first = m_records.begin() + std::ptrdiff_t(m_inFlight);
    batch.assign(first, first + std::ptrdiff_t(n));
    m_inFlight += n;
    m_batches.push_back({-1, n, false});
    return batch;
}

void RecordQueue::sent(int mid)
{
    std::lock_guard lock(m_mutex);
    if (!m_batches.empty() && m_batches.back().mid == -1)
        m_batches.back().mid = mid;
}

void RecordQueue::unsend()
{
    std::lock_guard lock(m_mutex);
    if (!m_batches.empty() && m_batches.back().mid == -1) {
        // The records never left the sequence, so moving the boundary back puts them first in line
        // again, in order.
        m_inFlight -= m_batches.back().count;
        m_batches.pop_back();
    }
}

void RecordQueue::refuseTaken()
{
    std::lock_guard lock(m_mutex);
    if (m_batches.empty() || m_batches.back().mid != -1)
        return;
    const std::size_t n = m_batches.back().count;
    m_batches.pop_back();
    // The batch last taken follows every batch in flight.
    const auto first = m_records.begin() + std::ptrdiff_t(m_inFlight - n);
    m_records.erase(first, first + std::ptrdiff_t(n));
    m_inFlight -= n;
    m_refused += n;
}

std::size_t RecordQueue::batchOf(int mid) const
{
    std::lock_guard lock(m_mutex);
    const auto it =
        std::find_if(m_batches.begin(), m_batches.end(), [mid](const Batch &b) { return b.mid == mid && !b.acked; });
    return it == m_batches.end() ? 0 : it->count;
}

void RecordQueue::requeue()
{
    std::lock_guard lock(m_mutex);
    // A batch acknowledged behind an older one that was not goes again too:
    // a duplicate, as QoS 1 allows.
    m_inFlight = 0;
    m_batches.clear();
}

bool RecordQueue::acknowledge(int mid, bool accepted)
{
    std::lock_guard lock(m_mutex);
    // Skipping acked batches makes a repeated acknowledgement return false instead of counting
    // twice.
    const auto it =
        std::find_if(m_batches.begin(), m_batches.end(), [mid](const Batch &b) { return b.mid == mid && !b.acked; });
    if (it == m_batches.end())
        return false;
    it->acked = true;
    it->accepted = accepted;
    // Records leave oldest first: a batch acknowledged before an older one
    // waits for it.
    while (!m_batches.empty() && m_batches.front().acked) {
        // With batches of 100 (mid 7) and 50 (mid 8), acknowledging 8 removes nothing;
        // acknowledging 7 then removes all 150, each batch counted by its own answer.
        const std::size_t n = m_batches.front().count;
        m_records.erase(m_records.begin(), m_records.begin() + std::ptrdiff_t(n));
        m_inFlight -= n;
        (m_batches.front().accepted ? m_acknowledged : m_refused) += n;
        m_batches.pop_front();
    }
    return true;
}

std::size_t RecordQueue::size() const
{
    std::lock_guard lock(m_mutex);
    return m_records.size();
}

std::size_t RecordQueue::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_records.size() - m_inFlight;
}

std::size_t RecordQueue::inFlight() const
{
    std::lock_guard lock(m_mutex);
    return m_inFlight;
}

std::size_t RecordQueue::batchesInFlight() const
{
    std::lock_guard lock(m_mutex);
    // Includes a batch not yet given its id, and acknowledged ones still waiting behind an older
    // batch.
    return m_batches.size();
}

quint64 RecordQueue::pushed() const
{
    std::lock_guard lock(m_mutex);
    return m_pushed;
}

quint64 RecordQueue::dropped() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

quint64 RecordQueue::acknowledged() const
{
    std::lock_guard lock(m_mutex);
    return m_acknowledged;
}

quint64 RecordQueue::refused() const
{
    std::lock_guard lock(m_mutex);
    return m_refused;
}

} // namespace norvik
