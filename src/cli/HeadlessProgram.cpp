#include "cli/HeadlessProgram.h"

#include "cli/CommandLine.h"
#include "cli/ConfigurationText.h"
#include "cli/DeviceListing.h"
#include "cli/HeadlessPublishing.h"
#include "cli/ParameterForm.h"
#include "cli/SignalWatcher.h"
#include "cli/WriteCheck.h"
#include "core/ReadingText.h"
#include "device/DeviceText.h"
#include "device/PermissionHint.h"
#include "recording/RecordFile.h"
#include "recording/RecordLine.h"
#include "recording/Recorder.h"
#include "recording/SplitFileName.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFileDevice>
#include <QFileInfo>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <utility>
#include <cstring>
#include <unistd.h>

namespace norvik {

namespace {
// How long a write may take before the command is given up: the kernel
// ends a USB write that the device does not take within 5 s.
constexpr int WriteTimeoutMs = 10'000;

QString recordsWritten(qint64 n, const QString &path)
{
    return n == 1 ? QStringLiteral("1 record written to %1").arg(path)
                  : QStringLiteral("%1 records written to %2").arg(n).arg(path);
}

// "30 s", "1.5 s", "2 min", "1 d": a --wait for the message.
QString durationText(qint64 ms)
{
    if (ms % 86'400'000 == 0)
        return QStringLiteral("%1 d").arg(ms / 86'400'000);
    if (ms % 3'600'000 == 0)
        return QStringLiteral("%1 h").arg(ms / 3'600'000);
    if (ms % 60'000 == 0)
        return QStringLiteral("%1 min").arg(ms / 60'000);
    return QStringLiteral("%1 s").arg(double(ms) / 1000.0);
}
} // namespace

HeadlessProgram::HeadlessProgram(HidBus &bus, QTextStream &out, QTextStream &err, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_out(out)
    , m_err(err)
    , m_session(bus)
{
    const auto wake = [this] {
        if (m_wake)
            m_wake();
    };
    connect(&m_session, &HeadlessSession::deviceChangeHandled, this, wake);
    connect(&m_session, &HeadlessSession::configurationReceived, this, wake);
    connect(&m_session, &HeadlessSession::acknowledged, this, wake);
}

HeadlessProgram::~HeadlessProgram() = default;

void HeadlessProgram::line(QTextStream &s, const QString &text)
{
    s << text << '\n';
    s.flush();
}

void HeadlessProgram::message(const QString &text)
{
    line(m_err, m_programName + QStringLiteral(": ") + text);
}

int HeadlessProgram::endedEarly()
{
    // A signal is a requested end, not a failure.
    if (m_interrupted)
        return exitstatus::Done;
    if (m_severalCounters)
        return exitstatus::Usage;
    return exitstatus::NoCounter;
}

void HeadlessProgram::stop()
{
    m_interrupted = true;
    if (m_wake)
        m_wake();
}

bool HeadlessProgram::waitUntil(const std::function<bool()> &done, qint64 timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    // A timer runs at most about 24 days: a longer wait (--for 30d) is
    // served in steps of a day against one deadline.
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    QTimer step;
    step.setSingleShot(true);
    const auto arm = [&] {
        if (!deadline.isForever())
            step.start(int(std::min<qint64>(deadline.remainingTime(), 86'400'000)));
    };
    connect(&step, &QTimer::timeout, &loop, [&] {
        if (deadline.hasExpired())
            loop.quit();
        else
            arm();
    });
    const auto previous = m_wake;
    // A wake-up checks at once, and again once the event that caused it has
    // reached every slot: the slot that makes `done` true may be connected
    // after the one that wakes. Checks still queued when the wait ends die
    // with the loop.
    bool checkQueued = false;
    m_wake = [&] {
        if (m_interrupted || done()) {
            loop.quit();
            return;
        }
        if (std::exchange(checkQueued, true))
            return;
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                checkQueued = false;
                if (m_interrupted || done())
                    loop.quit();
            },
            Qt::QueuedConnection);
    };
    arm();
    loop.exec();
    m_wake = previous;
    return done();
}

void HeadlessProgram::waitForAttach(qint64 waitMs)
{
    // The first device search is queued at the bus's construction.
    waitUntil([this] { return m_session.deviceListKnown(); }, 10'000);
    const DeviceLink &link = m_session.link();
    if (!m_session.counterAttached() && !link.severalCounters() && waitMs > 0 && !m_interrupted) {
        message(QStringLiteral("no counter attached: waiting up to %1 for one").arg(durationText(waitMs)));
        waitUntil([&] { return m_session.counterAttached() || link.severalCounters(); }, waitMs);
    }
}

bool HeadlessProgram::waitForCounter(qint64 waitMs)
{
    waitForAttach(waitMs);
    m_severalCounters = false;
    if (m_interrupted) {
        message(QStringLiteral("stopped by a signal"));
        return false;
    }
    if (m_session.link().severalCounters()) {
        // Never a guess between two counters: a usage error.
        m_severalCounters = true;
        tellSeveralCounters();
        return false;
    }
    if (!m_session.counterAttached()) {
        tellNoCounter();
        return false;
    }
    return true;
}

void HeadlessProgram::tellSeveralCounters()
{
    message(QStringLiteral("more than one counter is plugged in; choose one with --device (serial:TEXT, "
                           "port:PATH or its node); nothing sent:"));
    const DeviceListing listing(m_session.link());
    for (const DeviceListing::Entry &e : listing.entries())
        if (e.candidate)
            line(m_err, QStringLiteral("  ") + DeviceListing::Line(e));
    tellPermissionHints(listing);
}

void HeadlessProgram::tellNoCounter()
{
    const DeviceListing listing(m_session.link());
    // The later counter decides, as in the window: it is the one named.
    const DeviceListing::Entry *decisive = nullptr;
    for (const DeviceListing::Entry &e : listing.entries())
        if (e.candidate)
            decisive = &e;
    const DeviceSelector &selector = m_session.link().selector();
    if (!decisive) {
        message(selector.isAny() ? QStringLiteral("no counter found (try --list)")
                                 : QStringLiteral("no counter matches --device %1 (try --list)")
                                       .arg(EscapedDeviceText(selector.text())));
        return;
    }
    message(QStringLiteral("no counter with read/write access found; the counter present:"));
    line(m_err, QStringLiteral("  ") + DeviceListing::Line(*decisive));
    tellPermissionHints(listing);
}

void HeadlessProgram::tellPermissionHints(const DeviceListing &listing)
{
    bool queryOnly = false;
    for (const DeviceListing::Entry &e : listing.entries()) {
        if (!e.counter || !m_session.link().selector().admits(e.info))
            continue;
        if (e.access == u"no permission")
            line(m_err, PermissionHint::ConsoleLine(e.info.path, PermissionHint::HelpfulGroup(e.info.path)));
        else if (e.access == u"query-only")
            queryOnly = true;
    }
    if (queryOnly)
        message(QStringLiteral("hint: a counter needs read/write access to its hidraw node; the udev rule "
                               "%1 grants it to the user at the seat")
                    .arg(PermissionHint::UdevRule));
}

int HeadlessProgram::run(const CommandLineRequest &request)
{
    using C = CommandLineRequest::Command;
    m_interrupted = false;
    // Which counter: a new selector counts from the next device-change step,
    // which runs at once when the first has run already.
    const DeviceSelector selector = DeviceSelector::Parse(request.device).value_or(DeviceSelector{});
    if (selector.text() != m_session.link().selector().text()) {
        m_session.link().setSelector(selector);
        if (m_session.deviceListKnown())
            m_session.refresh();
    }
    SignalWatcher signalWatcher;
    connect(&signalWatcher, &SignalWatcher::received, this, &HeadlessProgram::stop);

    switch (request.command) {
    case C::List:
        return list(request);
    case C::Record:
        return record(request);
    case C::Get:
        return get(request);
    case C::Set:
        return set(request);
    case C::ResetCounter:
        return resetCounter(request);
    case C::FactorySettings:
        return factorySettings(request);
    case C::Window:
    case C::Help:
    case C::Version:
        break;
    }
    return exitstatus::Usage;
}

int HeadlessProgram::list(const CommandLineRequest &r)
{
    // With --wait, the list is taken once a counter is there or the time is up.
    waitForAttach(r.waitMs);
    const DeviceListing listing(m_session.link());
    // With --device, the devices it admits.
    QList<DeviceListing::Entry> shown;
    for (const DeviceListing::Entry &e : listing.entries())
        if (m_session.link().selector().admits(e.info))
            shown << e;
    if (r.json) {
        line(m_out,
             QString::fromUtf8(QJsonDocument(DeviceListing::Json(shown)).toJson(QJsonDocument::Indented)).trimmed());
    } else {
        for (const DeviceListing::Entry &e : shown)
            line(m_out, DeviceListing::Line(e));
    }
    tellPermissionHints(listing);
    return exitstatus::Done;
}

int HeadlessProgram::record(const CommandLineRequest &r)
{
    const bool toStdout = r.recordToStdout;
    const bool withoutFile = r.recordPath.isEmpty(); // --mqtt alone
    const QString target = toStdout ? QStringLiteral("standard output")
        : withoutFile               ? QStringLiteral("the broker")
                                    : r.recordPath;
    // A file that cannot be opened (or that another recorder holds) is told
    // at once, before any waiting; nothing is created before the first record.
    if (!toStdout && !withoutFile) {
        const QString first = SplitFileName(r.recordPath, r.split, QDateTime::currentDateTime());
        QString reason;
        if (!RecordFile::CheckWritable(first, &reason)) {
            message(QStringLiteral("cannot open %1: %2").arg(first, reason));
            return exitstatus::FileError;
        }
    }
    if (!waitForCounter(r.waitMs))
        return endedEarly();

    // Records format with the counter's decimal places: its configuration
    // first (the link asked for it when it attached the counter).
    waitUntil([this] { return m_session.configuration().has_value(); }, m_replyTimeoutMs);
    if (m_interrupted) {
        message(recordsWritten(0, target));
        return exitstatus::Done;
    }

    AppState &state = m_session.state();
    state.DecimalSeparator = r.decimalPoint.isNull() ? HeadlessSession::RegionalDecimalSeparator() : r.decimalPoint;
    Recorder recorder(state);
    if (m_clock)
        recorder.setClock(m_clock);
    recorder.file().setStandardOutputAllowed(toStdout);
    if (r.header)
        recorder.file().setHeader(BuildHeaderLine(r.columns));
    // A reader of standard output that goes away (| head) must end the
    // recording, not the process: the write then fails with EPIPE.
    struct sigaction ignorePipe
    {};
    struct sigaction previousPipe
    {};
    ignorePipe.sa_handler = SIG_IGN;
    if (toStdout)
        ::sigaction(SIGPIPE, &ignorePipe, &previousPipe);
    const auto restorePipe = qScopeGuard([&] {
        if (toStdout)
            ::sigaction(SIGPIPE, &previousPipe, nullptr);
    });

    Recorder::Controls controls;
    controls.Acquisition = true;
    controls.RateIndex = r.rateIndex;
    controls.Columns = r.columns;
    controls.Path = r.recordPath;
    QString currentPath = r.recordPath;
    if (r.split != FileSplit::None) {
        controls.PathForTime = [&](const QDateTime &now) {
            const QString path = SplitFileName(r.recordPath, r.split, now);
            if (path != currentPath && currentPath != r.recordPath)
                message(QStringLiteral("recording into %1").arg(path));
            currentPath = path;
            return path;
        };
    }
    controls.WithoutFile = withoutFile;
    // The broker gets the same records as the file, from a thread of its own.
    std::unique_ptr<HeadlessPublishing> publishing;
    if (r.mqtt) {
        publishing = std::make_unique<HeadlessPublishing>(*r.mqtt, m_session, m_err, m_programName, [this] { stop(); });
        recorder.setRecordObserver([&publishing](const Record &record) { publishing->push(record); });
    }
    const QString destination = withoutFile ? publishing->topicPrefix() + QStringLiteral("/records") : target;

    qint64 written = 0;
    quint64 reports = 0;
    QString shownFailure;
    bool enough = false;
    bool readerGone = false;
    bool heldElsewhere = false;
    m_session.setMeasurementHandler([&] {
        ++reports;
        if (enough)
            return;
        if (recorder.RecordingTick(controls).RecordWritten)
            ++written;
        if (recorder.failure() != shownFailure) {
            shownFailure = recorder.failure();
            const int error = recorder.file().lastError();
            if (toStdout && error == EPIPE) {
                // Whoever read the records has had enough: a clean end.
                readerGone = true;
                enough = true;
            } else {
                heldElsewhere = error == EWOULDBLOCK;
                enough = heldElsewhere;
                message(shownFailure.isEmpty()
                            ? QStringLiteral("writing %1 again").arg(currentPath)
                            : QStringLiteral("cannot write %1: %2").arg(toStdout ? target : currentPath, shownFailure));
            }
            if (enough && m_wake)
                m_wake();
            if (enough)
                return;
        }
        if (r.records && written >= *r.records) {
            enough = true;
            if (m_wake)
                m_wake();
        }
    });

    // The file is closed and opened again at the window's pace.
    QTimer closePacing;
    connect(&closePacing, &QTimer::timeout, this, [&] { recorder.DisplayTick(r.rateIndex); });
    closePacing.start(Recorder::DisplayTickMs);

    auto attachedConnection =
        connect(&m_session, &HeadlessSession::counterAttachedChanged, this, [this](bool attached) {
            message(attached ? QStringLiteral("counter back: recording goes on")
                             : QStringLiteral("counter unplugged: recording paused until it returns"));
        });

    QTimer status;
    QElapsedTimer sinceStatus;
    quint64 reportsAtStatus = 0;
    if (m_statusLine) {
        connect(&status, &QTimer::timeout, this, [&] {
            const double seconds = std::max<qint64>(sinceStatus.restart(), 1) / 1000.0;
            const double rate = double(reports - reportsAtStatus) / seconds;
            reportsAtStatus = reports;
            m_err << QStringLiteral("\r%1: %2 %3, %4 reports/s, position %5\x1b[K")
                         .arg(m_programName)
                         .arg(written)
                         .arg(written == 1 ? QStringLiteral("record") : QStringLiteral("records"))
                         .arg(qRound(rate))
                         .arg(ReadingText(Reading::Position, state.Snapshot.Position, state.DecimalPlaces,
                                          state.DecimalSeparator));
            m_err.flush();
        });
        sinceStatus.start();
        status.start(1000);
    }

    message(r.split == FileSplit::None
                ? QStringLiteral("recording into %1").arg(destination)
                : QStringLiteral("recording into %1, a new file each %2")
                      .arg(SplitFileName(r.recordPath, r.split, QDateTime::currentDateTime()),
                           r.split == FileSplit::Daily ? QStringLiteral("day") : QStringLiteral("hour")));
    // Until enough records, the time is up, or a signal.
    waitUntil([&] { return enough; }, r.durationMs.value_or(-1));

    m_session.setMeasurementHandler({});
    disconnect(attachedConnection);
    recorder.AcquisitionSwitchedOff();
    if (m_statusLine) {
        m_err << '\n';
        m_err.flush();
    }
    if (readerGone)
        message(QStringLiteral("standard output was closed by its reader"));
    message(recordsWritten(written, destination));
    if (publishing) {
        publishing->finish(m_interrupted);
        if (publishing->refused())
            return exitstatus::BrokerRefused;
    }
    if (readerGone)
        return exitstatus::Done;
    return recorder.failure().isEmpty() && !heldElsewhere ? exitstatus::Done : exitstatus::FileError;
}

std::optional<ConfigurationReport> HeadlessProgram::readBackConfiguration(const QList<CommandBuffer> &written)
{
    // The answer is a configuration that comes after this request and holds
    // what was written: a stale copy the counter sends meanwhile is passed
    // over, and one that does not hold the values is told, not printed.
    std::optional<ConfigurationReport> holding, last;
    auto c = connect(&m_session, &HeadlessSession::configurationReceived, this, [&] {
        last = m_session.configuration();
        if (last && WriteCheck::Differences(*last, written).isEmpty())
            holding = last;
        wake();
    });
    const Outcome outcome =
        sendAndWait(ComposeReadConfiguration(m_session.link().CommandBuffer), [&] { return holding.has_value(); });
    disconnect(c);
    if (outcome == Outcome::Silent && !m_interrupted) {
        if (!last)
            message(QStringLiteral("the counter did not send its configuration"));
        else
            message(QStringLiteral("the counter does not hold what was written: %1")
                        .arg(WriteCheck::Differences(*last, written).join(QStringLiteral(", "))));
    }
    return holding;
}

void HeadlessProgram::printConfiguration(bool json)
{
    printConfiguration(*m_session.configuration(), json);
}

void HeadlessProgram::printConfiguration(const ConfigurationReport &report, bool json)
{
    if (json) {
        m_out << QString::fromUtf8(ConfigurationText::JsonText(report));
        m_out.flush();
    } else {
        m_out << ConfigurationText::Lines(report);
        m_out.flush();
    }
}

int HeadlessProgram::get(const CommandLineRequest &r)
{
    if (!waitForCounter(r.waitMs))
        return endedEarly();
    // The link asked for it when it attached the counter.
    if (!waitUntil([this] { return m_session.configuration().has_value(); }, m_replyTimeoutMs)
        && !readBackConfiguration({}))
        return endedEarly();
    printConfiguration(r.json);
    return exitstatus::Done;
}

HeadlessProgram::Outcome HeadlessProgram::sendAndWait(int length, const std::function<bool()> &answered)
{
    enum class Write
    {
        Pending,
        Done,
        Failed
    } write = Write::Pending;
    QString reason;
    quint64 number = 0;
    const DeviceLink &link = m_session.link();
    auto written = connect(&link, &DeviceLink::commandWritten, this, [&](quint64 n) {
        if (n == number) {
            write = Write::Done;
            wake();
        }
    });
    auto failed = connect(&link, &DeviceLink::commandFailed, this, [&](quint64 n, int, const QString &why) {
        if (n == number) {
            write = Write::Failed;
            reason = why;
            wake();
        }
    });
    number = m_session.send(length);
    // First the write itself, which a busy counter may hold up for seconds
    // (the kernel gives up after 5 s).
    if (number != 0)
        waitUntil([&] { return write != Write::Pending || answered(); }, WriteTimeoutMs);
    disconnect(written);
    disconnect(failed);
    if (answered())
        return Outcome::Answered;
    if (m_interrupted)
        return Outcome::Failed;
    if (number == 0) {
        message(QStringLiteral("writing to the counter failed: the counter is no longer attached"));
        return Outcome::Failed;
    }
    if (write == Write::Failed) {
        message(QStringLiteral("writing to the counter failed: %1").arg(reason));
        return Outcome::Failed;
    }
    if (write == Write::Pending) {
        message(QStringLiteral("writing to the counter failed: the write did not end within %1 s")
                    .arg(WriteTimeoutMs / 1000));
        return Outcome::Failed;
    }
    // The counter's time to answer runs from the moment it has the command.
    return waitUntil(answered, m_replyTimeoutMs) ? Outcome::Answered : Outcome::Silent;
}

bool HeadlessProgram::sendAndWaitForAck(int length, int code)
{
    bool acked = false;
    // Records the acknowledgement, then wakes the wait.
    auto c = connect(&m_session, &HeadlessSession::acknowledged, this, [&](int got) {
        if (got == code) {
            acked = true;
            wake();
        }
    });
    const Outcome outcome = sendAndWait(length, [&] { return acked; });
    disconnect(c);
    if (outcome == Outcome::Silent && !m_interrupted)
        message(QStringLiteral("the counter did not acknowledge command 0x%1").arg(code, 2, 16, QLatin1Char('0')));
    return outcome == Outcome::Answered;
}

int HeadlessProgram::set(const CommandLineRequest &r)
{
    using G = ParameterTable::Group;
    // Every name and value is checked before the counter is even looked for:
    // one refused value and nothing is sent.
    struct Assignment
    {
        const ParameterTable::Parameter *parameter;
        QString value;
    };
    QList<Assignment> assignments;
    const ParameterForm blank = ParameterForm::FromReport(ConfigurationReport{});
    for (const QString &a : r.assignments) {
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            message(QStringLiteral("--set takes NAME=VALUE, not \"%1\"").arg(a));
            return exitstatus::Usage;
        }
        const QString name = a.left(eq).trimmed();
        const ParameterTable::Parameter *p = ParameterTable::Find(name);
        if (!p) {
            QStringList known;
            for (const auto &k : ParameterTable::All())
                known << k.name;
            message(QStringLiteral("unknown parameter \"%1\" (known: %2)").arg(name, known.join(QStringLiteral(", "))));
            return exitstatus::Usage;
        }
        ParameterForm probe = blank;
        QString error;
        if (!probe.assign(*p, a.mid(eq + 1), &error)) {
            message(error);
            return exitstatus::Usage;
        }
        assignments.append({p, a.mid(eq + 1)});
    }

    if (!waitForCounter(r.waitMs))
        return endedEarly();
    if (!waitUntil([this] { return m_session.configuration().has_value(); }, m_replyTimeoutMs)
        && !readBackConfiguration({}))
        return endedEarly();

    // The other parameters of a group come from the counter's configuration.
    ParameterForm form = ParameterForm::FromReport(*m_session.configuration());
    QList<G> groups;
    for (const Assignment &a : assignments) {
        form.assign(*a.parameter, a.value, nullptr);
        if (!groups.contains(a.parameter->group))
            groups << a.parameter->group;
    }
    std::sort(groups.begin(), groups.end());

    // Every group composed before the first is sent.
    QList<std::pair<CommandBuffer, int>> commands;
    for (G g : groups) {
        CommandBuffer buf{};
        QString failed;
        const auto length = form.compose(g, buf, &failed);
        if (!length) {
            message(QStringLiteral("the counter's %1 (%2) cannot be written back; nothing sent")
                        .arg(failed, form.text(failed)));
            return exitstatus::Usage;
        }
        commands.append({buf, *length});
    }
    QList<CommandBuffer> written;
    for (const auto &[buf, length] : commands) {
        m_session.link().CommandBuffer = buf;
        if (!sendAndWaitForAck(length, buf[0]))
            return endedEarly();
        written << buf;
    }
    const std::optional<ConfigurationReport> stored = readBackConfiguration(written);
    if (!stored)
        return endedEarly();
    printConfiguration(*stored, r.json);
    return exitstatus::Done;
}

int HeadlessProgram::resetCounter(const CommandLineRequest &r)
{
    if (!waitForCounter(r.waitMs))
        return endedEarly();
    if (!sendAndWaitForAck(ComposeResetCounter(m_session.link().CommandBuffer), code::ResetCounter))
        return endedEarly();
    line(m_out, QStringLiteral("counter reset"));
    return exitstatus::Done;
}

int HeadlessProgram::factorySettings(const CommandLineRequest &r)
{
    // Asked before the counter is looked for: nothing waits on the answer.
    if (!r.yes) {
        if (!m_ask) {
            message(QStringLiteral("--factory-settings asks first; give --yes when standard input is not a "
                                   "terminal"));
            return exitstatus::Usage;
        }
        if (!m_ask(QStringLiteral("Restore factory settings?"))) {
            message(QStringLiteral("declined: nothing sent"));
            return exitstatus::Usage;
        }
    }
    if (!waitForCounter(r.waitMs))
        return endedEarly();
    if (!sendAndWaitForAck(ComposeRestoreFactorySettings(m_session.link().CommandBuffer), code::RestoreFactorySettings))
        return endedEarly();
    const std::optional<ConfigurationReport> restored = readBackConfiguration({});
    if (!restored)
        return endedEarly();
    printConfiguration(*restored, false);
    return exitstatus::Done;
}

int HeadlessProgram::FinishOutput(int status, FILE *stream, QTextStream &out, QTextStream &err,
                                  const QString &programName)
{
    // What the command printed must have reached its file, pipe or disk: a
    // full disk under "> backup.json" is not a success.
    out.flush();
    QString reason;
    if (const auto *file = qobject_cast<QFileDevice *>(out.device()); file && file->error() != QFileDevice::NoError)
        reason = file->errorString();
    if (std::fflush(stream) != 0 && reason.isEmpty())
        reason = QString::fromLocal8Bit(std::strerror(errno));
    if (reason.isEmpty() && (out.status() != QTextStream::Ok || std::ferror(stream)))
        reason = QStringLiteral("write error");
    if (reason.isEmpty())
        return status;
    err << programName << ": cannot write to standard output: " << reason << '\n';
    err.flush();
    return status == exitstatus::Done ? exitstatus::FileError : status;
}

bool HeadlessProgram::WantsCommandLine(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return CommandLine::IsForCommandLine(arguments);
}

std::optional<QString> HeadlessProgram::WindowDeviceSelector(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLineRequest request = CommandLine::Parse(arguments);
    if (!request.error.isEmpty() || request.command != CommandLineRequest::Command::Window || request.device.isEmpty())
        return std::nullopt;
    return request.device;
}

int HeadlessProgram::Main(int &argc, char **argv, const std::function<std::unique_ptr<HidBus>()> &makeBus)
{
    // No display needed: a core application, no widget.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("norvik-pc"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NORVIK_PROGRAM_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Messages carry the name the program was started by (norvik-pc-demo too).
    const QString name = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QStringLiteral("norvik-pc");
    const auto finish = [&](int status) { return FinishOutput(status, stdout, out, err, name); };

    const CommandLineRequest request = CommandLine::Parse(app.arguments());
    using C = CommandLineRequest::Command;
    if (!request.error.isEmpty()) {
        err << name << ": " << request.error << " (try --help)\n";
        return finish(exitstatus::Usage);
    }
    if (request.command == C::Help) {
        out << CommandLine::HelpText();
        return finish(exitstatus::Done);
    }
    if (request.command == C::Version) {
        out << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion() << '\n';
        return finish(exitstatus::Done);
    }

    // The HID layer comes after the application, so product strings are
    // decoded in a UTF-8 locale.
    const std::unique_ptr<HidBus> bus = makeBus();
    HeadlessProgram program(*bus, out, err);
    program.setProgramName(name);
    program.setStatusLine(::isatty(STDERR_FILENO) == 1);
    if (::isatty(STDIN_FILENO) == 1) {
        program.setConfirmation([&err, &name](const QString &question) {
            err << name << ": " << question << " [y/N] ";
            err.flush();
            QTextStream in(stdin);
            const QString answer = in.readLine().trimmed().toLower();
            return answer == u"y" || answer == u"yes";
        });
    }
    return finish(program.run(request));
}

} // namespace norvik
