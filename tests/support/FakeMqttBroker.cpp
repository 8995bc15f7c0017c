/*
 * Plays a small MQTT server over loopback sockets, with one poll loop on its own thread. run()
 * sends the answers that are due, accepts connections and hands readable clients to take(), which
 * cuts the byte stream into packets for packet() to record and answer. PUBACKs go through m_due,
 * so a later pass sends them; other answers leave at once. Clients, due answers and the in-flight
 * count belong to that thread, while m_mutex guards what the test's thread reads: messages, levels
 * and the peak.
 */
#include "support/FakeMqttBroker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace norvik::test {

namespace {
// Seven bits per byte, lowest group first, with the high bit set while more follow: 321 gives 0xC1
// 0x02. The do-while makes 0 come out as one zero byte, which the format needs.
QByteArray remainingLength(int n)
{
    QByteArray out;
    do {
        char b = char(n % 128);
        n /= 128;
        if (n > 0)
            b = char(b | 0x80);
        out += b;
    } while (n > 0);
    return out;
}
// High byte first, as MQTT sends its integers: 300 gives 0x01 0x2C.
QByteArray u16(int v)
{
    return QByteArray(1, char((v >> 8) & 0xff)) + char(v & 0xff);
}
void send(int fd, const QByteArray &bytes)
{
    if (fd >= 0) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and end the test process.
        [[maybe_unused]] const auto n = ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    }
}
} // namespace

FakeMqttBroker::FakeMqttBroker(const Setup &setup)
    : m_setup(setup)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays 0, so the kernel picks a free one and getsockname() reads it back.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return;
    m_port = ntohs(a.sin_port);
    // Started last, when m_port is final, so port() and url() need no lock. After a failed setup
    // there is no thread and the port stays 0.
    m_thread = std::thread([this] { run(); });
}

FakeMqttBroker::~FakeMqttBroker()
{
    // The thread must have ended before m_clients is touched here. It sees the flag within about
    // 50 ms, the longest poll in run().
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    for (Client &c : m_clients)
        close(c);
    if (m_listener >= 0)
        ::close(m_listener);
}

QString FakeMqttBroker::url() const
{
    return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port);
}

QList<FakeMqttBroker::Message> FakeMqttBroker::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

QList<int> FakeMqttBroker::levels() const
{
    std::lock_guard lock(m_mutex);
    return m_levels;
}

int FakeMqttBroker::mostInFlight() const
{
    std::lock_guard lock(m_mutex);
    return m_mostInFlight;
}

// Only marks the client with fd -1 and leaves it in m_clients, because callers are still iterating
// over that vector; run() erases it at the end of the pass.
void FakeMqttBroker::close(Client &c)
{
    if (c.fd < 0)
        return;
    ::shutdown(c.fd, SHUT_RDWR);
    ::close(c.fd);
    c.fd = -1;
}

void FakeMqttBroker::run()
{
    while (!m_stop) {
        // Answers that are due.
        const auto now = Clock::now();
        for (auto it = m_due.begin(); it != m_due.end();) {
            if (it->at > now) {
                ++it;
                continue;
            }
            // Counted down even when the client has gone, or its unanswered messages would stay in
            // flight for good.
            --m_inFlight;
            const bool open =
                std::any_of(m_clients.begin(), m_clients.end(), [&](const Client &c) { return c.fd == it->fd; });
            if (open)
                send(it->fd, it->bytes);
            it = m_due.erase(it);
        }
        std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
        for (const Client &c : m_clients)
            if (c.fd >= 0)
                fds.push_back({c.fd, POLLIN, 0});
        // Sleeps until the next answer is due, at most 50 ms: one due in 20 ms gives 20. An
        // overdue one is clamped to 0, since a negative timeout would make poll() wait without
        // end.
        int wait = 50;
        for (const Due &d : m_due)
            wait = std::min<int>(
                wait,
                int(std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(d.at - now).count())));
        if (::poll(fds.data(), fds.size(), wait) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            for (;;) {
                const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    break;
                m_clients.push_back({fd, {}, 0});
            }
        }
        // Slot 0 is the listener. Clients accepted above are not in fds yet and are polled in the
        // next pass.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            for (Client &c : m_clients)
                if (c.fd == fds[i].fd)
                    take(c);
        }
        m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(), [](const Client &c) { return c.fd < 0; }),
                        m_clients.end());
    }
}

// Reads until the socket would block, then handles the complete packets; a partial one stays in
// the buffer for the next call.
void FakeMqttBroker::take(Client &c)
{
    char chunk[65536];
    for (;;) {
        const auto got = ::recv(c.fd, chunk, sizeof chunk, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            close(c);
            break;
        }
        if (got < 0)
            break;
        c.buffer.append(chunk, got);
    }
    for (;;) {
        if (c.buffer.size() < 2)
            return;
        int length = 0;
        int multiplier = 1;
        int i = 1;
        // Decodes the length and leaves i on its last byte: 0xC1 0x02 gives 65 + 2 * 128 = 321
        // with i = 2, so the body starts at 3.
        for (; i < c.buffer.size() && i < 5; ++i) {
            length += (quint8(c.buffer[i]) & 0x7f) * multiplier;
            multiplier *= 128;
            if (!(quint8(c.buffer[i]) & 0x80))
                break;
        }
        if (i >= c.buffer.size() || c.buffer.size() < i + 1 + length)
            return;
        const quint8 type = quint8(c.buffer[0]);
        const QByteArray body = c.buffer.mid(i + 1, length);
        c.buffer.remove(0, i + 1 + length);
        packet(c, type, body);
        // The packet may have closed the client, as DISCONNECT does; what lies behind it is
        // dropped.
        if (c.fd < 0)
            return;
    }
}

