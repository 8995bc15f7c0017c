#include "mqtt/MqttPublisher.h"

#include "mqtt/MqttPayloads.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace norvik {

namespace {

constexpr int MaxBackoffSeconds = 30;
constexpr auto BatchPeriod = std::chrono::seconds(1);
constexpr auto StatePeriod = std::chrono::seconds(1);
// A relay or an input that changes sends the state at once, but not more than
// ten times a second: the inputs A and B follow the pulses.
constexpr auto StateChangeSpacing = std::chrono::milliseconds(100);
constexpr auto DroppedTellPeriod = std::chrono::seconds(10);

void initLibrary()
{
    // Not thread-safe in the library: once, before the first client.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString describe(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

} // namespace

MqttPublisher::MqttPublisher(const MqttOptions &options, const Identity &identity, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_identity(identity)
    , m_queue(std::size_t(std::max(options.bufferRecords, 1)))
    // A buffer smaller than two batches would overflow between two seconds'
    // batches: a batch goes out when it is half full.
    , m_fullBatch(std::min(BatchRecords, std::max<std::size_t>(1, m_queue.capacity() / 2)))
{
    initLibrary();
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

MqttPublisher::~MqttPublisher()
{
    m_stop = true;
    wake();
    if (m_thread.joinable())
        m_thread.join();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

QString MqttPublisher::brokerName() const
{
    return QStringLiteral("%1://%2:%3")
        .arg(m_options.url.tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), m_options.url.host)
        .arg(m_options.url.port);
}

QByteArray MqttPublisher::topic(const char *leaf) const
{
    return (m_identity.topicPrefix + QLatin1Char('/') + QLatin1String(leaf)).toUtf8();
}

void MqttPublisher::start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

void MqttPublisher::wake()
{
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void MqttPublisher::push(const Record &record)
{
    const std::size_t waiting = m_queue.push(record);
    bool firstChange = false;
    {
        std::lock_guard lock(m_mutex);
        const bool ioChanged = !m_latest || m_latest->Values.IoState != record.Values.IoState;
        m_latest = record;
        m_latestFresh = true;
        firstChange = ioChanged && !m_ioChanged;
        m_ioChanged = m_ioChanged || ioChanged;
    }
    // The thread wakes by itself each second; it is woken early for a full
    // batch and for the first change of a relay or input since the last state.
    if (firstChange || (waiting > 0 && waiting % m_fullBatch == 0))
        wake();
}

void MqttPublisher::setCounterConnected(bool connected)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_counterConnected == connected)
            return;
        m_counterConnected = connected;
        m_counterDirty = true;
    }
    wake();
}

void MqttPublisher::setConfiguration(const QByteArray &json, const QString &version)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_config == json && m_version == version)
            return;
        m_config = json;
        m_version = version;
        m_configDirty = true;
    }
    wake();
}

void MqttPublisher::setControls(const QList<mqttpayload::Control> &controls)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_controls == controls)
            return;
        m_controls = controls;
        m_controlsDirty = true;
    }
    wake();
}

void MqttPublisher::publishConfigurationAgain()
{
    {
        std::lock_guard lock(m_mutex);
        m_configDirty = !m_config.isEmpty();
    }
    wake();
}

void MqttPublisher::publishMessage(const QByteArray &topic, const QByteArray &payload)
{
    {
        std::lock_guard lock(m_mutex);
        m_messages.append({topic, payload});
    }
    wake();
}

QList<mqttpayload::Message> MqttPublisher::discovery(const QString &version)
{
    QList<mqttpayload::Control> controls;
    {
        std::lock_guard lock(m_mutex);
        controls = m_controls;
        m_controlsDirty = false;
    }
    return mqttpayload::Discovery(m_options.discoveryPrefix, m_identity.topicPrefix, m_identity.counterId,
                                  m_identity.serial, version)
        + mqttpayload::ControlDiscovery(m_options.discoveryPrefix, m_identity.topicPrefix, m_identity.counterId,
                                        controls);
}

