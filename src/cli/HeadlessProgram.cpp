#include "cli/HeadlessProgram.h"

#include "cli/CommandLine.h"
#include "cli/ConfigurationText.h"
#include "cli/DeviceListing.h"
#include "cli/HeadlessPublishing.h"
#include "cli/SignalWatcher.h"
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
    const QDeadlineTimer deadline =
        timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs, Qt::PreciseTimer);
    QTimer step;
    step.setSingleShot(true);
    // A coarse timer may fire up to 5 % late: --for 1h would record minutes
    // more than asked.
    step.setTimerType(Qt::PreciseTimer);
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

std::optional<CounterCommands::Result> HeadlessProgram::exchange(const CounterCommands::Request &request, qint64 waitMs)
{
    // Every value is checked before the counter is even looked for: one
    // refused value and nothing is sent.
    if (const QString error = CounterCommands::Check(request); !error.isEmpty()) {
        message(error);
        m_refused = true;
        return std::nullopt;
    }
    if (!waitForCounter(waitMs))
        return std::nullopt;
    CounterCommands commands(m_session);
    commands.setReplyTimeout(m_replyTimeoutMs);
    std::optional<CounterCommands::Result> result;
    commands.start(request, [&](const CounterCommands::Result &r) {
        result = r;
        wake();
    });
    // A signal ends the exchange; its result still comes from the event loop.
    waitUntil([&] { return result.has_value(); }, -1);
    if (!result) {
        commands.cancel();
        waitUntil([&] { return result.has_value(); }, -1);
    }
    if (result->status == CounterCommands::Result::Status::Refused) {
        message(result->error);
        m_refused = true;
        return std::nullopt;
    }
    if (result->status != CounterCommands::Result::Status::Done) {
        if (!result->interrupted && !result->error.isEmpty())
            message(result->error);
        return std::nullopt;
    }
    return result;
}

int HeadlessProgram::commandEndedEarly()
{
    return std::exchange(m_refused, false) ? exitstatus::Usage : endedEarly();
}

int HeadlessProgram::get(const CommandLineRequest &r)
{
    const auto result = exchange({CounterCommands::Request::Kind::Get, {}}, r.waitMs);
    if (!result)
        return commandEndedEarly();
    printConfiguration(*result->readBack, r.json);
    return exitstatus::Done;
}

int HeadlessProgram::set(const CommandLineRequest &r)
{
    const auto result = exchange({CounterCommands::Request::Kind::Set, r.assignments}, r.waitMs);
    if (!result)
        return commandEndedEarly();
    printConfiguration(*result->readBack, r.json);
    return exitstatus::Done;
}

int HeadlessProgram::resetCounter(const CommandLineRequest &r)
{
    if (!exchange({CounterCommands::Request::Kind::ResetCounter, {}}, r.waitMs))
        return commandEndedEarly();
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
    const auto result = exchange({CounterCommands::Request::Kind::FactorySettings, {}}, r.waitMs);
    if (!result)
        return commandEndedEarly();
    printConfiguration(*result->readBack, false);
    return exitstatus::Done;
}

} // namespace norvik
