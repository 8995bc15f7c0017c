#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace norvik::test {

// A few lines of an MQTT server on 127.0.0.1, on a thread of its own (the
// recorder's end blocks the test's thread while it waits for the broker),
// for what Debian's mosquitto cannot be made to do: acknowledge late or
// never, answer with a quota's reason code, close each connection right
// after accepting it, speak MQTT 3.1.1 only and close on an MQTT 5 CONNECT
// without a word. It keeps what it was sent.
class FakeMqttBroker
{
public:
    struct Setup
    {
        int receiveMaximum = 0; // in the CONNACK when above 0
        quint32 maximumPacketSize = 0; // in the CONNACK when above 0
        int pubackDelayMs = 0; // below 0: never acknowledged
        bool closeAfterConnack = false;
        bool only311 = false; // closes an MQTT 5 CONNECT without an answer
        // The reason code of the PUBACK for the n-th message (from 0) on a
        // topic ending in "/records"; 0 by default. Called on the broker's
        // thread.
        std::function<int(int n)> recordsReason;
    };
    struct Message
    {
        QByteArray topic;
        QByteArray payload;
        int qos = 0;
    };

    explicit FakeMqttBroker(const Setup &setup);
    ~FakeMqttBroker();
    FakeMqttBroker(const FakeMqttBroker &) = delete;
    FakeMqttBroker &operator=(const FakeMqttBroker &) = delete;

    int port() const { return m_port; }
    QString url() const;
    QList<Message> messages() const;
    QList<int> levels() const; // protocol levels of each CONNECT
    // The most QoS 1 messages that were unacknowledged at once.
    int mostInFlight() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Client
    {
        int fd = -1;
        QByteArray buffer;
        int level = 0;
    };
    struct Due
    {
        Clock::time_point at;
        int fd;
        QByteArray bytes;
    };
    void run();
    void take(Client &c);
    void packet(Client &c, quint8 type, const QByteArray &body);
    void close(Client &c);

    const Setup m_setup;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<Client> m_clients; // the thread's own
    std::vector<Due> m_due; // the thread's own
    int m_recordsSeen = 0;
    int m_inFlight = 0;

    mutable std::mutex m_mutex;
    QList<Message> m_messages;
    QList<int> m_levels;
    int m_mostInFlight = 0;
};

} // namespace norvik::test
