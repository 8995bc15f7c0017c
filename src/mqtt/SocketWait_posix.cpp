/*
 * Wakes a poll from another thread through an eventfd, whose counter stays readable from the first
 * signal() until drain() reads it.
 */
#include "mqtt/SocketWait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norvik {

WakeSignal::WakeSignal()
    : m_socket(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{}

WakeSignal::~WakeSignal()
{
    if (m_socket >= 0)
        ::close(int(m_socket));
}

void WakeSignal::signal()
{
    if (m_socket >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(int(m_socket), &one, sizeof one);
    }
}

void WakeSignal::drain()
{
    if (m_socket >= 0) {
        // One read takes the whole count and zeroes it: after three signals, 3; with none, the
        // non-blocking read fails at once.
        std::uint64_t count = 0;
        [[maybe_unused]] const auto n = ::read(int(m_socket), &count, sizeof count);
    }
}

bool SocketHasPeer(std::intptr_t socket)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    return ::getpeername(int(socket), reinterpret_cast<sockaddr *>(&peer), &length) == 0;
}

int WaitForSockets(WaitItem *items, int count, int timeoutMs)
{
    pollfd fds[8];
    // Items past the eighth are not polled and keep their flags.
    if (count > 8)
        count = 8;
    for (int i = 0; i < count; ++i)
        fds[i] = {int(items[i].socket), short((items[i].read ? POLLIN : 0) | (items[i].write ? POLLOUT : 0)), 0};
    const int ready = ::poll(fds, nfds_t(count), timeoutMs);
    for (int i = 0; i < count; ++i) {
        // poll reports errors and hang-ups unasked, so an item can turn readable without read set.
        items[i].readable = ready > 0 && (fds[i].revents & (POLLIN | POLLERR | POLLHUP));
        items[i].writable = ready > 0 && (fds[i].revents & POLLOUT);
    }
    return ready;
}

} // namespace norvik
