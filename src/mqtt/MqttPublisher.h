#pragma once

#include "mqtt/ControlDiscovery.h"
#include "mqtt/MqttOptions.h"
#include "mqtt/RecordQueue.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct mosquitto;
struct mosquitto_message;

namespace norvik {

// Publishes the records to the plant's broker from a thread of its own, so
// that a slow, hung or absent broker never delays a record. The recorder
// pushes each record into a bounded queue; the publisher sends them in
// batches (every second or every 100 records) with QoS 1 and lets a record go
// only when the broker acknowledges it. The connection is ours to keep:
// connect without blocking the recorder, reconnect with backoff (1 s doubling
// to 30 s), and stop for good only when the broker refuses us (wrong password,
// certificate), which is told through refused().
//
// Topics under the prefix: status (online/offline, retained, the last will),
// counter (connected/disconnected, retained), records (batches), state (the
// latest record, retained), config (the counter's configuration, retained);
// Home Assistant discovery on request.
class MqttPublisher : public QObject
{
    Q_OBJECT
public:
    struct Identity
    {
        QString topicPrefix; // the levels before status, records, ...
        QString clientId;
        QString counterId; // discovery: the device
        QString serial; // discovery: the device's serial number, when it has one
    };

    MqttPublisher(const MqttOptions &options, const Identity &identity, QObject *parent = nullptr);
    // Stops at once, without waiting for the queue (finish() waits).
    ~MqttPublisher() override;

    // Starts the publishing thread; the first connection attempt follows at once.
    void start();

    // Any thread, never blocks beyond a short lock.
    void push(const Record &record);
    void setCounterConnected(bool connected);
    // The counter's configuration as JSON (retained on <prefix>/config) and its
    // version for discovery. Published when it differs from the last one.
    void setConfiguration(const QByteArray &json, const QString &version);

    // Topic filters to subscribe to (QoS 1) at every connection; before start().
    void setSubscriptions(const QList<QByteArray> &topics) { m_subscriptions = topics; }
    // The controls in Home Assistant's discovery; published again when they change.
    void setControls(const QList<mqttpayload::Control> &controls);
    // Publishes the configuration again, changed or not (a command read it back).
    void publishConfigurationAgain();
    // A message at QoS 1, not retained (the answer to a command). Any thread.
    void publishMessage(const QByteArray &topic, const QByteArray &payload);

    // A clean end: sends what is queued while the broker is reachable (up to
    // `timeoutMs`), publishes "offline" and disconnects. Gives the number of
    // records that were not delivered.
    std::size_t finish(int timeoutMs);

    quint64 dropped() const { return m_queue.dropped(); }
    quint64 delivered() const { return m_queue.acknowledged(); }
    std::size_t queued() const { return m_queue.size(); }
    bool connected() const { return m_connected.load(); }
    QString brokerName() const;

    static constexpr std::size_t BatchRecords = 100;
    static constexpr int BatchesInFlight = 10;

signals:
    // A line for standard error: connected, connection lost, records dropped.
    // Emitted from the publishing thread.
    void event(const QString &text);
    // The broker refused us for good: a wrong user or password, a certificate
    // not accepted. The thread has ended.
    void refused(const QString &reason);
    // A message on one of the subscriptions, as the broker delivered it.
    // Emitted from the publishing thread.
    void received(const QByteArray &topic, const QByteArray &payload, bool retained, int qos);

private:
    using Clock = std::chrono::steady_clock;
    enum class Link
    {
        Down, // waiting for the next attempt
        Connecting, // socket open, waiting for CONNACK
        Up,
    };

    void run();
    bool setUp(QString *error);
    void attempt();
    void pump(Clock::time_point now);
    // Another batch may be handed over: the window of unacknowledged batches
    // is not full.
    bool windowOpen() const;
    void publish(const QByteArray &topic, const QByteArray &payload, bool retain, int *mid = nullptr);
    void publishOnConnect();
    void wake();
    void lost(int rc);
    void reportDropped(Clock::time_point now, bool force);
    QByteArray topic(const char *leaf) const;
    QList<mqttpayload::Message> discovery(const QString &version);
    void subscribe();

    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onPublish(mosquitto *, void *self, int mid);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onLog(mosquitto *, void *self, int level, const char *text);

    const MqttOptions m_options;
    const Identity m_identity;
    RecordQueue m_queue;
    const std::size_t m_fullBatch; // records that make a batch go at once

    // Between the threads.
    std::mutex m_mutex;
    std::optional<Record> m_latest;
    bool m_latestFresh = false;
    bool m_ioChanged = false;
    std::optional<bool> m_counterConnected;
    bool m_counterDirty = false;
    QByteArray m_config;
    QString m_version;
    bool m_configDirty = false;
    QList<mqttpayload::Control> m_controls;
    bool m_controlsDirty = false;
    QList<std::pair<QByteArray, QByteArray>> m_messages; // to publish, not retained
    QList<QByteArray> m_subscriptions;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finishing{false};
    Clock::time_point m_finishBy;
    std::atomic<bool> m_connected{false};
    int m_wakeFd = -1;
    std::thread m_thread;

    // The publishing thread's own.
    mosquitto *m_mosq = nullptr;
    Link m_link = Link::Down;
    bool m_everAttempted = false;
    bool m_fatal = false;
    QString m_refusal;
    QString m_lastError;
    int m_protocol = 0; // MQTT_PROTOCOL_V311 or _V5
    int m_backoffSeconds = 1;
    Clock::time_point m_nextAttempt;
    Clock::time_point m_lastBatch;
    Clock::time_point m_lastState;
    std::int32_t m_lastStateNumber = 0;
    bool m_stateSent = false;
    quint64 m_droppedTold = 0;
    Clock::time_point m_droppedToldAt;
    bool m_lostTold = false;
    QString m_discoveryVersion;
    int m_offlineMid = -1;
    bool m_offlineAcked = false;
};

} // namespace norvik
