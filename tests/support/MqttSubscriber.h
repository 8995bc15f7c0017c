#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>

struct mosquitto;
struct mosquitto_message;

namespace norvik::test {

// A subscriber of the test's own on a loopback broker (libmosquitto, its own
// network thread): collects every message of its topics, retained ones
// included, in the order they came.
class MqttSubscriber
{
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };

    MqttSubscriber(int port, const QStringList &topics, const QString &user = {}, const QString &password = {});
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber &) = delete;
    MqttSubscriber &operator=(const MqttSubscriber &) = delete;

    // Connects and waits until the broker has confirmed the subscriptions.
    bool connect(int timeoutMs = 10'000);
    // Publishes from the test (QoS 1), e.g. Home Assistant's status.
    bool publish(const QString &topic, const QByteArray &payload, bool retain = false);

    QList<Message> messages() const;
    QList<Message> messages(const QString &topic) const;
    // Waits, running the Qt event loop, until `done` holds for the messages.
    bool waitFor(const std::function<bool(const QList<Message> &)> &done, int timeoutMs);
    // Waits, running the Qt event loop, until the connection has gone (the
    // broker ended); what came before it is in messages() by then.
    bool waitDisconnected(int timeoutMs);

private:
    static void onConnect(mosquitto *, void *self, int rc);
    static void onSubscribe(mosquitto *, void *self, int mid, int count, const int *granted);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onDisconnect(mosquitto *, void *self, int rc);

    int m_port;
    QStringList m_topics;
    mosquitto *m_mosq = nullptr;
    mutable std::mutex m_mutex;
    QList<Message> m_messages;
    int m_subscribed = 0;
    int m_disconnects = 0;
};

} // namespace norvik::test