void MqttPublisher::subscribe()
{
    // The retained flag as published: a retained command is told apart even
    // when it comes while we are subscribed.
    for (const QByteArray &t : m_subscriptions) {
        if (m_protocol == MQTT_PROTOCOL_V5)
            mosquitto_subscribe_v5(m_mosq, nullptr, t.constData(), 1, MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
        else
            mosquitto_subscribe(m_mosq, nullptr, t.constData(), 1);
    }
}

std::size_t MqttPublisher::finish(int timeoutMs)
{
    if (m_thread.joinable()) {
        m_finishBy = Clock::now() + std::chrono::milliseconds(timeoutMs);
        m_finishing = true;
        wake();
        m_thread.join();
    }
    return m_queue.size();
}

bool MqttPublisher::setUp(QString *error)
{
    const QByteArray clientId = m_identity.clientId.toUtf8();
    m_mosq = mosquitto_new(clientId.constData(), true, this);
    if (!m_mosq) {
        *error = QStringLiteral("cannot create the MQTT client");
        return false;
    }
    // Commands need MQTT 5: under 3.1.1 a broker passes a retained message on
    // to those subscribed already without its retained flag, and a retained
    // command would run.
    m_protocol = m_subscriptions.isEmpty() ? MQTT_PROTOCOL_V311 : MQTT_PROTOCOL_V5;
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, m_protocol);
    // Our own window (BatchesInFlight) bounds what is in flight.
    mosquitto_max_inflight_messages_set(m_mosq, 0);
    mosquitto_connect_callback_set(m_mosq, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttPublisher::onDisconnect);
    mosquitto_publish_callback_set(m_mosq, &MqttPublisher::onPublish);
    mosquitto_message_callback_set(m_mosq, &MqttPublisher::onMessage);
    mosquitto_log_callback_set(m_mosq, &MqttPublisher::onLog);

    if (!m_options.user.isEmpty() || m_options.hasPassword) {
        const QByteArray user = m_options.user.toUtf8();
        const QByteArray password = m_options.password.toUtf8();
        if (mosquitto_username_pw_set(m_mosq, user.isEmpty() ? nullptr : user.constData(),
                                      m_options.hasPassword ? password.constData() : nullptr)
            != MOSQ_ERR_SUCCESS) {
            *error = QStringLiteral("the MQTT user name or password is not valid UTF-8");
            return false;
        }
    }
    static const char offline[] = "offline";
    const QByteArray statusTopic = topic("status");
    mosquitto_will_set(m_mosq, statusTopic.constData(), int(sizeof offline - 1), offline, 1, true);

    if (m_options.url.tls) {
        const QByteArray ca = m_options.caFile.toLocal8Bit();
        const QByteArray cert = m_options.certFile.toLocal8Bit();
        const QByteArray key = m_options.keyFile.toLocal8Bit();
        if (ca.isEmpty())
            mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        const int rc = mosquitto_tls_set(
            m_mosq, ca.isEmpty() ? nullptr : ca.constData(), ca.isEmpty() ? "/etc/ssl/certs" : nullptr,
            cert.isEmpty() ? nullptr : cert.constData(), key.isEmpty() ? nullptr : key.constData(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = QStringLiteral("TLS setup: %1 (check --mqtt-cafile, --mqtt-cert, --mqtt-key)").arg(describe(rc));
            return false;
        }
        // The broker's certificate is checked, its name included.
        mosquitto_tls_opts_set(m_mosq, 1, nullptr, nullptr);
        mosquitto_tls_insecure_set(m_mosq, false);
    }
    return true;
}

void MqttPublisher::run()
{
    QString error;
    if (!setUp(&error)) {
        m_fatal = true;
        emit refused(error);
        if (m_mosq)
            mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        return;
    }
    m_nextAttempt = Clock::now();
    m_lastBatch = Clock::now();
    m_droppedToldAt = Clock::now() - DroppedTellPeriod;

    while (!m_stop && !m_fatal) {
        Clock::time_point now = Clock::now();
        if (m_finishing) {
            const bool drained = m_queue.size() == 0;
            if (m_link == Link::Up && drained && m_offlineMid < 0) {
                static const char offline[] = "offline";
                publish(topic("status"), QByteArray::fromRawData(offline, sizeof offline - 1), true, &m_offlineMid);
            }
            // Nothing more to hope for: not connected and not trying, the
            // queue sent and "offline" acknowledged, or the time is up.
            if (m_link == Link::Down || (m_offlineMid >= 0 && m_offlineAcked) || now >= m_finishBy)
                break;
        }
        if (m_link == Link::Down && now >= m_nextAttempt && !m_finishing)
            attempt();
        if (m_link == Link::Up)
            pump(now);
        reportDropped(now, false);

        // Sleep until the socket, a wake-up, or the next thing due.
        now = Clock::now();
        Clock::time_point due = now + std::chrono::seconds(1);
        if (m_link == Link::Down)
            due = std::min(due, m_nextAttempt);
        // A batch due while the window of unacknowledged ones is full waits
        // for an acknowledgement, which wakes the socket: no spinning.
        if (m_link == Link::Up && m_queue.waiting() > 0 && windowOpen())
            due = std::min(due, m_lastBatch + BatchPeriod);
        if (m_link == Link::Up) {
            std::lock_guard lock(m_mutex);
            if (m_latestFresh)
                due = std::min(due, m_lastState + (m_ioChanged ? Clock::duration(StateChangeSpacing) : StatePeriod));
        }
        if (m_finishing)
            due = std::min(due, m_finishBy);
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {-1, 0, 0}};
        const int sock = m_mosq ? mosquitto_socket(m_mosq) : -1;
        if (sock >= 0) {
            fds[1].fd = sock;
            fds[1].events = short(POLLIN | (mosquitto_want_write(m_mosq) ? POLLOUT : 0));
        }
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
        const int ready = ::poll(fds, sock >= 0 ? 2 : 1, int(std::clamp<long long>(waitMs + 1, 0, 1000)));
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto n = ::read(m_wakeFd, &count, sizeof count);
        }
        int rc = MOSQ_ERR_SUCCESS;
        if (sock >= 0 && mosquitto_socket(m_mosq) == sock) {
            if (ready > 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP)))
                rc = mosquitto_loop_read(m_mosq, 16);
            if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(m_mosq) == sock && mosquitto_want_write(m_mosq))
                rc = mosquitto_loop_write(m_mosq, 1);
            if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(m_mosq) == sock)
                rc = mosquitto_loop_misc(m_mosq);
        }
        // The library tells a lost connection through on_disconnect, but not
        // on every path (a failed TLS handshake closes the socket quietly).
        if (m_link != Link::Down && mosquitto_socket(m_mosq) < 0)
            lost(rc != MOSQ_ERR_SUCCESS ? rc : MOSQ_ERR_CONN_LOST);
    }

    reportDropped(Clock::now(), true);
    if (m_link != Link::Down && !m_fatal) {
        // Out of time before the queue was sent: "offline" all the same, since
        // a clean disconnection sends no last will.
        if (m_link == Link::Up && m_offlineMid < 0) {
            static const char offline[] = "offline";
            publish(topic("status"), QByteArray::fromRawData(offline, sizeof offline - 1), true, &m_offlineMid);
        }
        // A clean end: no last will. The library tells the disconnection
        // it was asked for through on_disconnect too: not a loss.
        m_link = Link::Down;
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_write(m_mosq, 1);
    }
    m_connected = false;
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
    if (m_fatal && !m_refusal.isEmpty())
        emit refused(m_refusal);
}

