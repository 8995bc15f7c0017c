/*
 * Turns measurement records and a counter's identity into the bytes, topic names and ids that go
 * over MQTT; it holds no connection and no state between calls. Records and State both build on
 * appendRecordFields, which writes JSON by hand into one growing buffer, while the discovery
 * messages go through QJsonDocument. The field names written by hand are read again by the
 * templates that Discovery builds, so the two must change together. Discovery puts the counter id
 * into topics as it stands, so it must already have the form TopicLevel gives.
 */
#include "mqtt/MqttPayloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <charconv>
#include <cmath>

namespace norvik::mqttpayload {

namespace {

void appendNumber(QByteArray &out, float value)
{
    // to_chars would write "inf" or "nan" here, which is not JSON and would make the whole message
    // unreadable, not just this field.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[32];
    std::to_chars_result r;
    // Whole numbers as integers (250, not 250.0 or 2.5e+02); the rest as the
    // shortest text that reads back as the counter's single-precision value.
    if (value == std::trunc(value) && std::fabs(value) < 1e15f)
        r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
    else
        r = std::to_chars(buf, buf + sizeof buf, value);
    // to_chars writes no terminating zero, so the length comes from the returned end pointer. 250
    // gives "250", 12.25 gives "12.25", and a negative zero takes the integer branch and gives
    // "0".
    out.append(buf, r.ptr - buf);
}

void appendInt(QByteArray &out, long long value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room and its error code needs no check.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr - buf);
}

void appendBool(QByteArray &out, bool value)
{
    out += value ? "true" : "false";
}

// Fills the field from its last digit to its first, so 10 at width 3 becomes "010". The value must
// not be negative and the width must not exceed the 8-byte buffer; digits beyond the width are cut
// off.
void appendPadded(QByteArray &out, int value, int width)
{
    char buf[8];
    int i = width;
    while (i > 0) {
        buf[--i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(buf, width);
}

// The fields of one record, without the braces.
void appendRecordFields(QByteArray &out, const Record &r)
{
    const MeasurementSnapshot &v = r.Values;
    // No comma before the first field and none after the last: the caller adds its own, as State
    // does between the run and "n" and before "dropped".
    out += "\"n\":";
    appendInt(out, r.Number);
    out += ",\"time\":\"";
    out += UtcTime(r.Time);
    out += "\",\"position\":";
    appendNumber(out, v.Position);
    out += ",\"speed\":";
    appendNumber(out, v.Speed);
    out += ",\"cycles\":";
    appendNumber(out, v.Cycles);
    out += ",\"pulses\":";
    appendNumber(out, v.PulseCount);
    out += ",\"pk1\":";
    appendBool(out, v.IoState & MeasurementSnapshot::Pk1Bit);
    out += ",\"pk2\":";
    appendBool(out, v.IoState & MeasurementSnapshot::Pk2Bit);
    out += ",\"a\":";
    appendBool(out, v.IoState & MeasurementSnapshot::InputABit);
    out += ",\"b\":";
    appendBool(out, v.IoState & MeasurementSnapshot::InputBBit);
    out += ",\"rst\":";
    appendBool(out, v.IoState & MeasurementSnapshot::InputRstBit);
}

} // namespace

QByteArray UtcTime(const QDateTime &time)
{
    const QDateTime utc = time.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    QByteArray out;
    out.reserve(24);
    appendPadded(out, d.year(), 4);
    out += '-';
    appendPadded(out, d.month(), 2);
    out += '-';
    appendPadded(out, d.day(), 2);
    out += 'T';
    appendPadded(out, t.hour(), 2);
    out += ':';
    appendPadded(out, t.minute(), 2);
    out += ':';
    appendPadded(out, t.second(), 2);
    out += '.';
    appendPadded(out, t.msec(), 3);
    out += 'Z';
    return out;
}

void AppendRecord(QByteArray &out, const Record &record)
{
    out += '{';
    appendRecordFields(out, record);
    out += '}';
}

QByteArray RunId(const QDateTime &start)
{
    return UtcTime(start);
}

QByteArray Records(const QByteArray &run, const Record *first, std::size_t count)
{
    QByteArray out;
    // A size estimate only, 18,048 bytes for 100 records; a longer result just makes the array
    // grow.
    out.reserve(qsizetype(48 + count * 180));
    out += "{\"run\":\"";
    out += run;
    out += "\",\"records\":[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += ',';
        AppendRecord(out, first[i]);
    }
    out += "]}";
    return out;
}

QByteArray State(const QByteArray &run, const Record &record, quint64 dropped)
{
    QByteArray out;
    out.reserve(240);
    out += "{\"run\":\"";
    out += run;
    out += "\",";
    // The fields lie beside "run", not in a nested object, because the discovery templates read
    // them at the top level, as in value_json.position.
    appendRecordFields(out, record);
    out += ",\"dropped\":";
    appendInt(out, static_cast<long long>(dropped));
    out += '}';
    return out;
}

// Replaces each UTF-16 unit on its own, so the length stays the same. The separator "/" and the
// wildcards "+" and "#" become "_" too, which keeps the result a single level. Different texts can
// give the same level: "a/b" and "a b" both become "a_b".
QString TopicLevel(const QString &text)
{
    QString level;
    level.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed =
            (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        level += allowed ? c : QLatin1Char('_');
    }
    return level.isEmpty() ? QStringLiteral("_") : level;
}

bool IsValidTopicPrefix(const QString &prefix)
{
    // Each level needs at least one character, so an empty prefix, "/a", "a/" and "a//b" fail
    // while "a/b" passes.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]+(/[A-Za-z0-9_-]+)*$"));
    return re.match(prefix).hasMatch();
}

QString CounterId(const QString &serial, const QString &port, const QString &host)
{
    // A serial number of nothing but blanks counts as none.
    if (!serial.trimmed().isEmpty())
        return TopicLevel(serial.trimmed());
    // Host "box" and port "1-2.3" give "box-1-2_3". Without a serial number the id therefore
    // changes when the counter moves to another port.
    return TopicLevel(host + QLatin1Char('-') + port);
}

// Stricter than TopicLevel: "-" becomes "_" as well, and capitals are lowered first so that they
// survive as letters.
QString EntityObjectId(const QString &text)
{
    QString id;
    id.reserve(text.size());
    for (QChar c : text.toLower()) {
        const char16_t u = c.unicode();
        id += (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ? c : QLatin1Char('_');
    }
    return id;
}

QList<Message> Discovery(const QString &discoveryPrefix, const QString &topicPrefix, const QString &counterId,
                         const QString &serial, const QString &version, int speedUnit)
{
    // Serves as device identifier, start of each unique_id and topic level. With another value
    // Home Assistant would see a new device, and the retained messages under the old topics would
    // remain.
    const QString node = QStringLiteral("norvik_") + counterId;
    QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{node}},
        {QStringLiteral("name"), QStringLiteral("NORVIK ") + counterId},
        {QStringLiteral("model"), QStringLiteral("NORVIK")},
        {QStringLiteral("manufacturer"), QStringLiteral("Pracownia Przykładowych Liczników Impulsów")},
    };
    if (!serial.isEmpty())
        device.insert(QStringLiteral("serial_number"), serial);
    if (!version.isEmpty())
        device.insert(QStringLiteral("sw_version"), version);

