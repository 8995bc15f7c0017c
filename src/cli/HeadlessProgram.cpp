#include "cli/HeadlessProgram.h"

#include "cli/CommandLine.h"
#include "cli/ConfigurationText.h"
#include "cli/HeadlessPublishing.h"
#include "cli/ParameterForm.h"
#include "cli/SignalWatcher.h"
#include "core/NumberFormat.h"
#include "recording/RecordFile.h"
#include "recording/Recorder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace norvik {

namespace {
// The window raises the close request every 51 display ticks of 100 ms: the
// file is closed and opened again at that pace, and a path that could not be
// opened is tried again.
constexpr int CloseRequestMs = 5100;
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
    const QDeadlineTimer deadline =
        timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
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
    m_wake = [&] {
        if (m_interrupted || done())
            loop.quit();
    };
    arm();
    loop.exec();
    m_wake = previous;
    return done();
}

int HeadlessProgram::waitForCounter(int waitSeconds)
{
    // The first device search is queued at the bus's construction.
    waitUntil([this] { return m_session.deviceListKnown(); }, 10'000);
    if (!m_session.counterAttached() && waitSeconds > 0) {
        line(m_err, QStringLiteral("no counter attached: waiting up to %1 s for one").arg(waitSeconds));
        waitUntil([this] { return m_session.counterAttached(); }, qint64(waitSeconds) * 1000);
    }
    if (m_interrupted)
        return exitstatus::NoCounter;
    if (!m_session.counterAttached()) {
        line(m_err, QStringLiteral("no counter with read/write access found (try --list)"));
        return exitstatus::NoCounter;
    }
    return exitstatus::Done;
}

int HeadlessProgram::run(const CommandLineRequest &request)
{
    using C = CommandLineRequest::Command;
    m_interrupted = false;
    SignalWatcher signalWatcher;
    connect(&signalWatcher, &SignalWatcher::received, this, &HeadlessProgram::stop);

    switch (request.command) {
    case C::List:
        return list();
    case C::Record:
        return record(request);
    case C::Get:
        return get(request);
    case C::Set:
        return set(request);
    case C::ResetCounter:
        return resetCounter();
    case C::FactorySettings:
        return factorySettings(request);
    case C::Window:
    case C::Help:
    case C::Version:
        break;
    }
    return exitstatus::Usage;
}

int HeadlessProgram::list()
{
    waitUntil([this] { return m_session.deviceListKnown(); }, 10'000);
    const QStringList names = m_session.view().deviceLines();
    bool hint = false;
    for (int i = 0; i < names.size(); ++i) {
        QString text = names[i];
        if (names[i] == DeviceLink::CounterProductName) {
            const HidDevice *device = m_session.link().deviceAt(i);
            QString access;
            if (!device) {
                access = QStringLiteral("no permission");
                hint = true;
            } else if (device->hasReadWriteAccess()) {
                access = QStringLiteral("read/write");
            } else if (device->info().permissionDenied) {
                // The link has already said on standard error which node and
                // what fixes it.
                access = QStringLiteral("no permission");
            } else {
                access = QStringLiteral("query-only");
                hint = true;
            }
            text += QStringLiteral("  [counter, %1]").arg(access);
        }
        line(m_out, text);
    }
    if (hint)
        line(m_err, QStringLiteral("hint: a counter needs read/write access to its hidraw node; the udev rule "
                                   "60-norvik-pc.rules grants it to the user at the seat"));
    return exitstatus::Done;
}

int HeadlessProgram::record(const CommandLineRequest &r)
{
    // A file that cannot be opened is told at once, before any waiting.
    if (!r.recordPath.isEmpty()) {
        RecordFile probe;
        QString reason;
        if (!probe.open(r.recordPath, &reason)) {
            line(m_err, QStringLiteral("cannot open %1: %2").arg(r.recordPath, reason));
            return exitstatus::FileError;
        }
    }
    if (const int status = waitForCounter(r.waitSeconds); status != exitstatus::Done)
        return status;

    // Records format with the counter's decimal places: its configuration
    // first (the link asked for it when it attached the counter).
    waitUntil([this] { return m_session.configuration().has_value(); }, m_replyTimeoutMs);
    if (m_interrupted) {
        line(m_err, QStringLiteral("0 records written to %1")
                        .arg(r.recordPath.isEmpty() ? QStringLiteral("the broker") : r.recordPath));
        return exitstatus::Done;
    }

    AppState &state = m_session.state();
    Recorder recorder(state);
    if (m_clock)
        recorder.setClock(m_clock);
    Recorder::Controls controls;
    controls.Acquisition = true;
    controls.RateIndex = r.rateIndex;
    controls.Columns = r.columns;
    controls.Path = r.recordPath;
    controls.WithoutFile = r.recordPath.isEmpty(); // --mqtt alone
    // The broker gets the same records as the file, from a thread of its own.
    std::unique_ptr<HeadlessPublishing> publishing;
    if (r.mqtt) {
        publishing = std::make_unique<HeadlessPublishing>(*r.mqtt, m_session, m_err, [this] { stop(); });
        recorder.setRecordObserver([&publishing](const Record &record) { publishing->push(record); });
    }
    const QString destination = controls.WithoutFile ? publishing->topicPrefix() + QStringLiteral("/records")
                                                     : r.recordPath;

    qint64 written = 0;
    quint64 reports = 0;
    QString shownFailure;
    bool enough = false;
    m_session.setMeasurementHandler([&] {
        ++reports;
        if (enough)
            return;
        if (recorder.RecordingTick(controls).RecordWritten)
            ++written;
        if (recorder.failure() != shownFailure) {
            shownFailure = recorder.failure();
            line(m_err, shownFailure.isEmpty() ? QStringLiteral("writing %1 again").arg(r.recordPath)
                                               : QStringLiteral("cannot write %1: %2").arg(r.recordPath, shownFailure));
        }
        if (r.records && written >= *r.records) {
            enough = true;
            if (m_wake)
                m_wake();
        }
    });

    QTimer closePacing;
    connect(&closePacing, &QTimer::timeout, this, [&state] { state.RecordFileCloseRequest = 1; });
    closePacing.start(CloseRequestMs);

    auto attachedConnection =
        connect(&m_session, &HeadlessSession::counterAttachedChanged, this, [this](bool attached) {
            line(m_err, attached ? QStringLiteral("counter back: recording goes on")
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
            m_err << QStringLiteral("\r%1 records, %2 reports/s, position %3\x1b[K")
                         .arg(written)
                         .arg(qRound(rate))
                         .arg(FormatFixed(state.Snapshot.Position, state.DecimalPlaces, state.DecimalSeparator));
            m_err.flush();
        });
        sinceStatus.start();
        status.start(1000);
    }

    line(m_err, QStringLiteral("recording into %1").arg(destination));
    // Until enough records, the time is up, or a signal.
    waitUntil([&] { return enough; }, r.durationMs.value_or(-1));

    m_session.setMeasurementHandler({});
    disconnect(attachedConnection);
    recorder.AcquisitionSwitchedOff();
    if (m_statusLine) {
        m_err << '\n';
        m_err.flush();
    }
    line(m_err, QStringLiteral("%1 records written to %2").arg(written).arg(destination));
    if (publishing) {
        publishing->finish();
        if (publishing->refused())
            return exitstatus::BrokerRefused;
    }
    return recorder.failure().isEmpty() ? exitstatus::Done : exitstatus::FileError;
}

bool HeadlessProgram::readBackConfiguration()
{
    bool fresh = false;
    auto c = connect(&m_session, &HeadlessSession::configurationReceived, this, [&fresh] { fresh = true; });
    m_session.askForConfiguration();
    const bool ok = waitUntil([&] { return fresh; }, m_replyTimeoutMs);
    disconnect(c);
    if (!ok)
        line(m_err, QStringLiteral("the counter did not send its configuration"));
    return ok;
}

void HeadlessProgram::printConfiguration(bool json)
{
    const ConfigurationReport &report = *m_session.configuration();
    if (json) {
        const QByteArray text = QJsonDocument(ConfigurationText::Json(report)).toJson(QJsonDocument::Indented);
        line(m_out, QString::fromUtf8(text).trimmed());
    } else {
        m_out << ConfigurationText::Lines(report);
        m_out.flush();
    }
}

int HeadlessProgram::get(const CommandLineRequest &r)
{
    if (const int status = waitForCounter(r.waitSeconds); status != exitstatus::Done)
        return status;
    // The link asked for it when it attached the counter.
    if (!waitUntil([this] { return m_session.configuration().has_value(); }, m_replyTimeoutMs)
        && !readBackConfiguration())
        return exitstatus::NoCounter;
    printConfiguration(r.json);
    return exitstatus::Done;
}

bool HeadlessProgram::sendAndWaitForAck(int length, int code)
{
    bool acked = false;
    auto c = connect(&m_session, &HeadlessSession::acknowledged, this, [&](int got) {
        if (got == code)
            acked = true;
    });
    m_session.send(length);
    const bool ok = waitUntil([&] { return acked; }, m_replyTimeoutMs);
    disconnect(c);
    if (!ok)
        line(m_err, QStringLiteral("the counter did not acknowledge command 0x%1").arg(code, 2, 16, QLatin1Char('0')));
    return ok;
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
            line(m_err, QStringLiteral("--set takes NAME=VALUE, not \"%1\"").arg(a));
            return exitstatus::Usage;
        }
        const QString name = a.left(eq).trimmed();
        const ParameterTable::Parameter *p = ParameterTable::Find(name);
        if (!p) {
            QStringList known;
            for (const auto &k : ParameterTable::All())
                known << k.name;
            line(m_err, QStringLiteral("unknown parameter \"%1\" (known: %2)").arg(name, known.join(QStringLiteral(", "))));
            return exitstatus::Usage;
        }
        ParameterForm probe = blank;
        QString error;
        if (!probe.assign(*p, a.mid(eq + 1), &error)) {
            line(m_err, error);
            return exitstatus::Usage;
        }
        assignments.append({p, a.mid(eq + 1)});
    }

    if (const int status = waitForCounter(r.waitSeconds); status != exitstatus::Done)
        return status;
    if (!waitUntil([this] { return m_session.configuration().has_value(); }, m_replyTimeoutMs)
        && !readBackConfiguration())
        return exitstatus::NoCounter;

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
            line(m_err, QStringLiteral("the counter's %1 (%2) cannot be written back; nothing sent")
                            .arg(failed, form.text(failed)));
            return exitstatus::Usage;
        }
        commands.append({buf, *length});
    }
    for (const auto &[buf, length] : commands) {
        m_session.link().CommandBuffer = buf;
        if (!sendAndWaitForAck(length, buf[0]))
            return exitstatus::NoCounter;
    }
    if (!readBackConfiguration())
        return exitstatus::NoCounter;
    printConfiguration(r.json);
    return exitstatus::Done;
}

