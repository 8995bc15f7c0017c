#include "mqtt/SparkplugNode.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace norvik {

using sparkplug::DataType;
using sparkplug::Metric;
namespace alias = sparkplug::alias;

namespace {

quint64 now()
{
    return quint64(QDateTime::currentMSecsSinceEpoch());
}

Metric named(const QString &name, quint64 aliasNumber, DataType type, decltype(Metric::value) value)
{
    Metric m;
    m.name = name;
    m.alias = aliasNumber;
    m.type = type;
    m.value = std::move(value);
    return m;
}

// A list entry's text as the configuration gives it: a text, or a number.
decltype(Metric::value) entryText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 9);
    return std::monostate{};
}

} // namespace

SparkplugNode::SparkplugNode(const Identity &identity, QObject *parent)
    : QObject(parent)
    , m_identity(identity)
{}

bool SparkplugNode::IsIntegerParameter(const QString &name)
{
    // The divisor is the counter's one integer parameter; the other numbers
    // are single-precision floats.
    return name == u"DIV";
}

quint64 SparkplugNode::nextSeq()
{
    const quint64 seq = m_seq;
    m_seq = (m_seq + 1) % 256;
    return seq;
}

PublishingDialect::Message SparkplugNode::message(const char *type, bool device,
                                                  const QList<sparkplug::Metric> &metrics, int qos)
{
    sparkplug::Payload p;
    p.timestamp = now();
    p.seq = nextSeq();
    p.metrics = metrics;
    return {sparkplug::Topic(m_identity.group, type, m_identity.node, device ? m_identity.device : QString()),
            sparkplug::Encode(p), qos, false};
}

PublishingDialect::Message SparkplugNode::will()
{
    // A new connection, a new birth/death number: a host tells the death of
    // this connection from that of the one before. An attempt whose CONNECT
    // never went out (the broker could not be reached) used none.
    m_bdSeq = m_nextBdSeq;
    m_born = false;
    m_deviceBorn = false;
    m_hostOnline = false;
    return farewell().constFirst();
}

void SparkplugNode::connectSent()
{
    m_nextBdSeq = (m_bdSeq.load() + 1) % 256;
}

QList<PublishingDialect::Message> SparkplugNode::farewell()
{
    sparkplug::Payload p;
    p.timestamp = now();
    p.metrics << named(QStringLiteral("bdSeq"), 0, DataType::Int64, qint64(m_bdSeq.load()));
    p.metrics.last().alias.reset();
    return {{sparkplug::Topic(m_identity.group, "NDEATH", m_identity.node), sparkplug::Encode(p), 1, false}};
}

QList<QByteArray> SparkplugNode::subscriptions() const
{
    QList<QByteArray> topics{sparkplug::Topic(m_identity.group, "NCMD", m_identity.node),
                             sparkplug::Topic(m_identity.group, "DCMD", m_identity.node, m_identity.device)};
    if (!m_identity.primaryHost.isEmpty())
        topics << QByteArray(sparkplug::Namespace) + "/STATE/" + m_identity.primaryHost.toUtf8();
    return topics;
}

QList<PublishingDialect::Message> SparkplugNode::connected()
{
    // With a primary host, the births wait for its word (its retained state
    // comes with the subscription).
    if (!m_identity.primaryHost.isEmpty() && !m_hostOnline)
        return {};
    return births();
}

QList<PublishingDialect::Message> SparkplugNode::births()
{
    if (!m_born)
        m_bornSince = now();
    m_born = true;
    m_seq = 0;
    sparkplug::Payload p;
    p.timestamp = now();
    p.seq = nextSeq();
    Metric bdSeq = named(QStringLiteral("bdSeq"), 0, DataType::Int64, qint64(m_bdSeq.load()));
    bdSeq.alias.reset();
    // The rebirth control goes by its name alone, aliases or not: a host
    // asks for a rebirth when it knows no alias of ours.
    Metric rebirth = named(sparkplug::RebirthName, 0, DataType::Boolean, false);
    rebirth.alias.reset();
    p.metrics << bdSeq << rebirth
              << named(QStringLiteral("Node Info/Program Version"), alias::ProgramVersion, DataType::String,
                       m_identity.programVersion);
    for (Metric &m : p.metrics)
        m.timestamp = p.timestamp;
    QList<Message> out{{sparkplug::Topic(m_identity.group, "NBIRTH", m_identity.node), sparkplug::Encode(p), 0, false}};
    m_deviceBorn = false;
    if (m_attached)
        out << deviceBirth();
    return out;
}