    // One row per entity. The key is the last part of the unique_id and also the JSON field read
    // from the state, so it must match a name in appendRecordFields; "counter" is the exception,
    // as it reads a topic of its own.
    struct Entity
    {
        const char *component;
        const char *key;
        const char *name;
        const char *stateClass; // sensors only
        const char *leaf = "state"; // the topic it reads
    };
    // The position follows the counter, which counts down and wraps: a
    // measurement, as its pulses; only the cycles only ever grow.
    static const Entity entities[] = {
        {"sensor", "position", "Position", "measurement"},
        {"sensor", "speed", "Speed", "measurement"},
        {"sensor", "cycles", "Cycles", "total_increasing"},
        {"sensor", "pulses", "Pulses", "measurement"},
        {"binary_sensor", "pk1", "PK1", nullptr},
        {"binary_sensor", "pk2", "PK2", nullptr},
        {"binary_sensor", "a", "Input A", nullptr},
        {"binary_sensor", "b", "Input B", nullptr},
        {"binary_sensor", "rst", "Input RST", nullptr},
        {"binary_sensor", "counter", "Counter link", nullptr, "counter"},
    };
    QList<Message> messages;
    for (const Entity &e : entities) {
        const QString key = QString::fromLatin1(e.key);
        const QString component = QString::fromLatin1(e.component);
        QJsonObject o{
            {QStringLiteral("name"), QString::fromLatin1(e.name)},
            {QStringLiteral("unique_id"), node + QLatin1Char('_') + key},
            {QStringLiteral("default_entity_id"),
             component + QLatin1Char('.') + EntityObjectId(node + QLatin1Char('_') + key)},
            {QStringLiteral("state_topic"), topicPrefix + QLatin1Char('/') + QLatin1String(e.leaf)},
            {QStringLiteral("availability_topic"), topicPrefix + QStringLiteral("/status")},
            {QStringLiteral("payload_available"), QStringLiteral("online")},
            {QStringLiteral("payload_not_available"), QStringLiteral("offline")},
            {QStringLiteral("device"), device},
        };
        // A state class marks a numeric sensor; the rows without one are binary sensors.
        if (e.stateClass) {
            o.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.%1 }}").arg(key));
            o.insert(QStringLiteral("state_class"), QString::fromLatin1(e.stateClass));
        } else if (key == u"counter") {
            // This topic carries the bare words "connected" and "disconnected", not JSON, so there
            // is no value_template and the payloads must equal what the publisher sends.
            o.insert(QStringLiteral("device_class"), QStringLiteral("connectivity"));
            o.insert(QStringLiteral("entity_category"), QStringLiteral("diagnostic"));
            o.insert(QStringLiteral("payload_on"), QStringLiteral("connected"));
            o.insert(QStringLiteral("payload_off"), QStringLiteral("disconnected"));
        } else {
            // The state holds JSON true and false; the template turns them into the ON and OFF
            // declared below.
            o.insert(QStringLiteral("value_template"),
                     QStringLiteral("{{ 'ON' if value_json.%1 else 'OFF' }}").arg(key));
            o.insert(QStringLiteral("payload_on"), QStringLiteral("ON"));
            o.insert(QStringLiteral("payload_off"), QStringLiteral("OFF"));
        }
        // The speed is a frequency in the counter's unit (SPD); the position,
        // cycles and pulses are counts in units the counter does not tell.
        if (key == u"speed" && speedUnit >= 0 && speedUnit <= 2) {
            // Indexed by speedUnit, so the order is fixed; with -1 the speed goes out without a
            // unit.
            static const char *const units[] = {"Hz", "1/min", "1/h"};
            o.insert(QStringLiteral("unit_of_measurement"), QString::fromLatin1(units[speedUnit]));
            // Home Assistant's frequency class accepts hertz units only, so the per-minute and
            // per-hour speeds go without a class.
            if (speedUnit == 0)
                o.insert(QStringLiteral("device_class"), QStringLiteral("frequency"));
        }
        // The four values are filled in by one arg call, so a "%" in one of them is not taken for
        // a placeholder. An example is homeassistant/sensor/norvik_box-1-2/position/config.
        const QString topic = QStringLiteral("%1/%2/%3/%4/config").arg(discoveryPrefix, component, node, key);
        messages.append({topic.toUtf8(), QJsonDocument(o).toJson(QJsonDocument::Compact)});
    }
    return messages;
}

} // namespace norvik::mqttpayload
