/*
 * Wakes a WSAPoll from another thread through a UDP socket connected to its own loopback address:
 * signal() sends it one byte, which keeps it readable until drain() takes it.
 */
#include "mqtt/SocketWait.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace norvik {

namespace {
// Winsock must be started before the first socket; the MQTT library starts
// it too, and the counts add up.
struct Winsock
{
    Winsock()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() { WSACleanup(); }
};
} // namespace

WakeSignal::WakeSignal()
{
    // Made once, by the first WakeSignal, and kept until the program ends.
    static Winsock winsock;
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    u_long nonBlocking = 1;
    // Port 0 lets bind choose a free port; getsockname reads it back into address, so connect can
    // aim the socket at itself. A failure at any step leaves m_socket at -1, and signal() and
    // drain() then do nothing.
    if (::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        ::closesocket(s);
        return;
    }
    m_socket = std::intptr_t(s);
}

WakeSignal::~WakeSignal()
{
    if (m_socket >= 0)
        ::closesocket(SOCKET(m_socket));
}

void WakeSignal::signal()
{
    if (m_socket >= 0) {
        const char one = 1;
        ::send(SOCKET(m_socket), &one, 1, 0);
    }
}

void WakeSignal::drain()
{
    if (m_socket < 0)
        return;
    char bytes[64];
    // Each signal is a datagram of its own: after three, three calls take a byte each and the
    // fourth fails, non-blocking, which ends the loop.
    while (::recv(SOCKET(m_socket), bytes, sizeof bytes, 0) > 0) {}
}

bool SocketHasPeer(std::intptr_t socket)
{
    sockaddr_storage peer{};
    int length = sizeof peer;
    return ::getpeername(SOCKET(socket), reinterpret_cast<sockaddr *>(&peer), &length) == 0;
}

int WaitForSockets(WaitItem *items, int count, int timeoutMs)
{
    WSAPOLLFD fds[8];
    if (count > 8)
        count = 8;
    for (int i = 0; i < count; ++i) {
        fds[i].fd = SOCKET(items[i].socket);
        fds[i].events = short((items[i].read ? POLLRDNORM : 0) | (items[i].write ? POLLWRNORM : 0));
        fds[i].revents = 0;
    }
    const int ready = ::WSAPoll(fds, ULONG(count), timeoutMs);
    // Runs after a time-out or an error too, to clear both flags.
    for (int i = 0; i < count; ++i) {
        items[i].readable = ready > 0 && (fds[i].revents & (POLLRDNORM | POLLERR | POLLHUP));
        items[i].writable = ready > 0 && (fds[i].revents & POLLWRNORM);
    }
    return ready;
}

} // namespace norvik
