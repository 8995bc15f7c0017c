#pragma once

#include "cli/CommandLineRequest.h"
#include "cli/CounterSearch.h"
#include "cli/ProgramMessages.h"
#include "session/HeadlessSession.h"
#include "session/SessionWait.h"

#include <QDateTime>
#include <functional>

namespace norvik {

// What each command of the command line works with: the counter's session,
// its waits, the search for the counter, the lines it tells, and the
// program's settings.
struct HeadlessJob
{
    HeadlessSession &session;
    SessionWait &wait;
    CounterSearch &search;
    ProgramMessages &say;
    int replyTimeoutMs = 3000;
    // Standard error on a terminal: a status line once a second while recording.
    bool statusLine = false;
    // Asks before --factory-settings without --yes; empty when nobody can be asked.
    std::function<bool(const QString &question)> ask;
    // The clock read once per record line; empty: the system's.
    std::function<QDateTime()> clock;

    // The status of a command cut short: Done after a signal (a requested
    // end), Usage with several counters and none chosen, NoCounter when the
    // counter is missing or did not answer.
    int endedEarly() const
    {
        if (wait.endRequested())
            return exitstatus::Done;
        if (search.severalCounters())
            return exitstatus::Usage;
        return exitstatus::NoCounter;
    }
};

// The jobs, each in a file of its own; each gives the exit status.
int ListCounters(HeadlessJob &job, const CommandLineRequest &request); // --list
int RecordCounter(HeadlessJob &job, const CommandLineRequest &request); // --record, --mqtt
// --get, --set, --reset-counter, --factory-settings
int RunCounterCommand(HeadlessJob &job, const CommandLineRequest &request);

} // namespace norvik
