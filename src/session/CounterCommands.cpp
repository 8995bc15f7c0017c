/*
 * Runs one request at a time against the attached counter as a chain of exchanges, each a message
 * written and an answer awaited. start() stores the request and its callback, then sends through
 * sendAndAwaitAck() or readBack(), which both hand exchange() a test for the answer and a
 * continuation; Get and Set first pass through withConfiguration(). Signals from the link and the
 * session, and two timers, move the state on, and recheck() runs the continuation, which may begin
 * the next exchange. A request that was taken on ends through finish(), which clears the exchange
 * and queues the callback.
 */
#include "session/CounterCommands.h"

#include "parameters/ParameterTable.h"
#include "session/HeadlessSession.h"
#include "session/ParameterForm.h"
#include "session/WriteCheck.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace norvik {

namespace {

struct Assignment
{
    // Points at the entry ParameterTable::Find() returned and is compared by address to spot a
    // repeated name, so the entry must outlive the list.
    const ParameterTable::Parameter *parameter;
    QString value;
};

// Every NAME=VALUE checked as the settings page checks its controls, before
// any counter is looked at: one refused value and nothing is sent.
QList<Assignment> parseAssignments(const QStringList &given, QString *error)
{
    QList<Assignment> assignments;
    const ParameterForm blank = ParameterForm::FromReport(ConfigurationReport{});
    for (const QString &a : given) {
        // Only the first = splits: "A=B=C" gives the name A and the value B=C. A missing sign (-1)
        // and an empty name (0) are both refused below.
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            *error = QStringLiteral("--set takes NAME=VALUE, not \"%1\"").arg(a);
            return {};
        }
        const QString name = a.left(eq).trimmed();
        const ParameterTable::Parameter *p = ParameterTable::Find(name);
        if (!p) {
            QStringList known;
            for (const auto &k : ParameterTable::All())
                known << k.name;
            *error = QStringLiteral("unknown parameter \"%1\" (known: %2)").arg(name, known.join(QStringLiteral(", ")));
            return {};
        }
        // P1=8 and p1=9 in one command: which one was meant is not ours to guess.
        for (const Assignment &earlier : assignments) {
            if (earlier.parameter == p) {
                *error = QStringLiteral("%1 is named twice").arg(p->name);
                return {};
            }
        }
        // Each value is tried on a fresh copy of the blank form, so the check of one assignment
        // does not depend on those before it.
        ParameterForm probe = blank;
        if (!probe.assign(*p, a.mid(eq + 1), error))
            return {};
        assignments.append({p, a.mid(eq + 1)});
    }
    return assignments;
}

const QString NoLongerAttached = QStringLiteral("the counter is no longer attached");

} // namespace

CounterCommands::CounterCommands(HeadlessSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
    m_writeTimer.setSingleShot(true);
    m_replyTimer.setSingleShot(true);
    const DeviceLink &link = m_session.link();
    // m_number ties a signal to the write now awaited. It is 0 between exchanges, so a late signal
    // from a write whose exchange has ended is dropped.
    connect(&link, &DeviceLink::commandStarted, this, [this](quint64 n) {
        if (n != m_number || m_write != WriteState::Queued)
            return;
        m_write = WriteState::Started;
        // Restarting the timer replaces the allowance for waiting in the queue, set in exchange(),
        // with this write's own bound.
        m_writeTimer.start(WriteTimeoutMs);
    });
    connect(&link, &DeviceLink::commandWritten, this, [this](quint64 n) {
        // Queued is let through as well as Started, so the reply time begins even when no start
        // was noted.
        if (n != m_number || m_write == WriteState::Returned)
            return;
        m_write = WriteState::Returned;
        m_writeTimer.stop();
        // The counter's time to answer runs from the moment it has the command.
        m_replyTimer.start(m_replyTimeoutMs);
        recheck();
    });
    connect(&link, &DeviceLink::commandFailed, this, [this](quint64 n, int, const QString &why) {
        if (n != m_number || m_write == WriteState::Returned)
            return;
        // A counter let go meanwhile is said to be gone, not the write's error.
        finish(Result::Status::Failed,
               QStringLiteral("writing to the counter failed: %1")
                   .arg(m_session.counterAttached() ? why : NoLongerAttached));
    });
    connect(&m_session, &HeadlessSession::counterAttachedChanged, this, [this](bool attached) {
        if (attached || !m_then)
            return;
        // Unplugged: a write under way is not told any more, and no answer
        // will come.
        finish(Result::Status::Failed,
               m_write == WriteState::Returned
                   ? NoLongerAttached
                   : QStringLiteral("writing to the counter failed: %1").arg(NoLongerAttached));
    });
    connect(&m_writeTimer, &QTimer::timeout, this, [this] {
        finish(Result::Status::Failed,
               QStringLiteral("writing to the counter failed: the write did not end within %1 s")
                   .arg(WriteTimeoutMs / 1000));
    });
    connect(&m_replyTimer, &QTimer::timeout, this, [this] {
        // The test is asked once more before giving up; if it holds, recheck() completes the
        // exchange as answered.
        if (m_answered && m_answered())
            return recheck();
        // The continuation is moved out and the state cleared before it runs, because it may start
        // a new exchange that fills the same members, as withConfiguration() does when it falls
        // back to readBack().
        auto then = std::exchange(m_then, {});
        m_answered = {};
        m_number = 0;
        for (const auto &c : std::exchange(m_exchangeConnections, {}))
            disconnect(c);
        if (then)
            then(Answer::Silent);
    });
}