void FakeMqttBroker::packet(Client &c, quint8 type, const QByteArray &body)
{
    switch (type >> 4) {
    case 1: { // CONNECT: "\0\4MQTT", the level
        c.level = body.size() > 6 ? quint8(body[6]) : 0;
        {
            // Recorded before the only311 check, so levels() also shows the refused attempts.
            std::lock_guard lock(m_mutex);
            m_levels << c.level;
        }
        if (m_setup.only311 && c.level == 5) {
            close(c);
            return;
        }
        QByteArray connack;
        if (c.level == 5) {
            QByteArray props;
            if (m_setup.receiveMaximum > 0)
                props += char(0x21) + u16(m_setup.receiveMaximum);
            if (m_setup.maximumPacketSize > 0) {
                const quint32 v = m_setup.maximumPacketSize;
                props += char(0x27);
                props += char(v >> 24);
                props += char((v >> 16) & 0xff);
                props += char((v >> 8) & 0xff);
                props += char(v & 0xff);
            }
            // Two zero bytes (flags, reason code), then the property length, which is present even
            // without properties: 20 03 00 00 00.
            const QByteArray rest = QByteArray(2, '\0') + remainingLength(int(props.size())) + props;
            connack = char(0x20) + remainingLength(int(rest.size())) + rest;
        } else {
            // The explicit size keeps the zero bytes, at which a plain C string would end.
            connack = QByteArray("\x20\x02\x00\x00", 4);
        }
        send(c.fd, connack);
        if (m_setup.closeAfterConnack)
            close(c);
        return;
    }
    case 3: { // PUBLISH
        // QoS sits in bits 1 and 2 of the first byte: 0x32 gives 1. Only above QoS 0 does a packet
        // id follow the topic.
        const int qos = (type >> 1) & 3;
        const int topicLength = (quint8(body[0]) << 8) | quint8(body[1]);
        int at = 2;
        Message m;
        m.topic = body.mid(at, topicLength);
        m.qos = qos;
        at += topicLength;
        int mid = 0;
        if (qos > 0) {
            mid = (quint8(body[at]) << 8) | quint8(body[at + 1]);
            at += 2;
        }
        // MQTT 5 puts a property block before the payload; its length is encoded like the
        // packet's, and the block is skipped unread.
        if (c.level == 5) {
            int propsLength = 0;
            int multiplier = 1;
            while (at < body.size()) {
                const quint8 b = quint8(body[at++]);
                propsLength += (b & 0x7f) * multiplier;
                multiplier *= 128;
                if (!(b & 0x80))
                    break;
            }
            at += propsLength;
        }
        m.payload = body.mid(at);
        int reason = 0;
        if (m.topic.endsWith("/records")) {
            if (m_setup.recordsReason)
                reason = m_setup.recordsReason(m_recordsSeen);
            ++m_recordsSeen;
        }
        // Refused messages count too, as they also wait for a PUBACK. With a negative delay
        // nothing counts down again, so the peak becomes the total.
        if (qos > 0)
            ++m_inFlight;
        {
            std::lock_guard lock(m_mutex);
            // What the broker refused it does not keep.
            if (reason < 0x80)
                m_messages << m;
            m_mostInFlight = std::max(m_mostInFlight, m_inFlight);
        }
        if (qos == 0 || m_setup.pubackDelayMs < 0)
            return;
        // A reason needs the longer MQTT 5 form: id 7 with reason 0x97 gives 40 04 00 07 97 00.
        // MQTT 3.1.1 has no field for it, so there the client gets a plain PUBACK.
        const QByteArray puback = c.level == 5 && reason != 0
            ? QByteArray("\x40\x04", 2) + u16(mid) + char(reason) + char(0)
            : QByteArray("\x40\x02", 2) + u16(mid);
        m_due.push_back({Clock::now() + std::chrono::milliseconds(m_setup.pubackDelayMs), c.fd, puback});
        return;
    }
    case 8: { // SUBSCRIBE: one granted QoS 1 is enough here
        const int mid = (quint8(body[0]) << 8) | quint8(body[1]);
        // MQTT 5 has an empty property block between the id and the granted QoS.
        QByteArray suback = u16(mid) + (c.level == 5 ? QByteArray(1, '\0') : QByteArray()) + char(1);
        send(c.fd, char(0x90) + remainingLength(int(suback.size())) + suback);
        return;
    }
    case 12: // PINGREQ
        send(c.fd, QByteArray("\xd0\x00", 2));
        return;
    case 14: // DISCONNECT
        close(c);
        return;
    default:
        return;
    }
}

} // namespace norvik::test
