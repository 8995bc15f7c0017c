#pragma once

#include "mqtt/PublishingDialect.h"
#include "mqtt/RecordQueue.h"
#include "mqtt/SparkplugPayloads.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <atomic>
#include <optional>
#include <utility>

namespace norvik {

// The recorder as an edge node of the plant's SCADA: the dialect an
// MqttPublisher speaks instead of the JSON topics. The node's death (with its
// birth/death sequence number, one more for each CONNECT that went out) is the
// connection's last will; on connecting, the node's birth, then the counter's
// (every metric with name, alias, type, value and time; the counter's values
// are those of the newest record), seq from 0. The records go as device data
// by alias, each value with its record's time (with report by exception, a
// value only when it changed); the counter's going is its death, its return a
// new birth; a changed configuration is data of the parameters that changed
// (a new birth when the set of them changed). A rebirth command births again
// with the same birth/death number.
//
// With a primary host, nothing is born before the host says it is online;
// while it is not, the records wait in the publisher's queue, and those taken
// while the node was not born go out flagged historical. The host going
// offline while the node is born ends the connection: the node's death at
// once, then a new connection whose births wait for the host again.
class SparkplugNode : public QObject, public PublishingDialect
{
    Q_OBJECT
public:
    struct Identity
    {
        QString group;
        QString node;
        QString device; // the counter id
        QString programVersion;
        QString primaryHost; // empty: none
        bool reportByException = false; // data carry a value only when it changed
    };

    explicit SparkplugNode(const Identity &identity, QObject *parent = nullptr);

    const Identity &identity() const { return m_identity; }
    // The parameter types: numbers are Float but for the integer ones.
    static bool IsIntegerParameter(const QString &name);

    // PublishingDialect, from the publishing thread.
    Message will() override;
    void connectSent() override;
    QList<QByteArray> subscriptions() const override;
    QList<Message> connected() override;
    QList<Message> counterChanged(bool attached) override;
    QList<Message> configurationChanged(const QByteArray &json, const QString &version) override;
    bool recordsMayGo() const override { return m_born; }
    QList<Message> records(const std::vector<Record> &batch) override;
    QList<Message> received(const QByteArray &topic, const QByteArray &payload, bool retained, bool *handled) override;
    QList<Message> farewell() override;
    QString takeLeaveReason() override { return std::exchange(m_leaveReason, {}); }
    void setQueue(const RecordQueue *queue) override { m_queue = queue; }

    // The birth/death number of the connection last attempted; -1 before.
    int bdSeq() const { return m_bdSeq.load(); }
    // A state of the host's as Sparkplug 3.0 gives it: {"online": bool,
    // "timestamp": ms}; nullopt for anything else.
    struct HostState
    {
        bool online = false;
        qint64 timestamp = 0;
    };
    static std::optional<HostState> ReadHostState(const QByteArray &payload);

signals:
    // A line for standard error. Emitted from the publishing thread.
    void event(const QString &text);
    // A write to one of the counter's metrics from the SCADA: its name
    // ("Parameters/P1", "Device Control/Reset Counter"; by its alias when it
    // came without) and value (bool, qlonglong, float or QString; invalid
    // for null). Emitted from the publishing thread.
    void deviceCommand(const QString &name, const QVariant &value, bool retained);

private:
    QList<Message> births();
    Message deviceBirth();
    Message deviceDeath();
    QList<sparkplug::Metric> parameterMetrics(bool forBirth) const;
    quint64 nextSeq();
    Message message(const char *type, bool device, const QList<sparkplug::Metric> &metrics, int qos = 0);

    const Identity m_identity;
    std::atomic<int> m_bdSeq{-1};
    int m_nextBdSeq = 0; // for the next CONNECT
    QString m_leaveReason;
    const RecordQueue *m_queue = nullptr;
    // Report by exception: the values last published, by alias; empty after
    // a birth, so the first record after it carries all of them.
    QHash<quint64, decltype(sparkplug::Metric::value)> m_published;
    quint64 m_seq = 0;
    bool m_born = false; // the node's birth is out on this connection
    bool m_deviceBorn = false;
    bool m_hostOnline = false;
    qint64 m_hostTimestamp = -1; // of the latest state of the host taken
    std::optional<quint64> m_bornSince; // records taken before are historical
    bool m_attached = false;
    std::optional<Record> m_lastRecord; // the values of the counter's birth
    QString m_firmwareVersion;
    // The parameters as the configuration last gave them, in order.
    QList<sparkplug::Metric> m_parameters;
    QList<sparkplug::Metric> m_parameterTexts;
    QStringList m_bornParameters; // their names at the counter's birth
};

} // namespace norvik