CounterCommands::~CounterCommands() = default;

QString CounterCommands::Check(const Request &request)
{
    QString error;
    if (request.kind == Request::Kind::Set)
        parseAssignments(request.assignments, &error);
    return error;
}

void CounterCommands::start(const Request &request, std::function<void(const Result &)> done)
{
    if (busy()) {
        Result refused;
        refused.status = Result::Status::Refused;
        refused.error = QStringLiteral("another command to the counter is under way");
        // Queued even for a refusal, so the callback does not run inside start(). The running
        // request's own result and callback stay untouched.
        QMetaObject::invokeMethod(
            this, [done = std::move(done), refused] { done(refused); }, Qt::QueuedConnection);
        return;
    }
    m_request = request;
    m_result = Result{};
    // finish() reports only when a callback is stored, so this has to come before the first check
    // that can end the request.
    m_done = std::move(done);
    if (const QString error = Check(request); !error.isEmpty())
        return finish(Result::Status::Refused, error);
    if (!m_session.counterAttached())
        return finish(Result::Status::Failed,
                      QStringLiteral("writing to the counter failed: %1").arg(NoLongerAttached));

    // The compose calls fill the link's own buffer and give the length; exchange() then sends from
    // that same buffer.
    CommandBuffer &buf = m_session.link().CommandBuffer;
    switch (request.kind) {
    case Request::Kind::Get:
        withConfiguration([this] {
            m_result.readBack = m_session.configuration();
            m_result.matched = true;
            finish(Result::Status::Done);
        });
        break;
    case Request::Kind::Set:
        withConfiguration([this] { composeAndWrite(); });
        break;
    case Request::Kind::ResetCounter:
        sendAndAwaitAck(ComposeResetCounter(buf), [this] { finish(Result::Status::Done); });
        break;
    case Request::Kind::FactorySettings:
        sendAndAwaitAck(ComposeRestoreFactorySettings(buf), [this] {
            // Nothing specific was written, so the list is empty and the report is not held
            // against any command.
            readBack({}, [this](const ConfigurationReport &restored) {
                m_result.readBack = restored;
                finish(Result::Status::Done);
            });
        });
        break;
    }
}

void CounterCommands::cancel()
{
    if (!busy())
        return;
    // Set before finish(), which copies m_result for the callback. A message already handed to the
    // link is not taken back; only the waiting ends.
    m_result.interrupted = true;
    finish(Result::Status::Failed);
}

