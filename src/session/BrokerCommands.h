#pragma once

#include "device/Messages.h"
#include "mqtt/CommandTopics.h"
#include "mqtt/ControlDiscovery.h"
#include "session/CounterCommands.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <deque>
#include <optional>

class QEventLoop;

namespace norvik {

class HeadlessSession;

// The commands that come from the plant's broker, run on the attached counter
// through the one command layer, with the rules a broker cannot enforce: a
// retained command is never run, a command redelivered with the same id runs
// once, one runs at a time in the order they came with at most MaxWaiting
// behind it, and every command is told with its result (journal()).
class BrokerCommands : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxWaiting = 16;
    // Ids remembered for a redelivery.
    static constexpr int RememberedIds = 256;

    BrokerCommands(HeadlessSession &session, const QString &topicPrefix, commandtopic::Enabled enabled,
                   QObject *parent = nullptr);
    ~BrokerCommands() override;

    void setReplyTimeout(int ms) { m_commands.setReplyTimeout(ms); }

    // A message on a command topic, as the broker delivered it.
    void take(const QByteArray &topic, const QByteArray &payload, bool retained);

    // The recording ends: every command taken is answered before the
    // answers' way to the broker closes. The running one gets up to `graceMs`
    // to end, then is cancelled and answered as not done; those waiting are
    // answered as not run (and may be sent again); any that comes from now
    // on is refused. Runs the event loop meanwhile.
    void end(int graceMs);

    // Home Assistant's controls for the enabled commands, limits and steps
    // from the counter's configuration.
    static QList<mqttpayload::Control> Controls(const ConfigurationReport &report, commandtopic::Enabled enabled);

signals:
    // The answer to one command, for <prefix>/cmd/result.
    void answer(const QByteArray &payload);
    // One line for standard error: the topic, the id and the result.
    void journal(const QString &line);
    // A command read the configuration back: <prefix>/config again.
    void configurationReadBack();

private:
    struct Pending
    {
        QByteArray topic;
        commandtopic::Parsed parsed;
        int answers = 1; // redeliveries that came while it waited
    };
    void refuse(const QByteArray &topic, const commandtopic::Parsed &parsed, const QString &error);
    void runNext();
    void finished(const CounterCommands::Result &result);
    void tell(const QByteArray &topic, const std::optional<QString> &id, const QString &result);
    void remember(const QString &id, const QByteArray &answer);

    HeadlessSession &m_session;
    const QString m_prefix;
    const commandtopic::Enabled m_enabled;
    CounterCommands m_commands;
    std::optional<Pending> m_running;
    std::deque<Pending> m_waiting;
    QHash<QString, QByteArray> m_answered; // id -> its answer
    std::deque<QString> m_answeredOrder;
    bool m_ending = false;
    QEventLoop *m_endLoop = nullptr; // end() waits for the running command
};

} // namespace norvik
