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
    void setDialect(PublishingDialect *dialect) { m_dialect = dialect; }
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
    // A backlog goes in batches up to this size, within the broker's
    // Maximum Packet Size.
    static constexpr std::size_t MaxBatchRecords = 1'000;
    // Our own bound on unacknowledged batches; the broker's Receive Maximum
    // (less a few for the other topics' QoS 1 messages) may set a lower one.
    static constexpr int BatchesInFlight = 32;
    // A broker that acknowledges nothing for this long while records are in
    // flight is told as hung (well before the keep-alive gives up on it).
    static constexpr int StallSeconds = 5;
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
        Soon, // at once, told: the broker closed a connection that was up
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
    void publishOnConnect();
    void publishDiscovery(const QString &version);
    void subscribe();
    void wake();
    void reportDropped(Clock::time_point now, bool force);
    void reportRefusedMessages(Clock::time_point now, bool force);
    void readPasswordFile();
    QString tlsCause();
    // How a PUBACK's reason code is dealt with for a batch of records.
    void batchAnswered(int mid, int reason);
    // The packet a batch goes in fits the broker's Maximum Packet Size.
    bool fits(const QByteArray &topic, const QByteArray &payload) const;
    std::size_t batchRoom() const; // records another batch may take
    void watchRate(Clock::time_point now);
    void watchStall(Clock::time_point now);
    void reportRetry(Clock::time_point now, bool force);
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
    // An attempt failed before: a refusal then is told and tried again (the
    // broker was late at the start, the recording is well under way).
    bool m_failedBefore = false;
    // The broker's limits from its CONNACK (MQTT 5).
    int m_receiveMaximum = 65535;
    quint32 m_maximumPacket = 0; // 0: none
    // Records per batch: lowered when the broker finds a batch too large.
    std::size_t m_batchCap = MaxBatchRecords;
    // Records held back after a refusal a later attempt may get past
    // (quota exceeded, a denial that may be lifted).
    Clock::time_point m_recordsHeldUntil;
    int m_recordRetrySeconds = 1;
    QString m_retryWhy;
    quint64 m_retries = 0;
    quint64 m_retriesTold = 0;
    Clock::time_point m_retryToldAt;
    // The broker's pace against the counter's.
    Clock::time_point m_rateSince;
    quint64 m_ratePushed = 0;
    quint64 m_rateTaken = 0;
    std::size_t m_rateWaiting = 0;
    Clock::time_point m_rateToldAt;
    bool m_rateTold = false;
    // Acknowledgements: the last one, since when batches are in flight.
    Clock::time_point m_lastAckAt;
    Clock::time_point m_inFlightSince;
    bool m_stallTold = false;
    bool m_lastAttemptMade = false;
    bool m_fatal = false;
    QString m_refusal;
    // The log callback may come from the opening thread (a TLS handshake
    // begins inside the connect call): what it found is kept under a lock.
    std::mutex m_logMutex;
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
    int m_lastPublishRc = 0;
    std::optional<PublishingDialect::Message> m_unsentWill;
};

} // namespace norvik
