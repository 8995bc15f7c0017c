#pragma once

#include "recording/Record.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <vector>

namespace norvik {

// The messages the recorder publishes, as bytes: JSON in UTF-8, numbers as
// numbers, times in UTC with milliseconds. Plain functions, no connection.
namespace mqttpayload {

// One record: {"n":12,"time":"2026-12-16T12:00:00.010Z","position":250,
// "speed":12.25,"cycles":3,"pulses":57.75,"pk1":true,"pk2":false,"a":true,
// "b":false,"rst":false}. A value the counter sent as infinity or NaN has no
// JSON number: it is null.
void AppendRecord(QByteArray &out, const Record &record);
// {"run":"<run>","records":[...]} of the records in order. `run` tells one
// run of the recorder from another (the numbers start again at 1 each run):
// text of characters that need no JSON escape, as RunId() gives.
QByteArray Records(const QByteArray &run, const Record *first, std::size_t count);
inline QByteArray Records(const QByteArray &run, const std::vector<Record> &records)
{
    return Records(run, records.data(), records.size());
}
// The latest record with its run and the number of records dropped so far:
// "run", the record's fields and "dropped":N.
QByteArray State(const QByteArray &run, const Record &record, quint64 dropped);
// A run's identity: the time it started, in UTC with milliseconds.
QByteArray RunId(const QDateTime &start);
// "2026-12-16T12:00:00.010Z"
QByteArray UtcTime(const QDateTime &time);

// One level of a topic made from any text: characters outside A-Z a-z 0-9 _ -
// become "_"; empty gives "_".
QString TopicLevel(const QString &text);
// A topic prefix of levels of [A-Za-z0-9_-], separated by "/".
bool IsValidTopicPrefix(const QString &prefix);
// Which counter this is, as one topic level: its USB serial number when it has
// one, else the host name and the USB port it is plugged into.
QString CounterId(const QString &serial, const QString &port, const QString &host);
// An entity's object id as Home Assistant takes it: lower-case letters,
// digits and "_" only ("norvik_host_1_2_position").
QString EntityObjectId(const QString &text);

struct Message
{
    QByteArray topic;
    QByteArray payload;
};
// Home Assistant discovery: a sensor for position, speed, cycles and pulses
// and a binary sensor for PK1, PK2, A, B and RST, all reading <prefix>/state,
// and one for the counter's USB link reading <prefix>/counter; available
// while <prefix>/status says online, grouped as one device per counter.
// `version` is the counter's firmware version (empty when unknown);
// `speedUnit` its speed unit (0 per second, 1 per minute, 2 per hour; -1
// unknown).
QList<Message> Discovery(const QString &discoveryPrefix, const QString &topicPrefix, const QString &counterId,
                         const QString &serial, const QString &version, int speedUnit = -1);
// The longest topic MQTT carries, in bytes of UTF-8.
constexpr qsizetype MaxTopicBytes = 65'535;

} // namespace mqttpayload
} // namespace norvik
