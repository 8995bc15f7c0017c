#pragma once

#include <cstdint>

namespace norvik {

// A wake-up that a thread waiting on sockets also waits on: signal() from
// any thread, drain() on the waiting thread once it woke. An eventfd on
// Linux; on Windows, where only sockets can be waited on together, a
// datagram socket on the loopback that sends to itself.
class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal &) = delete;
    WakeSignal &operator=(const WakeSignal &) = delete;

    void signal();
    void drain();
    // What WaitItem::socket takes; -1 when it could not be made.
    std::intptr_t socket() const { return m_socket; }

private:
    std::intptr_t m_socket = -1;
};

// One socket to wait on, and what it became.
struct WaitItem
{
    std::intptr_t socket = -1;
    bool read = false;
    bool write = false;
    bool readable = false; // data, an end of stream or an error to read
    bool writable = false;
};

// Whether a TCP socket's connection has come (it has a peer).
bool SocketHasPeer(std::intptr_t socket);

// Waits until an item is ready or timeoutMs have passed: the number of ready
// items, 0 on the time-out, -1 on an error.
int WaitForSockets(WaitItem *items, int count, int timeoutMs);

} // namespace norvik
