#pragma once

#include "mqtt/ControlDiscovery.h"
#include "mqtt/MqttOptions.h"
#include "mqtt/PublishingDialect.h"
#include "mqtt/RecordQueue.h"
#include "recording/RecordPublisher.h"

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
struct mqtt5__property;
typedef struct mqtt5__property mosquitto_property;

namespace norvik {

// Publishes the records to the plant's broker from a thread of its own, so
// that a slow, hung or absent broker never delays a record. The recorder
// pushes each record into a bounded queue; the publisher sends them in
// batches (every second or every 100 records) with QoS 1 and lets a record go
// only when the broker acknowledges it. It speaks MQTT 5 and falls back to
// 3.1.1 for a broker that does not: under MQTT 5 a broker that refuses a
// message says so, and a refused batch is counted apart, never as delivered.
//
// The connection is ours to keep: each attempt opens it from a short-lived
// thread of its own (the client library looks the host name up and connects
// synchronously), so neither a hanging name server nor a black-holed broker
// holds the publisher or its end. A failed attempt is tried again with backoff
// (1 s doubling to 10 s; longer while another client takes our client id
// over), each failure told on standard error, a repeated one at most once a
// minute. A refusal (user, password, access, certificate) before the first
// connection is for good (refused()); once publishing has worked, a refusal
// is told and tried again, the password file read anew, while the recording
// goes on.
//
// Several brokers (MqttOptions::servers): a connection lost and not regained
// within the backoff's first steps, a refusal, or a dialect's reason to leave
// (a Sparkplug primary host offline there) walks on to the next, at once; the
// queue of records is the same one, so nothing is lost across the switch.
//
// Topics under the prefix: status (online/offline, retained, the last will),
// counter (connected/disconnected, retained), records (batches), state (the
// latest record, retained), config (the counter's configuration, retained);
// Home Assistant discovery on request.
class MqttPublisher : public QObject, public RecordPublisher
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
    void push(const Record &record) override;
    void setCounterConnected(bool connected);
    // The counter's configuration as JSON (retained on <prefix>/config) and its
    // version for discovery. Published when it differs from the last one.
    void setConfiguration(const QByteArray &json, const QString &version);

    // Topic filters to subscribe to (QoS 1) at every connection; before start().
    void setSubscriptions(const QList<QByteArray> &topics) { m_subscriptions = topics; }
    // Speaks `dialect` instead of the JSON topics (the will, what goes out on
    // connecting, the counter's comings and goings, its configuration, the
    // batches of records, the farewell); before start(). Not owned.
    void setDialect(PublishingDialect *dialect)
    {
        m_dialect = dialect;
        m_dialect->setQueue(&m_queue);
    }
    // The controls in Home Assistant's discovery; published again when they change.
    void setControls(const QList<mqttpayload::Control> &controls);
    // Publishes the configuration again, changed or not (a command read it back).
    void publishConfigurationAgain();
    // A message at QoS 1, not retained (the answer to a command). Any thread.
    void publishMessage(const QByteArray &topic, const QByteArray &payload);

    // A clean end: sends what is queued while the broker is reachable (up to
    // `timeoutMs`), publishes "offline" and disconnects. Records wait and the
    // broker cannot be reached: one last attempt, given up when it is not
    // connected within LastAttemptMs. Gives the number of records that were
    // not delivered.
    std::size_t finish(int timeoutMs);
    static constexpr int LastAttemptMs = 1'000;

    quint64 dropped() const { return m_queue.dropped(); }
    quint64 delivered() const { return m_queue.acknowledged(); }
    quint64 refusedRecords() const { return m_queue.refused(); }
    std::size_t queued() const { return m_queue.size(); }
    bool connected() const { return m_connected.load(); }
    QString brokerName() const;
    const QByteArray &runId() const { return m_runId; }

    static constexpr std::size_t BatchRecords = 100;
    static constexpr int BatchesInFlight = 10;
    // A connection attempt that has no answer (CONNACK) by then is given up.
    static constexpr int ConnectTimeoutSeconds = 10;

signals:
    // A line for standard error: connected, connection lost, records dropped.
    // Emitted from the publishing thread.
    void event(const QString &text);
    // The broker refused us before we ever published: a wrong user or
    // password, no access, a certificate not accepted. The thread has ended.
    void refused(const QString &reason);
    // A message on one of the subscriptions, as the broker delivered it.
    // Emitted from the publishing thread.
    void received(const QByteArray &topic, const QByteArray &payload, bool retained, int qos);

private:
    using Clock = std::chrono::steady_clock;
    enum class Link
    {
        Down, // waiting for the next attempt
        Opening, // the opening thread looks the host up and connects
        Connecting, // socket open, waiting for CONNACK
        Up,
    };
    // How a failed attempt or a lost connection is retried.
    enum class Retry
    {
        Backoff, // 1 s doubling to 10 s
        Takeover, // another client with our id: 5 s doubling to 5 min
        Refusal, // as Backoff, but for good before the first connection
        AtOnce, // with the other protocol version
    };
    struct Opening;

