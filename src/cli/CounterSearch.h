#pragma once

#include "cli/ProgramMessages.h"
#include "session/HeadlessSession.h"
#include "session/SessionWait.h"

namespace norvik {

class DeviceListing;

// Finds the counter a command is for: the --device selector, the wait for a
// counter (--wait), and the messages that say why none was taken (none, none
// that matches, no access, more than one).
class CounterSearch
{
public:
    CounterSearch(HeadlessSession &session, SessionWait &wait, ProgramMessages &say)
        : m_session(session)
        , m_wait(wait)
        , m_say(say)
    {}

    // The --device selector's text (empty: any counter). A new selector
    // counts from the next device-change step, run at once when the first
    // has run already.
    void select(const QString &device);

    // Until the device list is known and, with a wait, a counter is attached
    // or the time is up (or an end was requested).
    void waitForAttach(qint64 waitMs);
    // True once a counter is attached; false (told) without one in time,
    // with several, or after an end was requested.
    bool waitForCounter(qint64 waitMs);
    // The last waitForCounter() found several counters and took none.
    bool severalCounters() const { return m_severalCounters; }

    // The hint for every counter refused for lack of permission that the
    // link has not told yet.
    void tellPermissionHints(const DeviceListing &listing);

private:
    void tellSeveralCounters();
    void tellNoCounter();

    HeadlessSession &m_session;
    SessionWait &m_wait;
    ProgramMessages &m_say;
    bool m_severalCounters = false;
};

} // namespace norvik
