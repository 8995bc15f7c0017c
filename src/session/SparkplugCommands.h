#pragma once

#include "mqtt/CommandTopics.h"
#include "session/BrokerCommands.h"

#include <QObject>
#include <QString>
#include <QVariant>

namespace norvik {

class HeadlessSession;

// Writes from the plant's SCADA to the counter's metrics (Parameters/<NAME>,
// Device Control/Reset Counter) run as the broker's commands do: each becomes
// the command on its topic and goes through BrokerCommands, so --mqtt-commands
// enables them and the same rules and refusals hold; the outcome goes to
// standard error, and the values read back go out as the node's data.
class SparkplugCommands : public QObject
{
    Q_OBJECT
public:
    // `commandTopic` names the commands in the journal (the device's DCMD).
    SparkplugCommands(HeadlessSession &session, const QString &commandTopic, commandtopic::Enabled enabled,
                      QObject *parent = nullptr);

    void setReplyTimeout(int ms) { m_commands.setReplyTimeout(ms); }
    // A write to the metric `name` (null: an invalid value).
    void take(const QString &name, const QVariant &value, bool retained);

    // The command a write is: its topic under the prefix ("cmd/set/P1") and
    // payload, or an empty topic and the reason it is no command.
    struct Command
    {
        QString leaf;
        QByteArray payload;
        QString error;
    };
    static Command Translate(const QString &name, const QVariant &value);

signals:
    void journal(const QString &line);
    void configurationReadBack();

private:
    const QString m_prefix;
    BrokerCommands m_commands;
};

} // namespace norvik