int HeadlessProgram::resetCounter()
{
    if (const int status = waitForCounter(0); status != exitstatus::Done)
        return status;
    if (!sendAndWaitForAck(ComposeResetCounter(m_session.link().CommandBuffer), code::ResetCounter))
        return exitstatus::NoCounter;
    line(m_out, QStringLiteral("counter reset"));
    return exitstatus::Done;
}

int HeadlessProgram::factorySettings(const CommandLineRequest &r)
{
    // Asked before the counter is looked for: nothing waits on the answer.
    if (!r.yes) {
        if (!m_ask) {
            line(m_err, QStringLiteral("--factory-settings asks first; give --yes when standard input is not a "
                                       "terminal"));
            return exitstatus::Usage;
        }
        if (!m_ask(QStringLiteral("Restore factory settings?"))) {
            line(m_err, QStringLiteral("nothing sent"));
            return exitstatus::Usage;
        }
    }
    if (const int status = waitForCounter(r.waitSeconds); status != exitstatus::Done)
        return status;
    if (!sendAndWaitForAck(ComposeRestoreFactorySettings(m_session.link().CommandBuffer),
                           code::RestoreFactorySettings))
        return exitstatus::NoCounter;
    if (!readBackConfiguration())
        return exitstatus::NoCounter;
    printConfiguration(false);
    return exitstatus::Done;
}