void CounterCommands::withConfiguration(std::function<void()> then)
{
    if (m_session.configuration())
        return then();
    // The link asked for it when it attached the counter: no message of our
    // own unless it does not come in time.
    m_exchangeConnections << connect(&m_session, &HeadlessSession::configurationReceived, this, [this] { recheck(); });
    // No write belongs to this wait: number 0 keeps write signals out, and Returned makes an
    // unplugging read as a lost counter and not as a failed write.
    m_number = 0;
    m_write = WriteState::Returned;
    m_answered = [this] { return m_session.configuration().has_value(); };
    m_then = [this, then = std::move(then)](Answer answer) {
        if (answer == Answer::Answered)
            return then();
        // The report itself is ignored here because the continuations read the configuration from
        // the session.
        readBack({}, [then](const ConfigurationReport &) { then(); });
    };
    m_replyTimer.start(m_replyTimeoutMs);
}

void CounterCommands::composeAndWrite()
{
    using G = ParameterTable::Group;
    QString error;
    // start() has already refused a list with errors, so the error text is not looked at again.
    const QList<Assignment> assignments = parseAssignments(m_request.assignments, &error);
    // The other parameters of a group come from the counter's configuration.
    ParameterForm form = ParameterForm::FromReport(*m_session.configuration());
    // Parameters of one group share a command, so each group is listed once. After sorting, the
    // sending order follows the enum and not the order the user gave.
    QList<G> groups;
    for (const Assignment &a : assignments) {
        form.assign(*a.parameter, a.value, nullptr);
        if (!groups.contains(a.parameter->group))
            groups << a.parameter->group;
    }
    std::sort(groups.begin(), groups.end());

    // Every group composed before the first is sent.
    m_commands.clear();
    m_commandsWritten.clear();
    for (G g : groups) {
        CommandBuffer buf{};
        QString failed;
        // A refusal here leaves m_commands partly filled, but writeNext() has not run, so no write
        // command has gone out.
        const auto length = form.compose(g, buf, &failed);
        if (!length)
            return finish(Result::Status::Refused,
                          QStringLiteral("the counter's %1 (%2) cannot be written back; nothing sent")
                              .arg(failed, form.text(failed)));
        m_commands.append({buf, *length});
        for (const auto &[name, value] : WriteCheck::Fields(buf)) {
            // Fields nobody named are recorded too, with asked left empty.
            WrittenValue v{name, {}, value, false};
            for (const Assignment &a : assignments) {
                if (a.parameter->name.compare(name, Qt::CaseInsensitive) != 0)
                    continue;
                v.asked = a.value;
                bool ok = false;
                const float asked = a.value.trimmed().toFloat(&ok);
                // Compared as numbers, not text: 5.0 asked and 5 carried is not clamped, while 500
                // asked and 250 carried is. Text that does not parse as a number is never marked.
                v.clamped = a.parameter->kind == ParameterTable::Kind::Number && ok && asked != value.toFloat();
            }
            m_result.written << v;
        }
    }
    writeNext();
}

void CounterCommands::writeNext()
{
    // One after the other, each acknowledged before the next goes out; then
    // the configuration must hold them all.
    if (m_commandsWritten.size() == m_commands.size()) {
        // The count of sent commands is also the index of the next. With two groups, calls at 0
        // and 1 send and the call at 2 reads back; with no assignments the first call reads back
        // at once.
        return readBack(m_commandsWritten, [this](const ConfigurationReport &stored) {
            m_result.readBack = stored;
            finish(Result::Status::Done);
        });
    }
    const auto &[buf, length] = m_commands[m_commandsWritten.size()];
    m_session.link().CommandBuffer = buf;
    // Counted before the acknowledgement comes, so the next writeNext() moves on to the following
    // command.
    m_commandsWritten.append(buf);
    sendAndAwaitAck(length, [this] { writeNext(); });
}

void CounterCommands::sendAndAwaitAck(int length, std::function<void()> then)
{
    // The acknowledgement is matched by the command's first byte, so the message must already be
    // composed in the buffer.
    const int code = m_session.link().CommandBuffer[0];
    // Shared because the signal handler sets the flag and the answer test reads it, each from its
    // own closure.
    auto acked = std::make_shared<bool>(false);
    // Connected before the message is sent, so an early acknowledgement is not missed.
    m_exchangeConnections << connect(&m_session, &HeadlessSession::acknowledged, this, [this, acked, code](int got) {
        if (got == code) {
            *acked = true;
            recheck();
        }
    });
    exchange(
        length, [acked] { return *acked; },
        [this, code, then = std::move(then)](Answer answer) {
            if (answer == Answer::Silent)
                return finish(
                    Result::Status::Failed,
                    QStringLiteral("the counter did not acknowledge command 0x%1").arg(code, 2, 16, QLatin1Char('0')));
            then();
        });
}

