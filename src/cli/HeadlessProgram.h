#pragma once

#include "cli/CommandLineRequest.h"
#include "cli/CounterSearch.h"
#include "cli/ProgramMessages.h"
#include "session/HeadlessSession.h"
#include "session/SessionWait.h"

#include <QDateTime>
#include <QObject>
#include <QTextStream>
#include <functional>

namespace norvik {

// The commands of the command line on a HID bus, without a window: --list,
// --record, --get, --set, --reset-counter, --factory-settings. Output for
// scripts goes to `out`, events and errors to `err`. Picks the job of the
// request and gives its status; each job is a file of its own (HeadlessJob.h).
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
    void setProgramName(const QString &name) { m_say.setProgramName(name); }

    // The clock read once per record line (tests).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Runs one command in its own event loop; gives the exit status.
    int run(const CommandLineRequest &request);
    // Ends a recording as a signal does (tests).
    void stop() { m_wait.requestEnd(); }

    HeadlessSession &session() { return m_session; }

private:
    HeadlessSession m_session;
    SessionWait m_wait;
    ProgramMessages m_say;
    CounterSearch m_search;
    std::function<bool(const QString &)> m_ask;
    std::function<QDateTime()> m_clock;
    bool m_statusLine = false;
    int m_replyTimeoutMs = 3000;
};

} // namespace norvik
