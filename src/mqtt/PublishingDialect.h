#pragma once

#include "recording/Record.h"

#include <QString>

#include <QByteArray>
#include <QList>
#include <vector>

namespace norvik {

// What a publisher says on its connection, when it speaks other than the JSON
// topics: MqttPublisher keeps the connection, the queue of records, the
// backoff and the thread, and asks its dialect for the messages. Every call
// comes from the publishing thread.
class PublishingDialect
{
public:
    struct Message
    {
        QByteArray topic;
        QByteArray payload;
        int qos = 0;
        bool retain = false;
        bool carriesRecords = false; // the batch's own message (records())
    };

    virtual ~PublishingDialect() = default;

    // Before each connection attempt: the connection's last will.
    virtual Message will() = 0;
    // The attempt's CONNECT went out (the broker answered it, or took the
    // connection and kept silent): the will's number is used up.
    virtual void connectSent() {}
    // Topic filters to subscribe to (QoS 1) at each connection.
    virtual QList<QByteArray> subscriptions() const = 0;
    // The connection is up: what goes out first.
    virtual QList<Message> connected() = 0;
    // The counter came or went; its configuration (JSON, as the publisher
    // was given it) changed. Only while connected.
    virtual QList<Message> counterChanged(bool attached) = 0;
    virtual QList<Message> configurationChanged(const QByteArray &json, const QString &version) = 0;
    // Records may go out now (a host the records are for is there).
    virtual bool recordsMayGo() const = 0;
    // One batch of records, oldest first, in the message marked as carrying
    // them; others may go before or after it.
    virtual QList<Message> records(const std::vector<Record> &batch) = 0;
    // A message on one of the subscriptions; `handled` false passes it on to
    // the publisher's received().
    virtual QList<Message> received(const QByteArray &topic, const QByteArray &payload, bool retained,
                                    bool *handled) = 0;
    // Before a clean disconnection, the last of them acknowledged before the
    // connection is closed.
    virtual QList<Message> farewell() = 0;
    // After received(): non-empty, the reason this connection must end now
    // (what received() gave goes out first, then the disconnection that asks
    // the broker for the will) and a new one be made.
    virtual QString takeLeaveReason() { return {}; }
    // The publisher's queue of records, to read the newest one that waits.
    virtual void setQueue(const class RecordQueue *) {}
};

} // namespace norvik
