/*
 * Takes commands arriving from a broker, runs them one after another on the counter and answers
 * every sender. take() refuses a command, answers it from the remembered outcomes, joins it to the
 * same one under way or queues it; runNext() starts the front of the queue, and finished() answers
 * and calls runNext() again. The running command, the queue and the remembered answers together
 * decide whether an id has been used. end() stops intake, fails what still waits and holds its
 * caller until the running command has a result. Controls() stands apart and describes the
 * parameters as controls.
 */
#include "session/BrokerCommands.h"

#include "parameters/ConfigurationView.h"
#include "parameters/ParameterTable.h"
#include "session/HeadlessSession.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>
#include <charconv>
#include <cmath>

namespace norvik {

namespace {

using commandtopic::Command;

// Used twice for a command: take() checks the request before queueing, and runNext() builds it
// anew to start it. Only Set carries assignments.
CounterCommands::Request requestOf(const commandtopic::Parsed &parsed)
{
    switch (parsed.command) {
    case Command::Set:
        return {CounterCommands::Request::Kind::Set, parsed.assignments};
    case Command::ResetCounter:
        return {CounterCommands::Request::Kind::ResetCounter, {}};
    case Command::FactorySettings:
        return {CounterCommands::Request::Kind::FactorySettings, {}};
    }
    return {};
}

// A number as the counter holds it (single precision) in the shortest text
// that reads back as the same value: 0.1, not 0.100000001.
QString shortest(const QString &written)
{
    bool ok = false;
    const float value = written.toFloat(&ok);
    if (!ok)
        return written;
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars() writes no terminating zero, so the length comes from its end pointer. The 32
    // characters are ample for the shortest form of a float.
    return QString::fromLatin1(text, result.ptr - text);
}

// A written field as the answer gives it: numbers as numbers, switches as
// true/false, list entries as their text.
QJsonValue writtenValue(const CounterCommands::WrittenValue &v)
{
    const ParameterTable::Parameter *p = ParameterTable::Find(v.name);
    // A name the table does not know has no kind to convert by, so its text goes out unchanged.
    if (!p)
        return v.written;
    switch (p->kind) {
    case ParameterTable::Kind::Number:
        // By way of the single-precision text: "0.100000001" becomes "0.1" and then the double
        // 0.1. Converting the text directly would put the extra digits into the answer.
        return shortest(v.written).toDouble();
    case ParameterTable::Kind::Switch: {
        const QString w = v.written.toLower();
        return w == u"1" || w == u"on" || w == u"true";
    }
    case ParameterTable::Kind::List: {
        const QStringList items = ParameterTable::Items(*p);
        // List values count from firstValue: with firstValue 1, a written "3" gives index 2, the
        // third entry. A value outside the list is answered as its number.
        const int index = v.written.toInt() - p->firstValue;
        if (index >= 0 && index < items.size())
            return items[index].trimmed();
        return v.written.toInt();
    }
    }
    return v.written;
}

// The journal's form of the value: only numbers are shortened; switches and list entries stay as
// written.
QString writtenText(const CounterCommands::WrittenValue &v)
{
    const ParameterTable::Parameter *p = ParameterTable::Find(v.name);
    return p && p->kind == ParameterTable::Kind::Number ? shortest(v.written) : v.written;
}

} // namespace

BrokerCommands::BrokerCommands(HeadlessSession &session, const QString &topicPrefix, commandtopic::Enabled enabled,
                               QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_prefix(topicPrefix)
    , m_enabled(enabled)
    , m_commands(session)
    , m_folded([this](const QString &line) { emit journal(line); })
{}

BrokerCommands::~BrokerCommands() = default;

// The letter in front keeps text and number apart: 7 gives "n7", "7" gives "s7". Storing and
// looking up must both go through this key.
QString BrokerCommands::idKey(const QJsonValue &id)
{
    // 7 and "7" are two ids.
    return id.isString() ? QLatin1Char('s') + id.toString() : QLatin1Char('n') + id.toVariant().toString();
}

// The three texts go into a single arg() call, which replaces in one pass: a "%3" inside a topic
// or id stays plain text.
QString BrokerCommands::line(const QByteArray &topic, const QJsonValue &id, const QString &result) const
{
    // Everything from outside (the topic, the id, a value quoted in a
    // refusal) is made printable and bounded.
    return QStringLiteral("mqtt command on %1, id %2: %3")
        .arg(commandtopic::Printable(QString::fromUtf8(topic), 200), commandtopic::IdText(id),
             commandtopic::Printable(result, 300));
}

void BrokerCommands::tell(const QByteArray &topic, const QJsonValue &id, const QString &result)
{
    emit journal(line(topic, id, result));
}

// m_answered and m_answeredOrder hold the same keys. Beyond RememberedIds the oldest id is
// dropped, and a command sent under it later would run again. A key already present gets the new
// answer but keeps its place in the order.
void BrokerCommands::remember(const QJsonValue &id, const Answered &answered)
{
    const QString key = idKey(id);
    if (!m_answered.contains(key)) {
        m_answeredOrder.push_back(key);
        if (m_answeredOrder.size() > std::size_t(RememberedIds)) {
            m_answered.remove(m_answeredOrder.front());
            m_answeredOrder.pop_front();
        }
    }
    m_answered.insert(key, answered);
}

// The id is not remembered, so a corrected command may use it again. `kind` is what refusals are
// folded by, while `error` is the full reason the sender gets.
void BrokerCommands::refuse(const QByteArray &topic, const commandtopic::Parsed &parsed, const Reply &reply,
                            const QString &kind, const QString &error)
{
    emit answer(commandtopic::Answer(parsed.id, parsed.command, false, {}, {}, error), reply);
    // A flood of refusals is a few lines an interval.
    m_folded.tell(QStringLiteral("refused (%1)").arg(kind),
                  line(topic, parsed.id, QStringLiteral("refused: ") + error));
}

// The order of the checks decides which reason a sender sees. A message that is no command is
// dropped without an answer. Ids are compared before the value and the queue length are checked,
// so a repeated delivery gets its outcome even while the queue is full.
void BrokerCommands::take(const QByteArray &topic, const QByteArray &payload, bool retained, const Reply &reply)
{
    const commandtopic::Parsed parsed = commandtopic::Parse(m_prefix, topic, payload, reply.correlation);
    if (!parsed.isCommand)
        return;
    if (m_ending)
        return refuse(topic, parsed, reply, QStringLiteral("ending"), QStringLiteral("the recording is ending"));
    // A retained command would run again at every connection.
    if (retained)
        return refuse(topic, parsed, reply, QStringLiteral("retained"),
                      QStringLiteral("a retained command is not executed; clear it with: mosquitto_pub -r -n -t %1")
                          .arg(QString::fromUtf8(topic)));
    // Ahead of the parse error: a command that is not enabled is refused for that reason, however
    // its payload reads.
    if (!m_enabled.has(parsed.command))
        return refuse(
            topic, parsed, reply, QStringLiteral("not enabled"),
            QStringLiteral("the command %1 is not enabled (--mqtt-commands)").arg(commandtopic::Name(parsed.command)));
    if (!parsed.error.isEmpty())
        return refuse(topic, parsed, reply, QStringLiteral("not readable"), parsed.error);

    // A command without an id skips all this: delivered twice, it runs twice.
    if (parsed.hasId()) {
        // QoS 1 may deliver a message twice: the same id with the same
        // command runs once; another command under a used id is refused,
        // never answered with the first one's outcome.
        const QString request = parsed.request();
        const auto usedFor = [&](const QString &earlier) {
            return refuse(topic, parsed, reply, QStringLiteral("id used"),
                          QStringLiteral("the id %1 named another command (%2); give each command an id of its own")
                              .arg(commandtopic::IdText(parsed.id), earlier));
        };
        if (const auto it = m_answered.constFind(idKey(parsed.id)); it != m_answered.constEnd()) {
            if (it->request != request)
                return usedFor(it->request);
            emit answer(it->answer, reply);
            m_folded.tell(QStringLiteral("ran already: answered again"),
                          line(topic, parsed.id, QStringLiteral("ran already: answered again")));
            return;
        }
        const auto same = [&](const Pending &p) { return p.parsed.hasId() && idKey(p.parsed.id) == idKey(parsed.id); };
        // At most one command under way can have this id, since a second one is joined to it or
        // refused below. The pointer is used before the queue changes again.
        Pending *earlier = m_running && same(*m_running) ? &*m_running : nullptr;
        for (Pending &p : m_waiting)
            if (!earlier && same(p))
                earlier = &p;
        if (earlier) {
            if (earlier->parsed.request() != request)
                return usedFor(earlier->parsed.request());
            // The new sender joins the earlier command and takes no place in the queue; finished()
            // or end() answers all its replies alike.
            earlier->replies << reply;
            m_folded.tell(QStringLiteral("under way already"),
                          line(topic, parsed.id, QStringLiteral("under way already: answered when done")));
            return;
        }
    }
    // A refused value is answered at once, whatever waits.
    const CounterCommands::Request request = requestOf(parsed);
    if (const QString error = CounterCommands::Check(request); !error.isEmpty())
        return refuse(topic, parsed, reply, QStringLiteral("value"), error);
    // The running command is not counted: while it runs, MaxWaiting more can wait behind it.
    if (m_waiting.size() >= std::size_t(MaxWaiting))
        return refuse(topic, parsed, reply, QStringLiteral("busy"), QStringLiteral("busy"));
    m_waiting.push_back({topic, parsed, {reply}});
    runNext();
}

// Safe to call at any time: it does nothing while a command runs or when none waits. Both take()
// and finished() rely on this.
void BrokerCommands::runNext()
{
    if (m_running || m_waiting.empty())
        return;
    m_running = std::move(m_waiting.front());
    m_waiting.pop_front();
    // m_running must be filled before this call, because finished() moves the command out of it.
    m_commands.start(requestOf(m_running->parsed), [this](const CounterCommands::Result &r) { finished(r); });
}

// Blocks until the running command has a result, at once if none runs. m_ending is set first,
// since the event loop below may still deliver commands to take(), which must then refuse them.
void BrokerCommands::end(int graceMs)
{
    m_ending = true;
    m_folded.flush();
    // Those waiting never reached the counter: answered at once, without
    // remembering their ids, so the same command sent again runs.
    for (const Pending &p : std::exchange(m_waiting, {})) {
        const QString error = QStringLiteral("the recording ended before the command ran");
        // This local hides the signal of the same name, hence this->answer below.
        const QByteArray answer = commandtopic::Answer(p.parsed.id, p.parsed.command, false, {}, {}, error);
        for (const Reply &reply : p.replies)
            emit this->answer(answer, reply);
        tell(p.topic, p.parsed.id, QStringLiteral("failed: ") + error);
    }
    if (!m_running)
        return;
    // A nested loop, so that the command's result can still arrive while the caller waits here.
    QEventLoop loop;
    m_endLoop = &loop;
    QTimer grace;
    grace.setSingleShot(true);
    // Cancels rather than quits: the loop goes on until the cancelled command's result has reached
    // finished() and its senders have been answered.
    connect(&grace, &QTimer::timeout, &loop, [this] {
        // The counter may hold part of it: the answer says it did not end.
        if (m_commands.busy())
            m_commands.cancel();
    });
    grace.start(graceMs);
    // finished() ends the loop; a cancelled command's result comes through
    // the event loop as well.
    loop.exec();
    // The loop lives on this stack frame; a pointer left behind would have finished() call quit()
    // on a dead object.
    m_endLoop = nullptr;
}

// Needs a command in m_running. It is moved out and the place cleared before anything is emitted,
// so the object is already consistent when a receiver calls back into take().
void BrokerCommands::finished(const CounterCommands::Result &result)
{
    const Pending done = std::move(*m_running);
    m_running.reset();
    // quit() only marks the loop to end: the answer and journal line below still go out before
    // end() returns.
    if (m_endLoop)
        m_endLoop->quit();
    const bool ok = result.status == CounterCommands::Result::Status::Done;
    QJsonObject written;
    QStringList clamped;
    QStringList told;
    for (const CounterCommands::WrittenValue &v : result.written) {
        // Fields with an empty `asked` stay out of both the answer and the journal.
        if (v.asked.isEmpty())
            continue;
        written.insert(v.name, writtenValue(v));
        told << v.name + QLatin1Char('=') + writtenText(v);
        if (v.clamped)
            clamped << v.name;
    }
    // The counter's own reason comes first, then the ending of the recording; the last text is for
    // a result that gives neither.
    const QString error = !result.error.isEmpty() ? result.error
        : result.interrupted && m_ending          ? QStringLiteral("the recording ended before the command was done")
                                                  : QStringLiteral("the command did not end");
    const QByteArray answer =
        commandtopic::Answer(done.parsed.id, done.parsed.command, ok, written, ok ? clamped : QStringList{}, error);
    // Failures are remembered too: a repeat under the same id gets the failure again, and a new
    // attempt needs a new id. This comes before the answer is emitted, so that a repeat arriving
    // meanwhile finds it.
    if (done.parsed.hasId())
        remember(done.parsed.id, {done.parsed.request(), answer});
    for (const Reply &reply : done.replies)
        emit this->answer(answer, reply);
    // Grows to, say, "done, written A=0.1, B=5 (clamped: B)"; after a failure the written fields
    // are in the answer but not in the journal.
    QString line = ok ? QStringLiteral("done") : QStringLiteral("failed: ") + error;
    if (ok && !told.isEmpty())
        line += QStringLiteral(", written ") + told.join(QStringLiteral(", "));
    if (ok && !clamped.isEmpty())
        line += QStringLiteral(" (clamped: %1)").arg(clamped.join(QStringLiteral(", ")));
    tell(done.topic, done.parsed.id, line);
    if (result.readBack)
        emit configurationReadBack();
    // During end() the queue is already empty, so nothing new starts here.
    runNext();
}

QList<mqttpayload::Control> BrokerCommands::Controls(const ConfigurationReport &report, commandtopic::Enabled enabled)
{
    using K = mqttpayload::Control::Kind;
    QList<mqttpayload::Control> controls;
    {
        // Serves only for the decimal places: 2 give a step of 0.01, 0 give 1, and 5 would give
        // 0.00001 but are held at 0.001.
        const ConfigurationView view = ConfigurationView::FromReport(report, 0, QLatin1Char('.'));
        // Home Assistant takes no step below 0.001: with more decimal
        // places, the finest it allows.
        const double step = std::max(std::pow(10.0, -int(view.DecimalPlaces)), 0.001);
        for (const ParameterTable::Parameter &p : ParameterTable::All()) {
            mqttpayload::Control c;
            c.key = p.name;
            c.name = p.name;
            switch (p.kind) {
            case ParameterTable::Kind::Number:
                c.kind = K::Number;
                c.min = p.entry->Lower;
                c.max = p.entry->Upper;
                // The divisor is a whole number.
                c.step = p.name == u"DIV" ? 1.0 : step;
                break;
            case ParameterTable::Kind::List:
                // Trimmed as in writtenValue(), so a list value in an answer reads like its
                // option.
                c.kind = K::Select;
                for (const QString &item : ParameterTable::Items(p))
                    c.options << item.trimmed();
                break;
            case ParameterTable::Kind::Switch:
                c.kind = K::Switch;
                break;
            }
            // A control that is not enabled stays in the list, marked withdrawn, rather than being
            // left out. The reset button below follows its own flag.
            c.withdrawn = !enabled.set;
            controls << c;
        }
    }
    mqttpayload::Control reset;
    reset.kind = K::Button;
    reset.key = commandtopic::Name(Command::ResetCounter);
    reset.name = QStringLiteral("Reset counter");
    reset.withdrawn = !enabled.resetCounter;
    controls << reset;
    return controls;
}

} // namespace norvik

#include "moc_BrokerCommands.cpp"
