#pragma once

#include "session/HeadlessSession.h"

#include <QObject>
#include <functional>

namespace norvik {

// Waits for the counter without a window: runs the event loop until a
// condition holds, checked again after every event of the session (a device
// change, a configuration, an acknowledgement) and whenever woken. A request
// to end (a signal) ends every wait at once.
class SessionWait : public QObject
{
    Q_OBJECT
public:
    explicit SessionWait(HeadlessSession &session, QObject *parent = nullptr);

    // Runs the event loop until `done` holds, the timeout passes (< 0: no
    // timeout) or an end is requested. Gives `done()`.
    bool until(const std::function<bool()> &done, qint64 timeoutMs);

    // Checks the running wait again (on this object's thread).
    void wake();

    // Ends the running wait and every wait after it until clearEnd().
    void requestEnd();
    bool endRequested() const { return m_endRequested; }
    void clearEnd() { m_endRequested = false; }

private:
    std::function<void()> m_wake; // re-checks the running wait
    bool m_endRequested = false;
};

} // namespace norvik
