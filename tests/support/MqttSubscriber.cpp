/*
 * Wraps a libmosquitto client whose network thread and the test's thread meet at m_mutex. The
 * static callbacks run on the network thread, where they store messages and count confirmed
 * subscriptions and disconnects; the test's thread polls these through connect(), messages() and
 * the two waiting methods. The constructor only sets the client up, and nothing arrives before
 * connect() has started the network thread.
 */
#include "support/MqttSubscriber.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QUuid>
#include <mosquitto.h>

namespace norvik::test {

MqttSubscriber::MqttSubscriber(int port, const QStringList &topics, const QString &user, const QString &password)
    : m_port(port)
    , m_topics(topics)
{
    mosquitto_lib_init();
    // A broker drops the older of two clients with the same id, so each subscriber gets a random
    // ending. The `this` passed below comes back to the callbacks as `self`.
    const QByteArray id = "test-sub-" + QUuid::createUuid().toByteArray(QUuid::Id128).left(12);
    m_mosq = mosquitto_new(id.constData(), true, this);
    mosquitto_connect_callback_set(m_mosq, &MqttSubscriber::onConnect);
    mosquitto_subscribe_callback_set(m_mosq, &MqttSubscriber::onSubscribe);
    mosquitto_message_callback_set(m_mosq, &MqttSubscriber::onMessage);
    mosquitto_disconnect_callback_set(m_mosq, &MqttSubscriber::onDisconnect);
    if (!user.isEmpty())
        mosquitto_username_pw_set(m_mosq, user.toUtf8().constData(), password.toUtf8().constData());
}

MqttSubscriber::~MqttSubscriber()
{
    // The network thread ends by itself once disconnected; cancelling it
    // (force) could leave one of the library's locks taken.
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
}

bool MqttSubscriber::connect(int timeoutMs)
{
    if (mosquitto_connect(m_mosq, "127.0.0.1", m_port, 60) != MOSQ_ERR_SUCCESS)
        return false;
    // The broker's answer to the connect request is read by the thread started here, which then
    // calls onConnect.
    if (mosquitto_loop_start(m_mosq) != MOSQ_ERR_SUCCESS)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        {
            std::lock_guard lock(m_mutex);
            // onConnect subscribes again after each reconnect, so the count can pass the number of
            // topics. With no topics this holds at once.
            if (m_subscribed >= m_topics.size())
                return true;
        }
        QThread::msleep(5);
    }
    return false;
}

bool MqttSubscriber::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    // The 1 is the QoS. True means that the library took the message, not that the broker has
    // acknowledged it.
    return mosquitto_publish(m_mosq, nullptr, topic.toUtf8().constData(), int(payload.size()), payload.constData(), 1,
                             retain)
        == MOSQ_ERR_SUCCESS;
}

void MqttSubscriber::onConnect(mosquitto *mosq, void *self, int rc)
{
    auto *s = static_cast<MqttSubscriber *>(self);
    if (rc != 0)
        return;
    // Subscribing here also covers reconnects: the client uses clean sessions, so the broker keeps
    // no subscriptions from the connection before.
    for (const QString &t : s->m_topics)
        mosquitto_subscribe(mosq, nullptr, t.toUtf8().constData(), 1);
}

void MqttSubscriber::onSubscribe(mosquitto *, void *self, int, int, const int *)
{
    auto *s = static_cast<MqttSubscriber *>(self);
    std::lock_guard lock(s->m_mutex);
    ++s->m_subscribed;
}

void MqttSubscriber::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *s = static_cast<MqttSubscriber *>(self);
    Message m;
    m.topic = QString::fromUtf8(message->topic);
    // Copies the bytes, because the library frees the message after the callback returns.
    m.payload = QByteArray(static_cast<const char *>(message->payload), message->payloadlen);
    m.retained = message->retain;
    std::lock_guard lock(s->m_mutex);
    s->m_messages.append(m);
}

void MqttSubscriber::onDisconnect(mosquitto *, void *self, int)
{
    auto *s = static_cast<MqttSubscriber *>(self);
    std::lock_guard lock(s->m_mutex);
    ++s->m_disconnects;
}

QList<MqttSubscriber::Message> MqttSubscriber::messages() const
{
    // A list of its own, not one sharing the array that the network thread
    // grows (and moves its elements in) while the caller reads.
    std::lock_guard lock(m_mutex);
    QList<Message> out;
    out.reserve(m_messages.size());
    for (const Message &m : m_messages)
        out.append(m);
    return out;
}

QList<MqttSubscriber::Message> MqttSubscriber::messages(const QString &topic) const
{
    QList<Message> out;
    std::lock_guard lock(m_mutex);
    for (const Message &m : m_messages)
        if (m.topic == topic)
            out.append(m);
    return out;
}

bool MqttSubscriber::waitFor(const std::function<bool(const QList<Message> &)> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // `done` gets a copy and runs without the lock, so it may call messages() itself. It is
        // tested before the deadline, so even a timeout of 0 gives one check.
        if (done(messages()))
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

bool MqttSubscriber::waitDisconnected(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            // The count is never reset: a disconnect before this call satisfies it too, even after
            // a reconnect.
            if (m_disconnects > 0)
                return true;
        }
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

} // namespace norvik::test