void MqttPublisher::attempt()
{
    const QByteArray host = m_options.url.host.toUtf8();
    m_lastError.clear();
    // The name is resolved here, on this thread, never on the recorder's.
    const int rc = m_everAttempted
        ? mosquitto_reconnect_async(m_mosq)
        : mosquitto_connect_async(m_mosq, host.constData(), m_options.url.port, m_options.keepAliveSeconds);
    m_everAttempted = true;
    if (rc == MOSQ_ERR_SUCCESS) {
        m_link = Link::Connecting;
        return;
    }
    if (rc == MOSQ_ERR_TLS) {
        m_fatal = true;
        m_refusal = QStringLiteral("TLS with %1 failed%2 (check --mqtt-cafile, --mqtt-cert, --mqtt-key)")
                        .arg(brokerName(), m_lastError.isEmpty() ? QString() : QStringLiteral(": ") + m_lastError);
        return;
    }
    m_link = Link::Connecting;
    lost(rc);
}

void MqttPublisher::lost(int rc)
{
    const bool wasUp = m_link == Link::Up;
    const bool wasConnecting = m_link == Link::Connecting;
    m_link = Link::Down;
    m_connected = false;
    if (m_fatal)
        return;
    // OpenSSL's reasons for a certificate that one side refused.
    const bool certificateRefused = m_lastError.contains(QLatin1String("certificate"), Qt::CaseInsensitive)
        || m_lastError.contains(QLatin1String("unknown ca"), Qt::CaseInsensitive);
    if (wasConnecting && (rc == MOSQ_ERR_TLS || certificateRefused)) {
        // The handshake failed: our certificate check refused the broker's,
        // or the broker refused ours. Trying again will not help.
        m_fatal = true;
        m_refusal = QStringLiteral("TLS with %1 failed%2 (check --mqtt-cafile, --mqtt-cert, --mqtt-key)")
                        .arg(brokerName(), m_lastError.isEmpty() ? QString() : QStringLiteral(": ") + m_lastError);
        return;
    }
    const QString why = describe(rc);
    if (wasUp || !m_lostTold) {
        emit event(wasUp ? QStringLiteral("mqtt: connection to %1 lost (%2): records wait, retrying in %3 s")
                               .arg(brokerName(), why)
                               .arg(m_backoffSeconds)
                         : QStringLiteral("mqtt: cannot reach %1 (%2): records wait, retrying with backoff")
                               .arg(brokerName(), why));
        m_lostTold = true;
    }
    m_nextAttempt = Clock::now() + std::chrono::seconds(m_backoffSeconds);
    m_backoffSeconds = std::min(m_backoffSeconds * 2, MaxBackoffSeconds);
}