QList<Metric> SparkplugNode::parameterMetrics(bool forBirth) const
{
    QList<Metric> out = m_parameters + m_parameterTexts;
    out << named(QStringLiteral("Device Info/Firmware Version"), alias::FirmwareVersion, DataType::String,
                 m_firmwareVersion.isEmpty() ? decltype(Metric::value)() : m_firmwareVersion);
    if (!forBirth)
        for (Metric &m : out)
            m.name.clear();
    return out;
}

PublishingDialect::Message SparkplugNode::deviceBirth()
{
    m_deviceBorn = true;
    m_published.clear();
    // The counter's values now: the newest record, waiting or not; the ones
    // held before it follow as historical data.
    std::optional<Record> newest = m_queue ? m_queue->newest() : std::nullopt;
    if (!newest || (m_lastRecord && m_lastRecord->Number > newest->Number))
        newest = m_lastRecord;
    QList<Metric> metrics;
    if (newest) {
        metrics = sparkplug::RecordMetrics(*newest, true, false);
    } else {
        // No record yet: every value known by name and type, null.
        Record none;
        none.Time = QDateTime::currentDateTimeUtc();
        metrics = sparkplug::RecordMetrics(none, true, false);
        for (Metric &m : metrics)
            m.value = std::monostate{};
    }
    const quint64 t = now();
    metrics << named(sparkplug::ResetCounterName, alias::ResetCounter, DataType::Boolean, false);
    metrics.last().timestamp = t;
    for (Metric m : parameterMetrics(true)) {
        m.timestamp = t;
        metrics << m;
    }
    m_bornParameters.clear();
    for (const Metric &m : m_parameters)
        m_bornParameters << m.name;
    return message("DBIRTH", true, metrics);
}

PublishingDialect::Message SparkplugNode::deviceDeath()
{
    m_deviceBorn = false;
    return message("DDEATH", true, {});
}

QList<PublishingDialect::Message> SparkplugNode::counterChanged(bool attached)
{
    m_attached = attached;
    if (!m_born)
        return {};
    if (attached && !m_deviceBorn)
        return {deviceBirth()};
    if (!attached && m_deviceBorn)
        return {deviceDeath()};
    return {};
}

QList<PublishingDialect::Message> SparkplugNode::configurationChanged(const QByteArray &json, const QString &version)
{
    const QJsonObject config = QJsonDocument::fromJson(json).object();
    QList<Metric> parameters;
    QList<Metric> texts;
    quint64 index = 0;
    for (auto it = config.begin(); it != config.end(); ++it) {
        if (it.key() == u"version")
            continue;
        const QString name = sparkplug::ParametersFolder + it.key();
        const quint64 a = alias::FirstParameter + index;
        const QJsonValue v = it.value();
        if (v.isBool()) {
            parameters << named(name, a, DataType::Boolean, v.toBool());
        } else if (v.isDouble()) {
            if (IsIntegerParameter(it.key()))
                parameters << named(name, a, DataType::Int32, qint64(v.toDouble()));
            else
                parameters << named(name, a, DataType::Float, float(v.toDouble()));
        } else if (v.isObject()) {
            // A list: its entry index is the value to read and write; the
            // entry's text goes beside it, a metric of its own that every
            // host shows (not all of them show a metric's properties).
            const QJsonObject entry = v.toObject();
            parameters << named(name, a, DataType::Int32, qint64(entry.value(QStringLiteral("index")).toInt()));
            texts << named(sparkplug::ParameterTextsFolder + it.key(), alias::FirstParameterText + index,
                           DataType::String, entryText(entry.value(QStringLiteral("value"))));
        } else {
            continue;
        }
        ++index;
    }
    const QList<Metric> before = parameterMetrics(false);
    m_parameters = parameters;
    m_parameterTexts = texts;
    m_firmwareVersion = version;
    if (!m_born || !m_deviceBorn)
        return {};
    QStringList names;
    for (const Metric &m : m_parameters)
        names << m.name;
    if (names != m_bornParameters)
        return {deviceBirth()};
    QList<Metric> changed;
    const quint64 t = now();
    for (Metric m : parameterMetrics(false)) {
        const auto old =
            std::find_if(before.begin(), before.end(), [&](const Metric &b) { return b.alias == m.alias; });
        if (old != before.end() && old->value == m.value && old->type == m.type)
            continue;
        m.timestamp = t;
        changed << m;
    }
    if (changed.isEmpty())
        return {};
    return {message("DDATA", true, changed)};
}

std::optional<SparkplugNode::HostState> SparkplugNode::ReadHostState(const QByteArray &payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue online = document.object().value(QStringLiteral("online"));
    const QJsonValue timestamp = document.object().value(QStringLiteral("timestamp"));
    if (!online.isBool() || !timestamp.isDouble() || timestamp.toDouble() < 0)
        return std::nullopt;
    return HostState{online.toBool(), qint64(timestamp.toDouble())};
}

