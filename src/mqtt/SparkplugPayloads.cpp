/*
 * Turns payload structs into Protocol Buffers bytes and back, and builds their topics.
 * RecordMetrics makes the metrics of one record; put into a Payload, they go through Encode, and
 * Decode takes the way back. An empty name marks a metric known by alias alone, which Encode then
 * sends without its datatype. No state is kept between calls: the sequence number and the choice
 * of birth or data come from the caller.
 */
#include "mqtt/SparkplugPayloads.h"

#include "sparkplug_b.pb.h"

#include <QDateTime>

namespace norvik::sparkplug {

namespace pb = norvik::sparkplug::proto;

QByteArray Encode(const Payload &payload)
{
    pb::Payload out;
    out.set_timestamp(payload.timestamp);
    // Asks whether seq is set, not for its value: a seq of 0 is still written.
    if (payload.seq)
        out.set_seq(*payload.seq);
    out.mutable_metrics()->Reserve(int(payload.metrics.size()));
    for (const Metric &m : payload.metrics) {
        pb::Payload::Metric *metric = out.add_metrics();
        if (!m.name.isEmpty())
            metric->set_name(m.name.toStdString());
        if (m.alias)
            metric->set_alias(*m.alias);
        if (m.timestamp)
            metric->set_timestamp(*m.timestamp);
        // Data by alias leave the type out: the birth gave it.
        if (!m.name.isEmpty() || !m.alias)
            metric->set_datatype(quint32(m.type));
        if (m.historical)
            metric->set_is_historical(true);
        // A null carries the flag and no value field; Decode then skips its switch and leaves the
        // monostate.
        if (std::holds_alternative<std::monostate>(m.value)) {
            metric->set_is_null(true);
        } else if (const auto *i = std::get_if<qint64>(&m.value)) {
            // Signed integers travel as their two's complement in the
            // unsigned fields.
            if (m.type == DataType::Int64)
                metric->set_long_value(quint64(*i));
            else
                metric->set_int_value(quint32(qint32(*i)));
        } else if (const auto *f = std::get_if<float>(&m.value)) {
            metric->set_float_value(*f);
        } else if (const auto *b = std::get_if<bool>(&m.value)) {
            metric->set_boolean_value(*b);
        } else if (const auto *s = std::get_if<QString>(&m.value)) {
            metric->set_string_value(s->toStdString());
        }
    }
    std::string bytes;
    out.SerializeToString(&bytes);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

std::optional<Payload> Decode(const QByteArray &bytes)
{
    pb::Payload in;
    if (!in.ParseFromArray(bytes.constData(), int(bytes.size())))
        return std::nullopt;
    Payload out;
    out.timestamp = in.timestamp();
    if (in.has_seq())
        out.seq = in.seq();
    for (const pb::Payload::Metric &metric : in.metrics()) {
        Metric m;
        m.name = QString::fromStdString(metric.name());
        if (metric.has_alias())
            m.alias = metric.alias();
        if (metric.has_timestamp())
            m.timestamp = metric.timestamp();
        // Data by alias arrive without a datatype, so this can be 0, which is no enumerator. The
        // value below is chosen by the field that is set, not by this type.
        m.type = DataType(metric.datatype());
        m.historical = metric.is_historical();
        if (!metric.is_null()) {
            switch (metric.value_case()) {
            case pb::Payload::Metric::kIntValue:
                // qint32 first brings the sign back: -5 travels as 4294967291, and widening that
                // straight to qint64 would keep the large positive number.
                m.value = qint64(qint32(metric.int_value()));
                break;
            case pb::Payload::Metric::kLongValue:
                m.value = qint64(metric.long_value());
                break;
            case pb::Payload::Metric::kFloatValue:
                m.value = metric.float_value();
                break;
            case pb::Payload::Metric::kDoubleValue:
                // Metric has no double alternative, so the value is narrowed and would be encoded
                // again as a float.
                m.value = float(metric.double_value());
                break;
            case pb::Payload::Metric::kBooleanValue:
                m.value = metric.boolean_value();
                break;
            case pb::Payload::Metric::kStringValue:
                m.value = QString::fromStdString(metric.string_value());
                break;
            default:
                break;
            }
        }
        out.metrics << m;
    }
    return out;
}

// "G", "DDATA", "N", "D" give spBv1.0/G/DDATA/N/D; without a device the topic ends at N. Nothing
// is replaced here: an id with a "/" would add a level, so ids go through IdLevel or IsValidId
// first.
QByteArray Topic(const QString &group, const char *type, const QString &node, const QString &device)
{
    QByteArray t = QByteArray(Namespace) + '/' + group.toUtf8() + '/' + type + '/' + node.toUtf8();
    if (!device.isEmpty())
        t += '/' + device.toUtf8();
    return t;
}

QString IdLevel(const QString &text)
{
    QString out = text;
    // Characters are replaced one for one, so different ids can meet: "a/b" and "a+b" both become
    // "a_b".
    for (QChar &c : out)
        if (c == u'/' || c == u'+' || c == u'#' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'_';
    return out.isEmpty() ? QStringLiteral("_") : out;
}

bool IsValidId(const QString &text)
{
    // Valid means that IdLevel would change nothing, so the two cannot disagree. The limit counts
    // UTF-8 bytes: 200 times "ä" is 400 bytes and fails.
    return !text.isEmpty() && IdLevel(text) == text && text.toUtf8().size() <= 255;
}

quint64 Milliseconds(const QDateTime &time)
{
    return quint64(time.toMSecsSinceEpoch());
}

QList<Metric> RecordMetrics(const Record &record, bool forBirth, bool historical)
{
    const quint64 t = Milliseconds(record.Time);
    const MeasurementSnapshot &v = record.Values;
    // The C++ type of value picks the variant's alternative, and Encode picks the wire field from
    // that. The casts in the list below must therefore agree with the DataType beside them: a
    // masked bit without bool() would not be stored as a bool.
    const auto metric = [&](const char *name, quint64 alias, DataType type, auto value) {
        Metric m;
        if (forBirth)
            m.name = QString::fromLatin1(name);
        m.alias = alias;
        m.type = type;
        m.value = value;
        m.timestamp = t;
        m.historical = historical;
        return m;
    };
    return {
        metric("Record", alias::Record, DataType::Int32, qint64(record.Number)),
        metric("Position", alias::Position, DataType::Float, v.Position),
        metric("Speed", alias::Speed, DataType::Float, v.Speed),
        metric("Cycles", alias::Cycles, DataType::Float, v.Cycles),
        metric("Pulses", alias::Pulses, DataType::Float, v.PulseCount),
        metric("PK1", alias::Pk1, DataType::Boolean, bool(v.IoState & MeasurementSnapshot::Pk1Bit)),
        metric("PK2", alias::Pk2, DataType::Boolean, bool(v.IoState & MeasurementSnapshot::Pk2Bit)),
        metric("A", alias::InputA, DataType::Boolean, bool(v.IoState & MeasurementSnapshot::InputABit)),
        metric("B", alias::InputB, DataType::Boolean, bool(v.IoState & MeasurementSnapshot::InputBBit)),
        metric("RST", alias::InputRst, DataType::Boolean, bool(v.IoState & MeasurementSnapshot::InputRstBit)),
    };
}

} // namespace norvik::sparkplug