void MqttPublisher::onConnect(mosquitto *, void *self, int rc)
{
    auto *p = static_cast<MqttPublisher *>(self);
    if (rc != 0) {
        // 1 protocol, 2 client id, 3 server unavailable, 4 user name or
        // password, 5 not authorised. Only a busy broker is worth waiting for.
        // MQTT 5: 0x88 server unavailable, 0x89 server busy.
        if (rc != 3 && rc != 0x88 && rc != 0x89) {
            p->m_fatal = true;
            p->m_refusal =
                QStringLiteral("%1 refused the connection: %2")
                    .arg(p->brokerName(),
                         QString::fromUtf8(rc >= 0x80 ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc)));
        }
        return;
    }
    p->m_link = Link::Up;
    p->m_connected = true;
    p->m_backoffSeconds = 1;
    p->m_lostTold = false;
    emit p->event(
        QStringLiteral("mqtt: connected to %1, publishing on %2/").arg(p->brokerName(), p->m_identity.topicPrefix));
    p->publishOnConnect();
}

void MqttPublisher::onDisconnect(mosquitto *, void *self, int rc)
{
    auto *p = static_cast<MqttPublisher *>(self);
    if (p->m_link != Link::Down)
        p->lost(rc == 0 ? MOSQ_ERR_CONN_LOST : rc);
}

void MqttPublisher::onPublish(mosquitto *, void *self, int mid)
{
    auto *p = static_cast<MqttPublisher *>(self);
    if (p->m_queue.acknowledge(mid))
        return;
    if (mid == p->m_offlineMid)
        p->m_offlineAcked = true;
}

void MqttPublisher::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *p = static_cast<MqttPublisher *>(self);
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    const QByteArray topic(message->topic);
    // Home Assistant says "online" on <discovery prefix>/status when it
    // starts: it wants the discovery messages again.
    if (p->m_options.discovery && topic == (p->m_options.discoveryPrefix + QStringLiteral("/status")).toUtf8()) {
        if (payload == "online") {
            QString version;
            {
                std::lock_guard lock(p->m_mutex);
                version = p->m_version;
            }
            for (const auto &m : p->discovery(version))
                p->publish(m.topic, m.payload, true);
        }
        return;
    }
    emit p->received(topic, payload, message->retain, message->qos);
}

void MqttPublisher::onLog(mosquitto *, void *self, int level, const char *text)
{
    // OpenSSL's reason for a failed handshake comes only through the log.
    if (level == MOSQ_LOG_ERR)
        static_cast<MqttPublisher *>(self)->m_lastError = QString::fromUtf8(text);
}

void MqttPublisher::publish(const QByteArray &topic, const QByteArray &payload, bool retain, int *mid)
{
    int local = 0;
    // While disconnected a QoS 1 publish gives MOSQ_ERR_NO_CONN yet stays
    // queued in the library, which sends it after the reconnect: it counts as
    // handed over and is never published twice.
    const int rc =
        mosquitto_publish(m_mosq, &local, topic.constData(), int(payload.size()), payload.constData(), 1, retain);
    if (mid)
        *mid = (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN) ? local : -1;
}

