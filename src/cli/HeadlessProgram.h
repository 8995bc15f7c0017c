#pragma once

#include "cli/CommandLineRequest.h"
#include "session/CounterCommands.h"
#include "session/HeadlessSession.h"

#include <QDateTime>
#include <QObject>
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace norvik {

// The commands of the command line on a HID bus, without a window: --list,
// --record, --get, --set, --reset-counter, --factory-settings. Output for
// scripts goes to `out`, events and errors to `err`.
class HeadlessProgram : public QObject
{
    Q_OBJECT
public:
    HeadlessProgram(HidBus &bus, QTextStream &out, QTextStream &err, QObject *parent = nullptr);
    ~HeadlessProgram() override;

    // Standard error on a terminal: a status line once a second while recording.
    void setStatusLine(bool on) { m_statusLine = on; }
    // Asks before --factory-settings without --yes; nullptr when nobody can
    // be asked (standard input is not a terminal).
    void setConfirmation(std::function<bool(const QString &question)> ask) { m_ask = std::move(ask); }
    // How long a counter gets to answer a command (milliseconds).
    void setReplyTimeout(int ms) { m_replyTimeoutMs = ms; }

    // The name that starts every message on standard error ("norvik-pc").
    void setProgramName(const QString &name) { m_programName = name; }

    // The clock read once per record line (tests).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Runs one command in its own event loop; gives the exit status.
    int run(const CommandLineRequest &request);
    // Ends a recording as a signal does (tests).
    void stop();

    HeadlessSession &session() { return m_session; }

private:
    int list(const CommandLineRequest &r);
    // What --list says of the counters, for the messages that name them.
    void tellSeveralCounters();
    void tellNoCounter();
    // The hint for every counter refused for lack of permission that the
    // link has not told yet.
    void tellPermissionHints(const class DeviceListing &listing);
    int record(const CommandLineRequest &r);
    int get(const CommandLineRequest &r);
    int set(const CommandLineRequest &r);
    int resetCounter(const CommandLineRequest &r);
    int factorySettings(const CommandLineRequest &r);

    // Runs the event loop until `done` holds (checked after every session
    // event), the timeout passes or a signal comes. Gives `done()`.
    bool waitUntil(const std::function<bool()> &done, qint64 timeoutMs); // < 0: no timeout
    // Until the device list is known and, with a wait, a counter is attached
    // or the time is up (or a signal came).
    void waitForAttach(qint64 waitMs);
    // True once a counter is attached; false (told on `err`) without one in
    // time or after a signal.
    bool waitForCounter(qint64 waitMs);
    // The status of a command cut short: Done after a signal (a requested
    // end), NoCounter when the counter is missing or did not answer.
    int endedEarly();
    void message(const QString &text);
    // Runs one request of the command layer on the counter (found first,
    // with --wait); its result when it succeeded, nothing when it failed
    // (told on standard error).
    std::optional<CounterCommands::Result> exchange(const CounterCommands::Request &request, qint64 waitMs);
    // The status of a command that did not succeed: Usage when refused.
    int commandEndedEarly();
    void printConfiguration(const ConfigurationReport &report, bool json);
    void wake()
    {
        if (m_wake)
            m_wake();
    }
    void line(QTextStream &s, const QString &text);

    HidBus &m_bus;
    QTextStream &m_out;
    QTextStream &m_err;
    HeadlessSession m_session;
    std::function<bool(const QString &)> m_ask;
    QString m_programName = QStringLiteral("norvik-pc");
    bool m_statusLine = false;
    bool m_interrupted = false;
    bool m_refused = false; // the last request was refused, nothing sent
    bool m_severalCounters = false; // the last wait for a counter found several
    int m_replyTimeoutMs = 3000;
    std::function<void()> m_wake; // re-checks the running wait
    std::function<QDateTime()> m_clock;
};

} // namespace norvik
