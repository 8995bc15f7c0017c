#pragma once

#include "support/MqttSubscriber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

namespace norvik::test {

// The records of every batch received on `topic`, in the order they came.
inline QList<QJsonObject> recordsIn(const QList<MqttSubscriber::Message> &messages, const QString &topic)
{
    QList<QJsonObject> out;
    for (const auto &m : messages) {
        if (m.topic != topic)
            continue;
        for (const QJsonValue &v : QJsonDocument::fromJson(m.payload).object()[QStringLiteral("records")].toArray())
            out << v.toObject();
    }
    return out;
}

// The record numbers once each, in the order of first arrival: QoS 1 may
// deliver a batch twice after a reconnect, and `n` lets a reader drop it.
inline QList<int> firstArrivals(const QList<QJsonObject> &records)
{
    QList<int> out;
    QSet<int> seen;
    for (const QJsonObject &r : records) {
        const int n = r[QStringLiteral("n")].toInt();
        if (!seen.contains(n)) {
            seen.insert(n);
            out << n;
        }
    }
    return out;
}

// Waits until the subscriber holds the record numbered `n` on `topic`, and so
// every record before it (the broker passes them on in order). What the
// program counts as delivered the broker has acknowledged; its way on to the
// subscriber can lag behind that on a busy machine. The bound is one only a
// hang reaches.
inline bool holdsRecord(MqttSubscriber &sub, const QString &topic, int n)
{
    return sub.waitFor([&](const auto &m) { return firstArrivals(recordsIn(m, topic)).contains(n); }, 60'000);
}

// The numbers from..to.
inline QList<int> numbers(int from, int to)
{
    QList<int> out;
    for (int n = from; n <= to; ++n)
        out << n;
    return out;
}

} // namespace norvik::test
