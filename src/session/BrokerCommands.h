#pragma once

#include "device/Messages.h"
#include "mqtt/CommandTopics.h"
#include "mqtt/ControlDiscovery.h"
#include "session/CounterCommands.h"
#include "session/FoldedJournal.h"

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
// behind it, and every command is told with its result (journal()); an id
// is remembered with the command it named, and a refusal that a flood
// repeats is folded into one line an interval.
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

    // Where MQTT 5 asks the answer to go as well: the message's response
    // topic, with its correlation data.
    struct Reply
    {
        QByteArray responseTopic;
        QByteArray correlation;
    };

    // A message on a command topic, as the broker delivered it.
    void take(const QByteArray &topic, const QByteArray &payload, bool retained, const Reply &reply = {});
    // A command is under way or waits.
    bool busy() const { return m_running.has_value() || !m_waiting.empty(); }

    // The recording ends: every command taken is answered before the
    // answers' way to the broker closes. The running one gets up to `graceMs`
    // to end, then is cancelled and answered as not done; those waiting are
    // answered as not run (and may be sent again); any that comes from now
    // on is refused. Runs the event loop meanwhile.
    void end(int graceMs);

    // Home Assistant's controls, limits and steps from the counter's
    // configuration; those of commands not enabled marked withdrawn.
    static QList<mqttpayload::Control> Controls(const ConfigurationReport &report, commandtopic::Enabled enabled);

signals:
    // The answer to one command, for <prefix>/cmd/result, and for the
    // command's response topic when it named one.
    void answer(const QByteArray &payload, const BrokerCommands::Reply &reply);
    // One line for standard error: the topic, the id and the result.
    void journal(const QString &line);
    // A command read the configuration back: <prefix>/config again.
    void configurationReadBack();

private:
    struct Pending
    {
        QByteArray topic;
        commandtopic::Parsed parsed;
        QList<Reply> replies; // one per delivery: redeliveries that came while it waited
    };
    struct Answered
    {
        QString request; // what the id named
        QByteArray answer;
    };
    void refuse(const QByteArray &topic, const commandtopic::Parsed &parsed, const Reply &reply, const QString &kind,
                const QString &error);
    void runNext();
    void finished(const CounterCommands::Result &result);
    QString line(const QByteArray &topic, const QJsonValue &id, const QString &result) const;
    void tell(const QByteArray &topic, const QJsonValue &id, const QString &result);
    void remember(const QJsonValue &id, const Answered &answered);
    static QString idKey(const QJsonValue &id);

    HeadlessSession &m_session;
    const QString m_prefix;
    const commandtopic::Enabled m_enabled;
    CounterCommands m_commands;
    std::optional<Pending> m_running;
    std::deque<Pending> m_waiting;
    QHash<QString, Answered> m_answered; // idKey() -> what it named and its answer
    std::deque<QString> m_answeredOrder;
    FoldedJournal m_folded;
    bool m_ending = false;
    QEventLoop *m_endLoop = nullptr; // end() waits for the running command
};

} // namespace norvik