int HeadlessProgram::Main(int &argc, char **argv, const std::function<std::unique_ptr<HidBus>()> &makeBus)
{
    // No display needed: a core application, no widget.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("norvik-pc"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NORVIK_PROGRAM_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    const CommandLineRequest request = CommandLine::Parse(app.arguments());
    using C = CommandLineRequest::Command;
    if (!request.error.isEmpty()) {
        err << QCoreApplication::applicationName() << ": " << request.error << "\nTry --help.\n";
        return exitstatus::Usage;
    }
    if (request.command == C::Help) {
        out << CommandLine::HelpText();
        return exitstatus::Done;
    }
    if (request.command == C::Version) {
        out << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion() << '\n';
        return exitstatus::Done;
    }

    // The HID layer comes after the application, so product strings are
    // decoded in a UTF-8 locale.
    const std::unique_ptr<HidBus> bus = makeBus();
    HeadlessProgram program(*bus, out, err);
    program.setStatusLine(::isatty(STDERR_FILENO) == 1);
    if (::isatty(STDIN_FILENO) == 1) {
        program.setConfirmation([&err](const QString &question) {
            err << question << " [y/N] ";
            err.flush();
            QTextStream in(stdin);
            const QString answer = in.readLine().trimmed().toLower();
            return answer == u"y" || answer == u"yes";
        });
    }
    return program.run(request);
}

} // namespace norvik
