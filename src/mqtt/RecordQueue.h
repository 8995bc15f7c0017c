#pragma once

#include "recording/Record.h"

#include <QtGlobal>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace norvik {

// The records on their way to the broker, oldest first, bounded. The recorder
// pushes from its thread; the publisher takes batches, and a batch leaves the
// queue only when the broker has acknowledged it. A batch handed over but not
// yet acknowledged stays at the front ("in flight"): the client library sends
// it again after a reconnect. When the queue is full the oldest record not in
// flight is dropped and counted.
class RecordQueue
{
public:
    explicit RecordQueue(std::size_t capacity);

    // Any thread. Gives the number of records waiting to be taken.
    std::size_t push(const Record &record);

    // The publisher's thread. Marks up to `max` of the oldest records that are
    // not in flight as in flight and gives copies of them.
    std::vector<Record> takeBatch(std::size_t max);
    // The batch last taken went out as message `mid`.
    void sent(int mid);
    // The batch last taken could not be handed over: it waits again at the
    // head of the records not in flight.
    void unsend();
    // The batch last taken can never be delivered (one record larger than
    // the broker takes): its records leave the queue, counted as refused.
    void refuseTaken();
    // The records in message `mid`, when it is a batch in flight; else 0.
    std::size_t batchOf(int mid) const;
    // The client that had the batches in flight is gone (a new connection has
    // a new one): every record in flight waits again, oldest first.
    void requeue();
    // The broker acknowledged message `mid`: it took the records, or (when
    // `accepted` is false) it refused them, as for a topic its access list
    // denies for good. Either way they leave the queue; refused ones are
    // counted apart, never as delivered. (A refusal that a later attempt may
    // get past is no acknowledgement: the publisher requeues.) Gives false when `mid` is no batch of records
    // (another topic's message).
    bool acknowledge(int mid, bool accepted = true);

    std::size_t capacity() const { return m_capacity; }
    std::size_t size() const;
    std::size_t waiting() const; // not in flight
    std::size_t inFlight() const; // records in batches handed over
    std::size_t batchesInFlight() const;
    quint64 pushed() const; // records pushed since the start
    quint64 dropped() const;
    quint64 acknowledged() const; // records the broker took since the start
    quint64 refused() const; // records the broker acknowledged with a refusal

private:
    struct Batch
    {
        int mid = -1;
        std::size_t count = 0;
        bool acked = false;
        bool accepted = true;
    };

    mutable std::mutex m_mutex;
    std::size_t m_capacity;
    std::deque<Record> m_records;
    std::deque<Batch> m_batches;
    std::size_t m_inFlight = 0;
    quint64 m_pushed = 0;
    quint64 m_dropped = 0;
    quint64 m_acknowledged = 0;
    quint64 m_refused = 0;
};

} // namespace norvik