QList<PublishingDialect::Message> SparkplugNode::records(const std::vector<Record> &batch)
{
    QList<Message> out;
    if (batch.empty())
        return out;
    if (!m_deviceBorn)
        out << deviceBirth();
    QList<Metric> metrics;
    metrics.reserve(qsizetype(batch.size()) * 10);
    for (const Record &r : batch) {
        // Taken before this birth: held while the node was not born.
        const bool historical = m_bornSince && sparkplug::Milliseconds(r.Time) < *m_bornSince;
        const QList<Metric> values = sparkplug::RecordMetrics(r, false, historical);
        if (!m_identity.reportByException) {
            metrics += values;
            continue;
        }
        // The record number always, so the host knows which record it was;
        // the others when they changed.
        for (const Metric &m : values) {
            auto last = m_published.find(*m.alias);
            if (m.alias != alias::Record && last != m_published.end() && *last == m.value)
                continue;
            m_published.insert(*m.alias, m.value);
            metrics << m;
        }
    }
    m_lastRecord = batch.back();
    out << message("DDATA", true, metrics);
    out.last().carriesRecords = true;
    // Records that waited for the broker after the counter went: its death
    // again once they are out.
    if (!m_attached)
        out << deviceDeath();
    return out;
}

QList<PublishingDialect::Message> SparkplugNode::received(const QByteArray &topic, const QByteArray &payload,
                                                          bool retained, bool *handled)
{
    *handled = true;
    if (!m_identity.primaryHost.isEmpty()
        && topic == QByteArray(sparkplug::Namespace) + "/STATE/" + m_identity.primaryHost.toUtf8()) {
        const std::optional<HostState> state = ReadHostState(payload);
        if (!state) {
            // Not Sparkplug 3.0's word (an older host's "OFFLINE", a stray
            // message): no change of the host's state.
            emit event(QStringLiteral("sparkplug: a state of the primary host %1 that is no Sparkplug 3.0 state: "
                                      "ignored")
                           .arg(m_identity.primaryHost));
            return {};
        }
        // A state older than the one taken is stale (a retained one that
        // comes after the host's fresh word).
        if (state->timestamp < m_hostTimestamp)
            return {};
        m_hostTimestamp = state->timestamp;
        const bool online = state->online;
        if (online == m_hostOnline)
            return {};
        m_hostOnline = online;
        if (!online) {
            if (!m_born)
                return {};
            // The host will not take what we send: the node's death for
            // everyone else, and a new connection whose births wait for the
            // host's word.
            emit event(QStringLiteral("sparkplug: the primary host %1 is offline: the node's death, records wait")
                           .arg(m_identity.primaryHost));
            m_born = false;
            m_deviceBorn = false;
            m_leaveReason = QStringLiteral("the primary host %1 is offline").arg(m_identity.primaryHost);
            return farewell();
        }
        emit event(QStringLiteral("sparkplug: the primary host %1 is online").arg(m_identity.primaryHost));
        return births();
    }
    const std::optional<sparkplug::Payload> p = sparkplug::Decode(payload);
    if (topic == sparkplug::Topic(m_identity.group, "NCMD", m_identity.node)) {
        if (!p)
            return {};
        for (const Metric &m : p->metrics) {
            const bool rebirth = m.name == sparkplug::RebirthName || (m.name.isEmpty() && m.alias == alias::Rebirth);
            if (rebirth && m.value == decltype(Metric::value)(true) && m_born)
                return births();
        }
        return {};
    }
    if (topic == sparkplug::Topic(m_identity.group, "DCMD", m_identity.node, m_identity.device)) {
        if (!p) {
            emit event(QStringLiteral("sparkplug: a command on %1 that is no Sparkplug B payload: ignored")
                           .arg(QString::fromUtf8(topic)));
            return {};
        }
        for (Metric m : p->metrics) {
            if (m.name.isEmpty() && m.alias) {
                // Known by its alias: the name it was born with.
                if (*m.alias == alias::ResetCounter)
                    m.name = sparkplug::ResetCounterName;
                for (const Metric &b : m_parameters)
                    if (b.alias == m.alias)
                        m.name = b.name;
            }
            QVariant value;
            if (const auto *b = std::get_if<bool>(&m.value))
                value = *b;
            else if (const auto *i = std::get_if<qint64>(&m.value))
                value = qlonglong(*i);
            else if (const auto *f = std::get_if<float>(&m.value))
                value = *f;
            else if (const auto *s = std::get_if<QString>(&m.value))
                value = *s;
            emit deviceCommand(m.name.isEmpty() ? QStringLiteral("alias %1").arg(m.alias.value_or(0)) : m.name, value,
                               retained);
        }
        return {};
    }
    *handled = false;
    return {};
}

} // namespace norvik

#include "moc_SparkplugNode.cpp"
