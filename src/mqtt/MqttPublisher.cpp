#include "mqtt/MqttPublisher.h"

#include "mqtt/MqttPayloads.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace norvik {

namespace {

constexpr int MaxBackoffSeconds = 10;
constexpr int FirstTakeoverSeconds = 5;
constexpr int MaxTakeoverSeconds = 300;
constexpr auto BatchPeriod = std::chrono::seconds(1);
constexpr auto StatePeriod = std::chrono::seconds(1);
// A relay that changes sends the state at once, but not more than once a
// second (the latest state wins): it goes at QoS 0, outside the broker's
// window of unacknowledged messages, which the records need. The inputs A, B
// and RST follow the pulses: their changes wait for the state of the second.
constexpr auto RelayChangeSpacing = std::chrono::seconds(1);
// The broker's pace against the counter's is looked at over this long.
constexpr auto RateWindow = std::chrono::seconds(5);
constexpr auto RateTellPeriod = std::chrono::seconds(60);
// A connection the broker closes sooner than this after accepting it was not
// taken over by another client (that one would be reconnecting after a
// backoff of its own): the broker shuts us out, or restarts.
constexpr auto TakeoverAfter = std::chrono::seconds(1);
// QoS 1 messages other than batches (status, counter, config, discovery,
// answers) get this part of the broker's Receive Maximum.
constexpr int ReservedInFlight = 4;
constexpr auto DroppedTellPeriod = std::chrono::seconds(10);
// The same failure again is told at most this often.
constexpr auto RepeatTellPeriod = std::chrono::seconds(60);
// A connection up this long ends a takeover's backoff.
constexpr auto SteadyConnection = std::chrono::seconds(60);
constexpr std::uint8_t RelayBits = MeasurementSnapshot::Pk1Bit | MeasurementSnapshot::Pk2Bit;

void initLibrary()
{
    // Not thread-safe in the library: once, before the first client.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString describe(int rc, int error = 0)
{
    switch (rc) {
    case MOSQ_ERR_ERRNO:
        return QString::fromLocal8Bit(std::strerror(error));
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("no answer to the keep-alive: the broker hangs, or the network drops the packets");
    case MOSQ_ERR_EAI:
        return QStringLiteral("the host name could not be looked up");
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("the broker closed the connection");
    default:
        return QString::fromUtf8(mosquitto_strerror(rc));
    }
}

std::uint64_t readCount(int fd)
{
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(fd, &count, sizeof count);
    return count;
}

QByteArray offlinePayload()
{
    return QByteArrayLiteral("offline");
}

} // namespace

// One attempt's opening, shared with the thread that makes it: that thread
// has the client while it looks the host up and connects, then hands it back
// (or, when the publisher has gone on without it, destroys it).
struct MqttPublisher::Opening
{
    std::mutex mutex;
    mosquitto *mosq = nullptr;
    bool done = false;
    bool abandoned = false;
    int rc = MOSQ_ERR_SUCCESS;
    int error = 0;
    int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ~Opening()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

MqttPublisher::MqttPublisher(const MqttOptions &options, const Identity &identity, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_identity(identity)
    , m_runId(mqttpayload::RunId(QDateTime::currentDateTimeUtc()))
    , m_queue(std::size_t(std::max(options.bufferRecords, 1)))
    // A buffer smaller than two batches would overflow between two seconds'
    // batches: a batch goes out when it is half full.
    , m_fullBatch(std::min(BatchRecords, std::max<std::size_t>(1, m_queue.capacity() / 2)))
    , m_protocol(MQTT_PROTOCOL_V5)
{
    initLibrary();
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (!m_options.passwordFile.isEmpty())
        m_passwordRead = m_options.password.toUtf8();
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
    if (m_dialect) {
        // Records go in batches only.
        if (waiting > 0 && waiting % m_fullBatch == 0)
            wake();
        return;
    }
    bool firstChange = false;
    {
        std::lock_guard lock(m_mutex);
        const bool relayChanged = !m_latest || ((m_latest->Values.IoState ^ record.Values.IoState) & RelayBits);
        m_latest = record;
        m_latestFresh = true;
        firstChange = relayChanged && !m_relayChanged;
        m_relayChanged = m_relayChanged || relayChanged;
    }
    // The thread wakes by itself each second; it is woken early for a full
    // batch and for the first change of a relay since the last state.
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

std::size_t MqttPublisher::finish(int timeoutMs)
{
    if (m_thread.joinable()) {
        const auto now = Clock::now();
        m_finishBy = now + std::chrono::milliseconds(timeoutMs);
        m_connectBy = std::min(m_finishBy, now + std::chrono::milliseconds(LastAttemptMs));
        m_finishing = true;
        wake();
        m_thread.join();
    }
    return m_queue.size();
}

void MqttPublisher::readPasswordFile()
{
    if (m_options.passwordFile.isEmpty())
        return;
    QFile f(m_options.passwordFile);
    if (!f.open(QIODevice::ReadOnly))
        return; // the password read last stays
    QByteArray line = f.readLine(65536);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line == m_passwordRead)
        return;
    m_passwordRead = line;
    m_options.password = QString::fromUtf8(line);
    emit event(QStringLiteral("mqtt: the password in %1 has changed: trying the new one").arg(m_options.passwordFile));
}

bool MqttPublisher::setUp(QString *error)
{
    const QByteArray clientId = m_identity.clientId.toUtf8();
    m_mosq = mosquitto_new(clientId.constData(), true, this);
    if (!m_mosq) {
        *error = QStringLiteral("cannot create the MQTT client");
        return false;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, m_protocol);
    // Our own window (BatchesInFlight, within the broker's Receive Maximum)
    // bounds what is in flight; the library's default of 20 would hold
    // back batches behind the other topics' messages.
    mosquitto_int_option(m_mosq, MOSQ_OPT_SEND_MAXIMUM, 65535);
    // Under MQTT 3.1.1 the library calls these too (no properties, reason 0).
    mosquitto_connect_v5_callback_set(m_mosq, &MqttPublisher::onConnect);
    mosquitto_disconnect_v5_callback_set(m_mosq, &MqttPublisher::onDisconnect);
    mosquitto_publish_v5_callback_set(m_mosq, &MqttPublisher::onPublish);
    mosquitto_message_callback_set(m_mosq, &MqttPublisher::onMessage);
    // Before connecting: a TLS handshake may fail within the connect call,
    // and OpenSSL's reasons come only through the log.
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
    if (m_dialect) {
        // The dialect counts its wills (Sparkplug's bdSeq counts CONNECT
        // packets): an attempt that never sent its CONNECT keeps it.
        if (!m_unsentWill)
            m_unsentWill = m_dialect->will();
        const PublishingDialect::Message will = *m_unsentWill;
        mosquitto_will_set(m_mosq, will.topic.constData(), int(will.payload.size()), will.payload.constData(), will.qos,
                           will.retain);
    } else {
        const QByteArray statusTopic = topic("status");
        const QByteArray offline = offlinePayload();
        mosquitto_will_set(m_mosq, statusTopic.constData(), int(offline.size()), offline.constData(), 1, true);
    }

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
    m_nextAttempt = Clock::now();
    m_lastBatch = Clock::now();
    m_droppedToldAt = Clock::now() - DroppedTellPeriod;
    m_refusedToldAt = Clock::now() - DroppedTellPeriod;

    while (!m_stop && !m_fatal) {
        Clock::time_point now = Clock::now();
        if (m_finishing) {
            // A bounded last attempt: records wait, and the broker may be back
            // before the next attempt was due.
            if (m_link == Link::Down && !m_lastAttemptMade && m_queue.size() > 0) {
                m_lastAttemptMade = true;
                attempt(now);
            }
            const bool drained = m_queue.size() == 0;
            if (m_link == Link::Up && drained && m_offlineMid < 0)
                publishFarewell();
            // Nothing more to hope for: not connected and not trying, the
            // queue sent and "offline" acknowledged, or the time is up.
            if (m_link == Link::Down || (m_offlineMid >= 0 && m_offlineAcked) || now >= m_finishBy
                || (m_link != Link::Up && now >= m_connectBy))
                break;
        }
        if (m_link == Link::Down && now >= m_nextAttempt && !m_finishing)
            attempt(now);
        if (m_fatal)
            break;
        if (m_link == Link::Opening)
            opened(now);
        if (m_link == Link::Connecting)
            checkConnecting(now);
        if (m_link == Link::Up) {
            pump(now);
            watchRate(now);
            watchStall(now);
        }
        reportDropped(now, false);
        reportRefusedMessages(now, false);
        reportRetry(now, false);
        if (m_fatal)
            break;

        // Sleep until the socket, a wake-up, or the next thing due.
        now = Clock::now();
        Clock::time_point due = now + std::chrono::seconds(1);
        if (m_link == Link::Down)
            due = std::min(due, m_nextAttempt);
        if (m_link == Link::Connecting || m_link == Link::Opening)
            due = std::min(due, m_attemptStarted + std::chrono::seconds(ConnectTimeoutSeconds));
        // A batch due while the window of unacknowledged ones is full waits
        // for an acknowledgement, which wakes the socket: no spinning.
        if (m_link == Link::Up && m_queue.waiting() > 0 && windowOpen())
            due = std::min(due, std::max(m_lastBatch + BatchPeriod, m_recordsHeldUntil));
        if (m_link == Link::Up && !m_dialect) {
            std::lock_guard lock(m_mutex);
            if (m_latestFresh)
                due = std::min(due, m_lastState + (m_relayChanged ? Clock::duration(RelayChangeSpacing) : StatePeriod));
        }
        if (m_finishing)
            due = std::min(due, m_link == Link::Up ? m_finishBy : m_connectBy);
        pollfd fds[3] = {{m_wakeFd, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
        nfds_t count = 1;
        if (m_link == Link::Opening && m_opening)
            fds[count++] = {m_opening->fd, POLLIN, 0};
        const int sock = (m_mosq && m_link != Link::Opening) ? mosquitto_socket(m_mosq) : -1;
        pollfd *socketFd = nullptr;
        if (sock >= 0) {
            socketFd = &fds[count++];
            *socketFd = {sock, short(POLLIN | (mosquitto_want_write(m_mosq) ? POLLOUT : 0)), 0};
        }
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
        const int ready = ::poll(fds, count, int(std::clamp<long long>(waitMs + 1, 0, 1000)));
        if (ready > 0 && (fds[0].revents & POLLIN))
            readCount(m_wakeFd);
        if (!socketFd || m_link == Link::Down || m_link == Link::Opening)
            continue;
        int rc = MOSQ_ERR_SUCCESS;
        if (m_link == Link::Connecting && ready > 0 && (socketFd->revents & (POLLERR | POLLHUP))) {
            // The TCP connection failed (nothing listens on the port): told
            // at once, also over TLS, where the library would wait for a
            // handshake on a socket that has none.
            int error = 0;
            socklen_t len = sizeof error;
            sockaddr_storage peer{};
            socklen_t peerLen = sizeof peer;
            if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                error = 0;
            // A TLS handshake's first write may have taken the error already:
            // a hung-up socket that never had a peer was refused.
            if (error == 0 && (socketFd->revents & POLLHUP)
                && ::getpeername(sock, reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0)
                error = ECONNREFUSED;
            if (error != 0) {
                const QString why = describe(MOSQ_ERR_ERRNO, error);
                fail(Retry::Backoff, QStringLiteral("cannot reach %1 (%2)").arg(brokerName(), why),
                     QStringLiteral("reach ") + why);
                continue;
            }
        }
        if (ready > 0 && (socketFd->revents & (POLLIN | POLLERR | POLLHUP)))
            rc = mosquitto_loop_read(m_mosq, 16);
        if (rc == MOSQ_ERR_SUCCESS && !m_failure && mosquitto_socket(m_mosq) == sock && mosquitto_want_write(m_mosq))
            rc = mosquitto_loop_write(m_mosq, 1);
        if (rc == MOSQ_ERR_SUCCESS && !m_failure && mosquitto_socket(m_mosq) == sock)
            rc = mosquitto_loop_misc(m_mosq);
        if (m_failure) {
            const auto failure = *m_failure;
            m_failure.reset();
            fail(failure.first, failure.second, m_failureKind);
        } else if (mosquitto_socket(m_mosq) < 0 || rc != MOSQ_ERR_SUCCESS) {
            // The library tells a lost connection through on_disconnect, but
            // not on every path (a failed TLS handshake closes the socket
            // quietly).
            failFromSocket(rc != MOSQ_ERR_SUCCESS ? rc : MOSQ_ERR_CONN_LOST);
        }
    }

    reportDropped(Clock::now(), true);
    reportRefusedMessages(Clock::now(), true);
    reportRetry(Clock::now(), true);
    if (m_link == Link::Opening && m_opening)
        abandonOpening();
    if (m_link == Link::Up) {
        // Out of time before the queue was sent: "offline" all the same, since
        // a clean disconnection sends no last will.
        if (m_offlineMid < 0)
            publishFarewell();
        // A clean end: no last will. The library tells the disconnection it
        // was asked for through on_disconnect too: not a loss.
        m_link = Link::Down;
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_write(m_mosq, 1);
    }
    m_link = Link::Down;
    m_connected = false;
    closeClient();
    if (m_fatal && !m_refusal.isEmpty())
        emit refused(m_refusal);
}

void MqttPublisher::closeClient()
{
    if (m_mosq)
        mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
    // What the old client had in flight goes again on the next one.
    m_queue.requeue();
    m_pending.clear();
    m_offlineMid = -1;
    m_offlineAcked = false;
}

void MqttPublisher::attempt(Clock::time_point now)
{
    closeClient();
    if (m_everConnected || m_attemptStarted != Clock::time_point())
        readPasswordFile();
    QString error;
    if (!setUp(&error)) {
        m_fatal = true;
        m_refusal = error;
        closeClient();
        return;
    }
    {
        std::lock_guard lock(m_logMutex);
        m_lastError.clear();
        m_verifyResult = X509_V_OK;
        m_hostNameRefused = false;
    }
    m_failure.reset();
    m_attemptStarted = now;
    m_openingSlowTold = false;
    m_link = Link::Opening;
    // The library looks the name up and connects synchronously: on a thread
    // of its own, so that a name server that does not answer holds nobody.
    auto opening = std::make_shared<Opening>();
    opening->mosq = m_mosq;
    m_opening = opening;
    const QByteArray host = m_options.url.host.toUtf8();
    const int port = m_options.url.port;
    const int keepAlive = m_options.keepAliveSeconds;
    std::thread([opening, host, port, keepAlive] {
        const int rc = mosquitto_connect_async(opening->mosq, host.constData(), port, keepAlive);
        const int error = errno;
        std::lock_guard lock(opening->mutex);
        opening->rc = rc;
        opening->error = error;
        opening->done = true;
        if (opening->abandoned) {
            mosquitto_destroy(opening->mosq);
            opening->mosq = nullptr;
            return;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(opening->fd, &one, sizeof one);
    }).detach();
}

void MqttPublisher::abandonOpening()
{
    std::lock_guard lock(m_opening->mutex);
    if (!m_opening->done) {
        // The opening thread destroys the client when its call returns; its
        // log lines no longer concern us (the library waits for one being
        // told before this returns).
        mosquitto_log_callback_set(m_opening->mosq, nullptr);
        m_opening->abandoned = true;
        m_mosq = nullptr;
    }
    m_opening.reset();
}

void MqttPublisher::opened(Clock::time_point now)
{
    int rc = MOSQ_ERR_SUCCESS;
    int error = 0;
    {
        std::lock_guard lock(m_opening->mutex);
        if (!m_opening->done) {
            if (!m_openingSlowTold && now - m_attemptStarted >= std::chrono::seconds(ConnectTimeoutSeconds)) {
                m_openingSlowTold = true;
                emit event(QStringLiteral("mqtt: looking up %1 takes over %2 s: the name server does not answer")
                               .arg(m_options.url.host)
                               .arg(ConnectTimeoutSeconds));
            }
            return;
        }
        rc = m_opening->rc;
        error = m_opening->error;
    }
    readCount(m_opening->fd);
    m_opening.reset();
    if (rc == MOSQ_ERR_SUCCESS) {
        m_link = Link::Connecting;
        // The clock for the broker's answer starts once the name is known.
        m_attemptStarted = std::max(m_attemptStarted, now - std::chrono::seconds(1));
        return;
    }
    if (rc == MOSQ_ERR_EAI) {
        fail(Retry::Backoff, QStringLiteral("the host name %1 could not be looked up").arg(m_options.url.host),
             QStringLiteral("lookup"));
        return;
    }
    if (m_options.url.tls && rc == MOSQ_ERR_TLS) {
        // The handshake began within the connect call and failed there.
        const QString cause = tlsCause();
        if (!cause.isEmpty()) {
            fail(Retry::Refusal, QStringLiteral("TLS with %1 failed: %2").arg(brokerName(), cause),
                 QStringLiteral("tls"));
            return;
        }
    }
    const QString why = describe(rc, error);
    fail(Retry::Backoff, QStringLiteral("cannot reach %1 (%2)").arg(brokerName(), why), QStringLiteral("reach ") + why);
}

void MqttPublisher::checkConnecting(Clock::time_point now)
{
    if (now - m_attemptStarted < std::chrono::seconds(ConnectTimeoutSeconds))
        return;
    // Whether the TCP connection itself ever came: a SYN that nobody answers
    // (a firewall that drops, a host that is off) or a port that takes the
    // connection but never speaks MQTT (a hung broker, a tarpit).
    const int sock = mosquitto_socket(m_mosq);
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const bool tcpUp = sock >= 0 && ::getpeername(sock, reinterpret_cast<sockaddr *>(&peer), &len) == 0;
    if (tcpUp)
        m_unsentWill.reset(); // the CONNECT went
    if (tcpUp)
        fail(Retry::Backoff,
             QStringLiteral("%1 took the connection but gave no MQTT answer within %2 s (the broker hangs, or the port "
                            "is no MQTT broker's)")
                 .arg(brokerName())
                 .arg(ConnectTimeoutSeconds),
             QStringLiteral("no answer"));
    else
        fail(Retry::Backoff,
             QStringLiteral("no answer from %1 within %2 s (a firewall drops the packets, or the host is off)")
                 .arg(brokerName())
                 .arg(ConnectTimeoutSeconds),
             QStringLiteral("no tcp"));
}

QString MqttPublisher::tlsCause()
{
    std::lock_guard lock(m_logMutex);
    if (m_hostNameRefused)
        return QStringLiteral("the broker's certificate is not made out to %1 (check the host name in --mqtt)")
            .arg(m_options.url.host);
    if (m_verifyResult != X509_V_OK) {
        const QString what = QString::fromUtf8(X509_verify_cert_error_string(m_verifyResult));
        switch (m_verifyResult) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return QStringLiteral("the broker's certificate has expired (%1): the broker needs a new one").arg(what);
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return QStringLiteral("the broker's certificate is not valid yet (%1): check the clocks").arg(what);
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return QStringLiteral("the broker's certificate is signed by an unknown CA (%1): check --mqtt-cafile")
                .arg(what);
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return QStringLiteral("the broker's certificate is not made out to %1 (%2)").arg(m_options.url.host, what);
        default:
            return QStringLiteral("the broker's certificate was refused: %1").arg(what);
        }
    }
    // The broker's refusal of ours comes as a TLS alert.
    if (m_lastError.contains(QLatin1String("alert"), Qt::CaseInsensitive)
        && (m_lastError.contains(QLatin1String("certificate"), Qt::CaseInsensitive)
            || m_lastError.contains(QLatin1String("unknown ca"), Qt::CaseInsensitive)))
        return QStringLiteral("the broker refused our certificate (%1): check --mqtt-cert and --mqtt-key")
            .arg(m_lastError);
    return {};
}

void MqttPublisher::failFromSocket(int rc)
{
    const bool wasUp = m_link == Link::Up;
    if (m_options.url.tls && !wasUp) {
        const QString cause = tlsCause();
        if (!cause.isEmpty()) {
            fail(Retry::Refusal, QStringLiteral("TLS with %1 failed: %2").arg(brokerName(), cause),
                 QStringLiteral("tls"));
            return;
        }
    }
    QString why = describe(rc, errno);
    QString lastError;
    {
        std::lock_guard lock(m_logMutex);
        lastError = m_lastError;
    }
    // A handshake the broker broke off (too many connections, a restart) is
    // no refusal: tried again.
    if (!lastError.isEmpty() && (rc == MOSQ_ERR_TLS || !wasUp))
        why = lastError;
    if (wasUp) {
        // The broker gives no word when another client takes our id (not
        // even Mosquitto's MQTT 5 does): it closes our connection, and takes
        // our next one at once, which closes the other's. So a connection
        // the broker closes is tried again at once: a broker that restarts
        // refuses that attempt (and is no takeover), one that takes it and
        // closes it again after a while, once the other client is back, has
        // another client with our id. A close right after the broker
        // accepted us is no takeover either: the broker shuts us out.
        const bool closed = rc == MOSQ_ERR_CONN_LOST;
        const bool lastedAWhile = Clock::now() - m_connectedAt >= TakeoverAfter;
        if (closed && m_takeoverSuspected && lastedAWhile) {
            m_takeoverSuspected = false;
            m_closedByBroker = true; // the next close after a reconnect is one too
            fail(Retry::Takeover,
                 QStringLiteral("another client uses the id %1 on %2 (the broker closes each connection of ours "
                                "once the other connects)")
                     .arg(m_identity.clientId, brokerName()),
                 QStringLiteral("takeover"));
            return;
        }
        if (closed && !lastedAWhile) {
            m_closedByBroker = false;
            fail(Retry::Backoff, QStringLiteral("%1 closed the connection right after accepting it").arg(brokerName()),
                 QStringLiteral("closed at once"));
            return;
        }
        m_closedByBroker = closed;
        fail(closed ? Retry::Soon : Retry::Backoff, QStringLiteral("connection to %1 lost (%2)").arg(brokerName(), why),
             QStringLiteral("lost ") + why);
        return;
    }
    if (rc == MOSQ_ERR_CONN_LOST && m_link == Link::Connecting)
        m_unsentWill.reset(); // the broker closed it after our CONNECT
    if (rc == MOSQ_ERR_CONN_LOST && m_link == Link::Connecting && m_protocol == MQTT_PROTOCOL_V5) {
        // Some brokers of MQTT 3.1.1 only close the connection on an MQTT 5
        // CONNECT without a word: 3.1.1 is tried next, and 5 again after it.
        m_protocol = MQTT_PROTOCOL_V311;
        emit event(QStringLiteral("mqtt: %1 closed the connection on an MQTT 5 CONNECT: trying MQTT 3.1.1, where "
                                  "the broker cannot say which messages it refuses")
                       .arg(brokerName()));
        fail(Retry::AtOnce, QString(), QString());
        return;
    }
    if (rc == MOSQ_ERR_CONN_LOST && m_link == Link::Connecting && m_protocol == MQTT_PROTOCOL_V311 && !m_everConnected)
        m_protocol = MQTT_PROTOCOL_V5;
    fail(Retry::Backoff, QStringLiteral("cannot reach %1 (%2)").arg(brokerName(), why), QStringLiteral("reach ") + why);
}

void MqttPublisher::fail(Retry retry, const QString &cause, const QString &kind)
{
    const bool wasUp = m_link == Link::Up;
    if (m_link == Link::Opening && m_opening)
        abandonOpening();
    m_link = Link::Down;
    m_connected = false;
    closeClient();
    if (!wasUp && retry != Retry::Soon)
        m_closedByBroker = false; // the broker was away: no takeover
    if (retry == Retry::Refusal && !m_everConnected && !m_failedBefore) {
        // The broker answered our very first attempt with a refusal: the
        // options are wrong, and trying again would not help. Said at once.
        // A broker that was late at the start and then refuses is told and
        // tried again: the recording is under way and goes on.
        m_fatal = true;
        m_refusal = cause;
        return;
    }
    if (retry != Retry::AtOnce)
        m_failedBefore = true;
    const auto now = Clock::now();
    int seconds = 0;
    switch (retry) {
    case Retry::AtOnce:
    case Retry::Soon:
        break;
    case Retry::Takeover:
        seconds = m_takeoverSeconds;
        m_takeoverSeconds = std::min(m_takeoverSeconds * 2, MaxTakeoverSeconds);
        break;
    case Retry::Backoff:
    case Retry::Refusal:
        seconds = m_backoffSeconds;
        m_backoffSeconds = std::min(m_backoffSeconds * 2, MaxBackoffSeconds);
        break;
    }
    m_nextAttempt = now + std::chrono::seconds(seconds);
    if (retry == Retry::AtOnce)
        return;
    // Each failure is told while the backoff grows; the same one again at
    // the longest backoff at most once a minute: a long outage stays visible
    // in the journal without flooding it.
    ++m_failuresSinceTold;
    const bool atLongest = seconds >= (retry == Retry::Takeover ? MaxTakeoverSeconds : MaxBackoffSeconds);
    if (wasUp || kind != m_toldKind || !atLongest || now - m_toldAt >= RepeatTellPeriod) {
        QString text = seconds == 0
            ? QStringLiteral("mqtt: %1: records wait, retrying at once").arg(cause)
            : QStringLiteral("mqtt: %1: records wait, retrying in %2 s").arg(cause).arg(seconds);
        if (kind == m_toldKind && m_failuresSinceTold > 1)
            text += QStringLiteral(" (%1 failed attempts since the last message)").arg(m_failuresSinceTold);
        emit event(text);
        m_toldKind = kind;
        m_toldAt = now;
        m_failuresSinceTold = 0;
    }
}

QString MqttPublisher::connackCause(int reason, const QString &reasonText) const
{
    const QString user =
        m_options.user.isEmpty() ? QStringLiteral("no user") : QStringLiteral("user ") + m_options.user;
    QString text = m_protocol == MQTT_PROTOCOL_V5 ? QString::fromUtf8(mosquitto_reason_string(reason))
                                                  : QString::fromUtf8(mosquitto_connack_string(reason));
    if (!reasonText.isEmpty())
        text += QStringLiteral(": ") + reasonText;
    const bool v5 = m_protocol == MQTT_PROTOCOL_V5;
    if ((v5 && reason == MQTT_RC_BAD_USERNAME_OR_PASSWORD) || (!v5 && reason == 4))
        return QStringLiteral("%1 refused %2: %3 (check the password)").arg(brokerName(), user, text);
    if ((v5 && reason == MQTT_RC_NOT_AUTHORIZED) || (!v5 && reason == 5))
        return QStringLiteral("%1 refused %2, client id %3: %4").arg(brokerName(), user, m_identity.clientId, text);
    if (v5 && reason == MQTT_RC_QOS_NOT_SUPPORTED)
        return QStringLiteral("%1 refused the connection: %2 (the broker takes no QoS 1, as with max_qos 0; the "
                              "recorder publishes with QoS 1 and a QoS 1 last will)")
            .arg(brokerName(), text);
    return QStringLiteral("%1 refused the connection: %2").arg(brokerName(), text);
}

void MqttPublisher::onConnect(mosquitto *, void *self, int rc, int, const mosquitto_property *props)
{
    auto *p = static_cast<MqttPublisher *>(self);
    p->m_unsentWill.reset(); // the CONNECT went
    if (rc != 0) {
        char *reasonString = nullptr;
        if (props)
            mosquitto_property_read_string(props, MQTT_PROP_REASON_STRING, &reasonString, false);
        const QString reasonText = reasonString ? QString::fromUtf8(reasonString) : QString();
        std::free(reasonString);
        const bool v5 = p->m_protocol == MQTT_PROTOCOL_V5;
        p->m_failureKind = QStringLiteral("connack %1").arg(rc);
        if ((v5 && rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION) || (!v5 && rc == 1)) {
            if (v5) {
                // A broker of MQTT 3.1.1 only.
                p->m_protocol = MQTT_PROTOCOL_V311;
                emit p->event(QStringLiteral("mqtt: %1 does not speak MQTT 5: publishing with MQTT 3.1.1, where the "
                                             "broker cannot say which messages it refuses")
                                  .arg(p->brokerName()));
                p->m_failure = {Retry::AtOnce, QString()};
                return;
            }
        }
        // A busy or unavailable broker is worth waiting for; any other
        // answer is a refusal.
        const bool busy = v5 ? (rc == MQTT_RC_SERVER_UNAVAILABLE || rc == MQTT_RC_SERVER_BUSY
                                || rc == MQTT_RC_CONNECTION_RATE_EXCEEDED || rc == MQTT_RC_QUOTA_EXCEEDED)
                             : rc == 3;
        p->m_failure = {busy ? Retry::Backoff : Retry::Refusal, p->connackCause(rc, reasonText)};
        return;
    }
    // The broker's limits (MQTT 5; a broker that gives none has none). The
    // library keeps to its Receive Maximum and refuses a packet over its
    // Maximum Packet Size; our batches are made to fit both. We send no
    // topic aliases, so its Topic Alias Maximum holds whatever it is.
    std::uint16_t receiveMaximum = 65535;
    std::uint32_t maximumPacket = 0;
    if (props) {
        mosquitto_property_read_int16(props, MQTT_PROP_RECEIVE_MAXIMUM, &receiveMaximum, false);
        mosquitto_property_read_int32(props, MQTT_PROP_MAXIMUM_PACKET_SIZE, &maximumPacket, false);
    }
    p->m_receiveMaximum = std::max<int>(1, receiveMaximum);
    p->m_maximumPacket = maximumPacket;
    p->m_link = Link::Up;
    p->m_connected = true;
    p->m_connectedAt = Clock::now();
    p->m_rateSince = p->m_connectedAt;
    p->m_ratePushed = p->m_queue.pushed();
    p->m_rateTaken = p->m_queue.acknowledged() + p->m_queue.refused();
    p->m_rateWaiting = p->m_queue.waiting();
    p->m_lastAckAt = p->m_connectedAt;
    p->m_stallTold = false;
    p->m_takeoverSuspected = p->m_closedByBroker;
    p->m_closedByBroker = false;
    const bool again = p->m_everConnected;
    p->m_everConnected = true;
    p->m_toldKind.clear();
    p->m_failuresSinceTold = 0;
    QString limits;
    if (receiveMaximum < 65535)
        limits += QStringLiteral(", at most %1 messages unacknowledged").arg(receiveMaximum);
    if (maximumPacket > 0)
        limits += QStringLiteral(", packets up to %1 bytes").arg(maximumPacket);
    emit p->event(QStringLiteral("mqtt: %1 %2, publishing on %3/%4")
                      .arg(again ? QStringLiteral("connected again to") : QStringLiteral("connected to"),
                           p->brokerName(), p->m_identity.topicPrefix,
                           limits.isEmpty() ? QString() : QStringLiteral(" (the broker takes%1)").arg(limits.mid(1))));
    p->publishOnConnect();
}

void MqttPublisher::onDisconnect(mosquitto *, void *self, int rc, const mosquitto_property *props)
{
    auto *p = static_cast<MqttPublisher *>(self);
    if (p->m_link != Link::Up && p->m_link != Link::Connecting)
        return;
    if (p->m_failure)
        return;
    // A reason code of the broker's DISCONNECT (MQTT 5), 0x80 and above;
    // below, the library's own error numbers.
    if (rc == MQTT_RC_SESSION_TAKEN_OVER) {
        p->m_failureKind = QStringLiteral("takeover");
        p->m_failure = {Retry::Takeover,
                        QStringLiteral("another client uses the id %1 on %2: it took the session over")
                            .arg(p->m_identity.clientId, p->brokerName())};
        return;
    }
    if (rc >= 0x80) {
        char *reasonString = nullptr;
        if (props)
            mosquitto_property_read_string(props, MQTT_PROP_REASON_STRING, &reasonString, false);
        QString why = QString::fromUtf8(mosquitto_reason_string(rc));
        if (reasonString)
            why += QStringLiteral(": ") + QString::fromUtf8(reasonString);
        std::free(reasonString);
        if (rc == MQTT_RC_QOS_NOT_SUPPORTED)
            why += QStringLiteral(" (the broker takes no QoS 1, as with max_qos 0)");
        const bool refusal = rc == MQTT_RC_NOT_AUTHORIZED || rc == MQTT_RC_QOS_NOT_SUPPORTED || rc == MQTT_RC_BANNED
            || rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD;
        p->m_failureKind = QStringLiteral("disconnect %1").arg(rc);
        p->m_failure = {refusal ? Retry::Refusal : Retry::Backoff,
                        QStringLiteral("%1 closed the connection: %2").arg(p->brokerName(), why)};
        return;
    }
    if (rc == MOSQ_ERR_KEEPALIVE && p->m_link == Link::Up) {
        p->m_failureKind = QStringLiteral("keepalive");
        p->m_failure = {Retry::Backoff,
                        QStringLiteral("connection to %1 lost: no answer to the keep-alive within %2 s (the broker "
                                       "hangs, or the network drops the packets)")
                            .arg(p->brokerName())
                            .arg(p->m_options.keepAliveSeconds)};
        return;
    }
    // Anything else the loop finds as a closed socket.
}

void MqttPublisher::onPublish(mosquitto *, void *self, int mid, int reason, const mosquitto_property *)
{
    auto *p = static_cast<MqttPublisher *>(self);
    // A QoS 0 message may be written (and so done with) before
    // mosquitto_publish() returns: its id is not known yet.
    if (p->m_collectWritten)
        p->m_writtenAtOnce.push_back(mid);
    const auto it =
        std::find_if(p->m_pending.begin(), p->m_pending.end(), [mid](const auto &e) { return e.first == mid; });
    const bool batch = p->m_queue.batchOf(mid) > 0;
    if (batch || it != p->m_pending.end()) {
        // The broker's own answer (a QoS 0 message comes here once written).
        p->m_lastAckAt = Clock::now();
        if (p->m_stallTold) {
            p->m_stallTold = false;
            emit p->event(QStringLiteral("mqtt: %1 acknowledges again").arg(p->brokerName()));
        }
    }
    if (batch) {
        p->batchAnswered(mid, reason);
        return;
    }
    // Under MQTT 5 a reason of 0x80 and above is the broker's refusal (its
    // access list denies the topic, the message is too large, ...); 3.1.1
    // acknowledges without a word.
    const bool accepted = reason < 0x80;
    if (!accepted) {
        p->m_refusedWhy = QString::fromUtf8(mosquitto_reason_string(reason));
        if (reason == MQTT_RC_NOT_AUTHORIZED)
            p->m_refusedWhy += QStringLiteral(" (check the broker's access list for %1)")
                                   .arg(p->m_options.user.isEmpty() ? QStringLiteral("anonymous clients")
                                                                    : QStringLiteral("user ") + p->m_options.user);
    }
    if (it != p->m_pending.end()) {
        if (!accepted) {
            ++p->m_refusedOther;
            p->m_refusedTopic = it->second;
        }
        p->m_pending.erase(it);
    }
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
            p->publishDiscovery(version);
        }
        return;
    }
    if (p->m_dialect) {
        bool handled = false;
        const QList<PublishingDialect::Message> answer =
            p->m_dialect->received(topic, payload, message->retain, &handled);
        p->publish(answer);
        if (handled)
            return;
    }
    emit p->received(topic, payload, message->retain, message->qos);
}

void MqttPublisher::onLog(mosquitto *mosq, void *self, int level, const char *text)
{
    if (level != MOSQ_LOG_ERR)
        return;
    // OpenSSL's reasons for a failed handshake come only through the log,
    // while the connection is still there to ask why.
    auto *p = static_cast<MqttPublisher *>(self);
    const QString line = QString::fromUtf8(text);
    std::lock_guard lock(p->m_logMutex);
    if (line.contains(QLatin1String("host name verification failed"), Qt::CaseInsensitive))
        p->m_hostNameRefused = true;
    else
        p->m_lastError = line;
    if (auto *ssl = static_cast<SSL *>(mosquitto_ssl_get(mosq))) {
        const long verdict = SSL_get_verify_result(ssl);
        if (verdict != X509_V_OK)
            p->m_verifyResult = verdict;
    }
}

void MqttPublisher::publish(const QList<PublishingDialect::Message> &messages, int *lastMid)
{
    for (const PublishingDialect::Message &m : messages)
        publish(m.topic, m.payload, m.retain, lastMid, m.qos);
}

void MqttPublisher::publishFarewell()
{
    if (m_dialect) {
        publish(m_dialect->farewell(), &m_offlineMid);
        return;
    }
    publish(topic("status"), offlinePayload(), true, &m_offlineMid);
}

void MqttPublisher::publish(const QByteArray &to, const QByteArray &payload, bool retain, int *mid, int qos)
{
    int local = 0;
    const int rc =
        mosquitto_publish(m_mosq, &local, to.constData(), int(payload.size()), payload.constData(), qos, retain);
    const bool handedOver = rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN;
    m_lastPublishRc = rc;
    if (mid)
        *mid = handedOver ? local : -1;
    // To name the topic if the broker refuses it (batches are the queue's).
    if (handedOver && !mid && qos > 0 && m_protocol == MQTT_PROTOCOL_V5 && m_pending.size() < 1000)
        m_pending.emplace_back(local, to);
}

void MqttPublisher::publishDiscovery(const QString &version)
{
    int speedUnit = -1;
    {
        std::lock_guard lock(m_mutex);
        if (!m_config.isEmpty()) {
            const QJsonObject spd = QJsonDocument::fromJson(m_config).object().value(QStringLiteral("SPD")).toObject();
            if (spd.contains(QStringLiteral("index")))
                speedUnit = spd.value(QStringLiteral("index")).toInt(-1);
        }
    }
    QList<mqttpayload::Control> controls;
    {
        std::lock_guard lock(m_mutex);
        controls = m_controls;
        m_controlsDirty = false;
    }
    for (const auto &m : mqttpayload::Discovery(m_options.discoveryPrefix, m_identity.topicPrefix, m_identity.counterId,
                                                m_identity.serial, version, speedUnit)
             + mqttpayload::ControlDiscovery(m_options.discoveryPrefix, m_identity.topicPrefix, m_identity.counterId,
                                             controls))
        publish(m.topic, m.payload, true);
}

void MqttPublisher::subscribe()
{
    // Under MQTT 5 the retained flag comes as published: a retained command
    // is told apart even when it comes while we are subscribed (under 3.1.1
    // the broker clears it on a message it passes on at once).
    QList<QByteArray> topics = m_subscriptions;
    if (m_dialect)
        topics += m_dialect->subscriptions();
    for (const QByteArray &t : topics) {
        if (m_protocol == MQTT_PROTOCOL_V5)
            mosquitto_subscribe_v5(m_mosq, nullptr, t.constData(), 1, MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
        else
            mosquitto_subscribe(m_mosq, nullptr, t.constData(), 1);
    }
}

void MqttPublisher::publishOnConnect()
{
    // The commands' subscriptions before "online": whoever sees the
    // recorder online may command it (the broker takes our packets in order).
    subscribe();
    if (m_dialect) {
        // The dialect learns the counter's state first: the births say it.
        std::optional<bool> counter;
        QByteArray config;
        QString version;
        {
            std::lock_guard lock(m_mutex);
            counter = m_counterConnected;
            config = m_config;
            version = m_version;
            m_counterDirty = false;
            m_configDirty = false;
        }
        if (counter)
            publish(m_dialect->counterChanged(*counter));
        if (!config.isEmpty())
            publish(m_dialect->configurationChanged(config, version));
        publish(m_dialect->connected());
        return;
    }
    publish(topic("status"), QByteArrayLiteral("online"), true);
    {
        std::lock_guard lock(m_mutex);
        m_counterDirty = m_counterConnected.has_value();
        m_configDirty = !m_config.isEmpty();
        m_latestFresh = m_latest.has_value();
        m_relayChanged = m_latest.has_value();
    }
    if (m_options.discovery) {
        const QByteArray haStatus = (m_options.discoveryPrefix + QStringLiteral("/status")).toUtf8();
        mosquitto_subscribe(m_mosq, nullptr, haStatus.constData(), 1);
        {
            std::lock_guard lock(m_mutex);
            m_discoveryVersion = m_version;
        }
        publishDiscovery(m_discoveryVersion);
    }
    // No batch of records from inside the callback: the loop's next turn (at
    // once) sends them, the batches the last client left unacknowledged
    // (requeued oldest first) ahead of newer ones.
}

void MqttPublisher::pump(Clock::time_point now)
{
    // A connection that stays up ends a takeover's backoff.
    if (m_takeoverSeconds != FirstTakeoverSeconds && now - m_connectedAt >= SteadyConnection)
        m_takeoverSeconds = FirstTakeoverSeconds;
    if (m_takeoverSuspected && now - m_connectedAt >= SteadyConnection)
        m_takeoverSuspected = false;
    // A connection that held a while ends the backoff; one the broker
    // closes each time right after accepting it does not.
    if (m_backoffSeconds != 1 && now - m_connectedAt >= std::chrono::seconds(MaxBackoffSeconds))
        m_backoffSeconds = 1;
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
            && (now - m_lastState >= (m_relayChanged ? Clock::duration(RelayChangeSpacing) : StatePeriod)
                || m_finishing)) {
            state = m_latest;
            m_latestFresh = false;
            m_relayChanged = false;
        }
    }
    if (m_dialect) {
        // The records taken before the counter went go out before its death.
        if (counter && !*counter)
            pumpRecords(now, true);
        if (counter)
            publish(m_dialect->counterChanged(*counter));
        if (!config.isEmpty())
            publish(m_dialect->configurationChanged(config, version));
        for (const auto &[to, payload] : messages)
            publish(to, payload, false);
        pumpRecords(now);
        return;
    }
    if (counter)
        publish(topic("counter"), *counter ? QByteArrayLiteral("connected") : QByteArrayLiteral("disconnected"), true);
    if (!config.isEmpty())
        publish(topic("config"), config, true);
    // The device's firmware version is in the discovery messages, and the
    // controls' steps follow the decimal places.
    if (discoveryAgain) {
        m_discoveryVersion = version;
        publishDiscovery(version);
    }
    for (const auto &[to, payload] : messages)
        publish(to, payload, false);
    if (state) {
        publish(topic("state"), mqttpayload::State(m_runId, *state, m_queue.dropped()), true, nullptr, 0);
        m_lastState = now;
    }

    pumpRecords(now);
}

void MqttPublisher::pumpRecords(Clock::time_point now, bool flush)
{
    // Whole batches at once, the rest each second; never more than a window
    // of unacknowledged batches, so a backlog drains at the broker's pace.
    if (m_dialect && !m_dialect->recordsMayGo())
        return;
    // The broker refused records for now (its quota, a denial): they wait,
    // but for the end's last chance.
    if (now < m_recordsHeldUntil && !m_finishing)
        return;
    const QByteArray recordsTopic = topic("records");
    while (m_link == Link::Up && windowOpen()) {
        const std::size_t waiting = m_queue.waiting();
        if (waiting == 0 || (waiting < m_fullBatch && now - m_lastBatch < BatchPeriod && !m_finishing && !flush))
            break;
        // A backlog goes in larger batches: fewer messages in the broker's
        // window carry more records.
        std::size_t count = std::min({waiting, m_batchCap, batchRoom()});
        const bool firstInFlight = m_queue.batchesInFlight() == 0;
        std::vector<Record> batch = m_queue.takeBatch(count);
        QByteArray payload;
        if (!m_dialect) {
            // Within the broker's Maximum Packet Size: fewer records, down
            // to one; a record too large even alone can never be delivered.
            for (payload = mqttpayload::Records(m_runId, batch); !fits(recordsTopic, payload);
                 payload = mqttpayload::Records(m_runId, batch)) {
                if (batch.size() == 1) {
                    m_queue.refuseTaken();
                    m_refusedWhy = QStringLiteral("one record makes a message of %1 bytes, over the broker's "
                                                  "Maximum Packet Size of %2")
                                       .arg(payload.size())
                                       .arg(m_maximumPacket);
                    m_refusedTopic = recordsTopic;
                    batch.clear();
                    break;
                }
                m_queue.unsend();
                const std::size_t smaller = std::size_t(double(batch.size()) * m_maximumPacket / payload.size() * 0.9);
                m_batchCap = std::clamp<std::size_t>(smaller, 1, batch.size() - 1);
                batch = m_queue.takeBatch(m_batchCap);
            }
            if (batch.empty())
                continue;
        }
        int mid = -1;
        m_writtenAtOnce.clear();
        m_collectWritten = true;
        m_lastPublishRc = MOSQ_ERR_SUCCESS;
        if (m_dialect) {
            for (const PublishingDialect::Message &m : m_dialect->records(batch)) {
                int other = -1;
                publish(m.topic, m.payload, m.retain, m.carriesRecords ? &mid : &other, m.qos);
            }
        } else {
            publish(recordsTopic, payload, false, &mid);
        }
        m_collectWritten = false;
        if (mid < 0) {
            m_queue.unsend();
            // The library found the packet over the broker's limit (a
            // dialect's batch): smaller ones next time.
            if (m_lastPublishRc == MOSQ_ERR_OVERSIZE_PACKET && batch.size() > 1) {
                m_batchCap = std::max<std::size_t>(1, batch.size() / 2);
                continue;
            }
            break;
        }
        if (firstInFlight)
            m_inFlightSince = now;
        m_queue.sent(mid);
        if (std::find(m_writtenAtOnce.begin(), m_writtenAtOnce.end(), mid) != m_writtenAtOnce.end())
            m_queue.acknowledge(mid);
        m_lastBatch = now;
    }
}

bool MqttPublisher::fits(const QByteArray &to, const QByteArray &payload) const
{
    if (m_maximumPacket == 0)
        return true;
    // Fixed header (at most 5 bytes), topic, packet id, properties' length.
    const std::size_t packet = 5 + 2 + std::size_t(to.size()) + 2 + 1 + std::size_t(payload.size());
    return packet <= m_maximumPacket;
}

std::size_t MqttPublisher::batchRoom() const
{
    // At most half the buffer in flight: the other half takes new records
    // while the broker has yet to acknowledge.
    const std::size_t maxInFlight = std::max<std::size_t>(1, m_queue.capacity() / 2);
    const std::size_t inFlight = m_queue.inFlight();
    return inFlight >= maxInFlight ? 1 : std::max<std::size_t>(1, maxInFlight - inFlight);
}

bool MqttPublisher::windowOpen() const
{
    // The broker's Receive Maximum, less a few for the other topics' QoS 1
    // messages; within our own bound.
    const int reserve = std::min(ReservedInFlight, m_receiveMaximum / 4);
    const int window = std::clamp(m_receiveMaximum - reserve, 1, BatchesInFlight);
    if (m_queue.batchesInFlight() >= std::size_t(window))
        return false;
    const std::size_t maxInFlight = std::max<std::size_t>(1, m_queue.capacity() / 2);
    const std::size_t inFlight = m_queue.inFlight();
    return inFlight == 0 || inFlight + m_fullBatch <= maxInFlight;
}

void MqttPublisher::batchAnswered(int mid, int reason)
{
    const auto now = Clock::now();
    if (reason < 0x80) {
        m_queue.acknowledge(mid, true);
        m_recordRetrySeconds = 1;
        return;
    }
    const QString why = QString::fromUtf8(mosquitto_reason_string(reason));
    const std::size_t count = m_queue.batchOf(mid);
    if (reason == MQTT_RC_PACKET_TOO_LARGE && count > 1) {
        // A limit the broker did not announce (Mosquitto's
        // message_size_limit): the batch goes again in smaller ones.
        m_batchCap = std::max<std::size_t>(1, std::min(m_batchCap, count) / 2);
        m_queue.requeue();
        return;
    }
    if (reason == MQTT_RC_PACKET_TOO_LARGE || reason == MQTT_RC_TOPIC_NAME_INVALID
        || reason == MQTT_RC_PAYLOAD_FORMAT_INVALID) {
        // Never to be delivered, however often sent: dropped and counted.
        m_queue.acknowledge(mid, false);
        m_refusedWhy = why;
        m_refusedTopic = topic("records");
        return;
    }
    // Quota exceeded, not authorized (a denial that may be lifted), an
    // error of the broker's own: a later attempt may get through. The
    // records wait (with those in flight behind them, which may reach the
    // broker twice: QoS 1 allows it) and go again after a backoff.
    m_queue.requeue();
    m_recordsHeldUntil = now + std::chrono::seconds(m_recordRetrySeconds);
    m_recordRetrySeconds = std::min(m_recordRetrySeconds * 2, MaxBackoffSeconds);
    m_retryWhy = why;
    if (reason == MQTT_RC_NOT_AUTHORIZED)
        m_retryWhy += QStringLiteral(" (check the broker's access list for %1)")
                          .arg(m_options.user.isEmpty() ? QStringLiteral("anonymous clients")
                                                        : QStringLiteral("user ") + m_options.user);
    ++m_retries;
}

void MqttPublisher::reportRetry(Clock::time_point now, bool force)
{
    if (m_retries == m_retriesTold || (!force && now - m_retryToldAt < DroppedTellPeriod))
        return;
    m_retriesTold = m_retries;
    m_retryToldAt = now;
    const auto wait = std::chrono::ceil<std::chrono::seconds>(m_recordsHeldUntil - now).count();
    emit event(QStringLiteral("mqtt: %1 refuses records on %2 for now: %3: %4 records wait, trying again in %5 s")
                   .arg(brokerName(), QString::fromUtf8(topic("records")), m_retryWhy)
                   .arg(m_queue.size())
                   .arg(std::max<long long>(0, wait)));
}

void MqttPublisher::watchRate(Clock::time_point now)
{
    if (m_link != Link::Up || now - m_rateSince < RateWindow)
        return;
    const double seconds = std::chrono::duration<double>(now - m_rateSince).count();
    const quint64 pushed = m_queue.pushed();
    const quint64 taken = m_queue.acknowledged() + m_queue.refused();
    const std::size_t waiting = m_queue.waiting();
    const double made = double(pushed - m_ratePushed) / seconds;
    const double took = double(taken - m_rateTaken) / seconds;
    // Records pile up outside the window of unacknowledged batches: the
    // broker takes them slower than the counter makes them.
    const bool behind = waiting > 2 * m_fullBatch && waiting > m_rateWaiting && took < made * 0.95;
    if (behind && (!m_rateTold || now - m_rateToldAt >= RateTellPeriod)) {
        const std::size_t room = m_queue.capacity() - std::min(m_queue.capacity(), m_queue.size());
        const double minutes = double(room) / std::max(0.01, made - took) / 60;
        emit event(QStringLiteral("mqtt: %1 acknowledges %2 records/s, the counter makes %3: the buffer fills in %4 "
                                  "min (%5 records wait)")
                       .arg(brokerName())
                       .arg(qRound64(took))
                       .arg(qRound64(made))
                       .arg(minutes < 10 ? QString::number(minutes, 'f', 1) : QString::number(qRound64(minutes)))
                       .arg(m_queue.size()));
        m_rateTold = true;
        m_rateToldAt = now;
    } else if (!behind && m_rateTold && waiting <= m_fullBatch) {
        m_rateTold = false;
        emit event(QStringLiteral("mqtt: %1 keeps pace with the counter again").arg(brokerName()));
    }
    m_rateSince = now;
    m_ratePushed = pushed;
    m_rateTaken = taken;
    m_rateWaiting = waiting;
}

void MqttPublisher::watchStall(Clock::time_point now)
{
    if (m_link != Link::Up || m_stallTold || m_queue.batchesInFlight() == 0)
        return;
    const auto since = std::max(m_lastAckAt, m_inFlightSince);
    if (now - since < std::chrono::seconds(StallSeconds))
        return;
    m_stallTold = true;
    emit event(QStringLiteral("mqtt: %1 has acknowledged nothing for %2 s: %3 records wait (the broker hangs or is "
                              "overloaded, or the network drops the packets)")
                   .arg(brokerName())
                   .arg(std::chrono::duration_cast<std::chrono::seconds>(now - since).count())
                   .arg(m_queue.size()));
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

void MqttPublisher::reportRefusedMessages(Clock::time_point now, bool force)
{
    const quint64 refused = m_queue.refused() + m_refusedOther;
    if (refused == m_refusedTold || (!force && now - m_refusedToldAt < DroppedTellPeriod))
        return;
    m_refusedTold = refused;
    m_refusedToldAt = now;
    emit event(QStringLiteral("mqtt: %1 refused messages on %2: %3: %4 records dropped so far (the broker can never "
                              "take them)")
                   .arg(brokerName(), QString::fromUtf8(m_refusedTopic), m_refusedWhy)
                   .arg(m_queue.refused()));
}

} // namespace norvik

#include "moc_MqttPublisher.cpp"