    void run();
    bool setUp(QString *error);
    void attempt(Clock::time_point now);
    void opened(Clock::time_point now);
    void abandonOpening();
    void checkConnecting(Clock::time_point now);
    void fail(Retry retry, const QString &cause, const QString &kind);
    void failFromSocket(int rc);
    void closeClient();
    void pump(Clock::time_point now);
    // `flush`: what waits goes now, not only whole batches.
    void pumpRecords(Clock::time_point now, bool flush = false);
    // Another batch may be handed over: the window of unacknowledged batches
    // is not full.
    bool windowOpen() const;
    void publish(const QByteArray &topic, const QByteArray &payload, bool retain, int *mid = nullptr, int qos = 1);
    void publish(const QList<PublishingDialect::Message> &messages, int *lastMid = nullptr);
    void publishFarewell();
    // The dialect wants this connection ended and a new one made.
    void leave(const QString &why);
    void disconnectCleanly();
    // Several brokers: the next one is tried at once. False with one.
    bool nextServer(const QString &why);
    void publishOnConnect();
    void publishDiscovery(const QString &version);
    void subscribe();
    void wake();
    void reportDropped(Clock::time_point now, bool force);
    void reportRefusedMessages(Clock::time_point now, bool force);
    void readPasswordFile();
    QString tlsCause() const;
    QString connackCause(int reason, const QString &reasonText) const;
    QByteArray topic(const char *leaf) const;

    static void onConnect(mosquitto *, void *self, int rc, int flags, const mosquitto_property *props);
    static void onDisconnect(mosquitto *, void *self, int rc, const mosquitto_property *props);
    static void onPublish(mosquitto *, void *self, int mid, int reason, const mosquitto_property *props);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onLog(mosquitto *, void *self, int level, const char *text);

    MqttOptions m_options; // the password read again from its file
    const Identity m_identity;
    const QByteArray m_runId;
    RecordQueue m_queue;
    const std::size_t m_fullBatch; // records that make a batch go at once

    // Between the threads.
    std::mutex m_mutex;
    std::optional<Record> m_latest;
    bool m_latestFresh = false;
    bool m_relayChanged = false;
    std::optional<bool> m_counterConnected;
    bool m_counterDirty = false;
    QByteArray m_config;
    QString m_version;
    bool m_configDirty = false;
    QList<mqttpayload::Control> m_controls;
    bool m_controlsDirty = false;
    QList<std::pair<QByteArray, QByteArray>> m_messages; // to publish, not retained
    QList<QByteArray> m_subscriptions;
    PublishingDialect *m_dialect = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finishing{false};
    Clock::time_point m_finishBy;
    Clock::time_point m_connectBy; // a last attempt that is not up by then is given up
    std::atomic<bool> m_connected{false};
    int m_wakeFd = -1;
    std::thread m_thread;

    // The publishing thread's own.
    mosquitto *m_mosq = nullptr;
    std::shared_ptr<Opening> m_opening;
    Link m_link = Link::Down;
    int m_protocol; // MQTT 5, or 3.1.1 for a broker that refuses 5
    bool m_everConnected = false;
    bool m_lastAttemptMade = false;
    bool m_fatal = false;
    QString m_refusal;
    // What the callbacks found, dealt with once the library call returns.
    std::optional<std::pair<Retry, QString>> m_failure;
    QString m_failureKind;
    QString m_lastError; // the library's last error line (OpenSSL's reasons)
    long m_verifyResult = 0; // OpenSSL's verdict on the broker's certificate
    bool m_hostNameRefused = false;
    Clock::time_point m_attemptStarted;
    Clock::time_point m_connectedAt;
    bool m_closedByBroker = false; // the last connection lost: the broker closed it
    bool m_takeoverSuspected = false; // and the reconnect that followed went through at once
    int m_backoffSeconds = 1;
    int m_takeoverSeconds = 5;
    Clock::time_point m_nextAttempt;
    bool m_openingSlowTold = false;
    // Failures told: a new kind at once, the same again once a minute.
    QString m_toldKind;
    Clock::time_point m_toldAt;
    int m_failuresSinceTold = 0;
    QByteArray m_passwordRead;
    Clock::time_point m_lastBatch;
    Clock::time_point m_lastState;
    quint64 m_droppedTold = 0;
    Clock::time_point m_droppedToldAt;
    // Messages other than batches that the broker has yet to acknowledge, by
    // id: their topic, to name it when the broker refuses one.
    std::vector<std::pair<int, QByteArray>> m_pending;
    quint64 m_refusedTold = 0;
    Clock::time_point m_refusedToldAt;
    QString m_refusedWhy;
    QByteArray m_refusedTopic;
    quint64 m_refusedOther = 0;
    QString m_discoveryVersion;
    int m_offlineMid = -1;
    // QoS 0 messages written (and so done with) within mosquitto_publish(),
    // before their id was known, while a batch is handed over.
    bool m_collectWritten = false;
    std::vector<int> m_writtenAtOnce;
    bool m_offlineAcked = false;
    QString m_leaveWhy; // the dialect's reason to end the connection
    int m_server = 0; // in m_options.servers
    int m_failuresHere = 0; // failed attempts in a row on this server, the loss included
    int m_refusalsInARow = 0; // servers that refused in a row
};

} // namespace norvik