void CounterCommands::readBack(QList<CommandBuffer> written, std::function<void(const ConfigurationReport &)> then)
{
    // The answer is a configuration that comes after this request and holds
    // what was written: a stale copy the counter sends meanwhile is passed
    // over, and one that does not hold the values is told, not taken.
    struct Seen
    {
        std::optional<ConfigurationReport> holding, last;
    };
    auto seen = std::make_shared<Seen>();
    m_exchangeConnections << connect(&m_session, &HeadlessSession::configurationReceived, this, [this, seen, written] {
        // Every report is kept as the last one seen, so that a timeout can tell a silent counter
        // from one that holds other values.
        seen->last = m_session.configuration();
        if (seen->last && WriteCheck::Differences(*seen->last, written).isEmpty())
            seen->holding = seen->last;
        recheck();
    });
    exchange(
        ComposeReadConfiguration(m_session.link().CommandBuffer), [seen] { return seen->holding.has_value(); },
        [this, seen, written, then = std::move(then)](Answer answer) {
            if (answer == Answer::Answered) {
                m_result.matched = true;
                return then(*seen->holding);
            }
            if (!seen->last)
                return finish(Result::Status::Failed, QStringLiteral("the counter did not send its configuration"));
            m_result.readBack = seen->last;
            m_result.differences = WriteCheck::Differences(*seen->last, written);
            finish(Result::Status::Failed,
                   QStringLiteral("the counter does not hold what was written: %1")
                       .arg(m_result.differences.join(QStringLiteral(", "))));
        });
}

void CounterCommands::exchange(int length, std::function<bool()> answered, std::function<void(Answer)> then)
{
    const CommandBuffer &buf = m_session.link().CommandBuffer;
    // Recorded before the send, so the message is listed even if the link does not take it.
    m_result.sent << QByteArray(reinterpret_cast<const char *>(buf.data()), std::max(length, 0));
    m_answered = std::move(answered);
    m_then = std::move(then);
    m_write = WriteState::Queued;
    // Zero means the link took no write. Otherwise the timer below allows for the queue: with
    // three writes under way it runs 30 s, until commandStarted sets it back to 10 s.
    m_number = m_session.send(length);
    if (m_number == 0)
        return finish(Result::Status::Failed,
                      QStringLiteral("writing to the counter failed: %1").arg(NoLongerAttached));
    // Until it starts, the writes ahead of it bound the wait, each by its own
    // bound; from its start, the write's own.
    m_writeTimer.start(WriteTimeoutMs * int(std::max<std::size_t>(m_session.link().writesUnderWay(), 1)));
}

void CounterCommands::recheck()
{
    // Harmless when nothing is awaited, so signal handlers may call it freely.
    if (!m_then || !m_answered || !m_answered())
        return;
    m_writeTimer.stop();
    m_replyTimer.stop();
    // The old connections go before the continuation runs; otherwise those it makes for the next
    // exchange would be cut as well.
    for (const auto &c : std::exchange(m_exchangeConnections, {}))
        disconnect(c);
    auto then = std::exchange(m_then, {});
    m_answered = {};
    m_number = 0;
    then(Answer::Answered);
}

void CounterCommands::finish(Result::Status status, const QString &error)
{
    m_writeTimer.stop();
    m_replyTimer.stop();
    for (const auto &c : std::exchange(m_exchangeConnections, {}))
        disconnect(c);
    m_then = {};
    m_answered = {};
    m_number = 0;
    // Taking the callback out makes busy() false at once and lets a second finish() return without
    // reporting again.
    auto done = std::exchange(m_done, {});
    if (!done)
        return;
    m_result.status = status;
    m_result.error = error;
    // The result travels as a copy, so a request started before the callback runs cannot change
    // it.
    QMetaObject::invokeMethod(
        this, [done = std::move(done), result = m_result] { done(result); }, Qt::QueuedConnection);
}

} // namespace norvik

#include "moc_CounterCommands.cpp"