void MqttPublisher::publishOnConnect()
{
    // The commands' subscriptions before "online": whoever sees the
    // recorder online may command it (the broker takes our packets in order).
    subscribe();
    static const char online[] = "online";
    publish(topic("status"), QByteArray::fromRawData(online, sizeof online - 1), true);
    {
        std::lock_guard lock(m_mutex);
        m_counterDirty = m_counterConnected.has_value();
        m_configDirty = !m_config.isEmpty();
        m_latestFresh = m_latest.has_value();
        m_ioChanged = m_latest.has_value();
    }
    if (m_options.discovery) {
        const QByteArray haStatus = (m_options.discoveryPrefix + QStringLiteral("/status")).toUtf8();
        mosquitto_subscribe(m_mosq, nullptr, haStatus.constData(), 1);
        {
            std::lock_guard lock(m_mutex);
            m_discoveryVersion = m_version;
        }
        for (const auto &m : discovery(m_discoveryVersion))
            publish(m.topic, m.payload, true);
    }
    pump(Clock::now());
}

void MqttPublisher::pump(Clock::time_point now)
{
    // The latest values first, so a dashboard has them at once.
    std::optional<bool> counter;
    QByteArray config;
    std::optional<Record> state;
    QString version;
    bool discoveryAgain = false;
    QList<std::pair<QByteArray, QByteArray>> messages;
    {
        std::lock_guard lock(m_mutex);
        if (m_counterDirty) {
            counter = m_counterConnected;
            m_counterDirty = false;
        }
        if (m_configDirty) {
            config = m_config;
            version = m_version;
            discoveryAgain = m_options.discovery && version != m_discoveryVersion;
            m_configDirty = false;
        }
        if (m_controlsDirty && m_options.discovery) {
            version = m_version;
            discoveryAgain = true;
        }
        messages = std::exchange(m_messages, {});
        // At a clean end the very last record is the state left retained.
        if (m_latestFresh
            && (now - m_lastState >= (m_ioChanged ? Clock::duration(StateChangeSpacing) : StatePeriod)
                || m_finishing)) {
            state = m_latest;
            m_latestFresh = false;
            m_ioChanged = false;
        }
    }
    if (counter)
        publish(topic("counter"), *counter ? QByteArrayLiteral("connected") : QByteArrayLiteral("disconnected"), true);
    if (!config.isEmpty())
        publish(topic("config"), config, true);
    // The device's firmware version is in the discovery messages.
    if (discoveryAgain) {
        m_discoveryVersion = version;
        for (const auto &m : discovery(version))
            publish(m.topic, m.payload, true);
    }
    for (const auto &[t, payload] : messages)
        publish(t, payload, false);
    if (state) {
        publish(topic("state"), mqttpayload::State(*state, m_queue.dropped()), true);
        m_lastState = now;
    }

    // Whole batches at once, the rest each second; never more than a window
    // of unacknowledged batches, so a backlog drains at the broker's pace.
    const QByteArray recordsTopic = topic("records");
    while (m_link == Link::Up && windowOpen()) {
        const std::size_t waiting = m_queue.waiting();
        if (waiting == 0 || (waiting < m_fullBatch && now - m_lastBatch < BatchPeriod && !m_finishing))
            break;
        const std::vector<Record> batch = m_queue.takeBatch(m_fullBatch);
        int mid = -1;
        publish(recordsTopic, mqttpayload::Records(batch), false, &mid);
        if (mid < 0) {
            m_queue.unsend();
            break;
        }
        m_queue.sent(mid);
        m_lastBatch = now;
    }
}

bool MqttPublisher::windowOpen() const
{
    if (m_queue.batchesInFlight() >= std::size_t(BatchesInFlight))
        return false;
    // At most half the buffer in flight: the other half takes new records
    // while the broker has yet to acknowledge.
    const std::size_t maxInFlight = std::max<std::size_t>(1, m_queue.capacity() / 2);
    const std::size_t inFlight = m_queue.inFlight();
    return inFlight == 0 || inFlight + m_fullBatch <= maxInFlight;
}

void MqttPublisher::reportDropped(Clock::time_point now, bool force)
{
    const quint64 dropped = m_queue.dropped();
    if (dropped == m_droppedTold || (!force && now - m_droppedToldAt < DroppedTellPeriod))
        return;
    m_droppedTold = dropped;
    m_droppedToldAt = now;
    emit event(QStringLiteral("mqtt: buffer of %1 records full: %2 oldest records dropped so far")
                   .arg(m_queue.capacity())
                   .arg(dropped));
    {
        // The count is in the state too.
        std::lock_guard lock(m_mutex);
        m_latestFresh = m_latest.has_value();
    }
}

} // namespace norvik
