#pragma once

#include "mqtt/MqttOptions.h"
#include "mqtt/MqttPublisher.h"

#include <QObject>
#include <QTextStream>
#include <functional>
#include <memory>

namespace norvik {

class BrokerCommands;
class SparkplugCommands;
class SparkplugNode;
class HeadlessSession;

// The headless recorder's link to the plant's broker: names the topics after
// the attached counter, feeds the publisher the counter's comings and goings
// and its configuration, runs the commands that come from the broker when
// they are enabled, and tells on standard error what happens.
class HeadlessPublishing : public QObject
{
    Q_OBJECT
public:
    // `stop` ends the recording (the broker refused us before the first
    // connection: the options are wrong).
    HeadlessPublishing(const MqttOptions &options, HeadlessSession &session, QTextStream &err,
                       const QString &programName, std::function<void()> stop, QObject *parent = nullptr);
    ~HeadlessPublishing() override;

    // What the recording session hands every record to.
    RecordPublisher &publisher() { return *m_publisher; }

    // A clean end: every command taken from the broker is answered (the
    // running one within the same bound, then as not done), what is queued
    // goes out while the broker can be reached,
    // with one last attempt to reach it when it could not be; then
    // "offline", and the outcome on standard error. After a signal within
    // AfterSignalMs (a service manager waits for no broker), else within
    // AtTheEndMs.
    void finish(bool signalled);
    static constexpr int AfterSignalMs = 600;
    static constexpr int AtTheEndMs = 3'000;
    bool refused() const { return m_refused; }
    // Whether a record file holds what the broker did not get (false:
    // publishing only).
    void setRecordFile(bool recordFile) { m_recordFile = recordFile; }
    // How long the counter gets to answer a command from the broker.
    void setReplyTimeout(int ms);

    const QString &topicPrefix() const { return m_identity.topicPrefix; }

private:
    void line(const QString &text);

    HeadlessSession &m_session;
    QTextStream &m_err;
    QString m_programName;
    MqttPublisher::Identity m_identity;
    std::unique_ptr<SparkplugNode> m_node; // --sparkplug: the publisher's dialect
    std::unique_ptr<MqttPublisher> m_publisher;
    std::unique_ptr<BrokerCommands> m_commands;
    std::unique_ptr<SparkplugCommands> m_sparkplugCommands;
    bool m_refused = false;
    bool m_recordFile = true;
};

} // namespace norvik
