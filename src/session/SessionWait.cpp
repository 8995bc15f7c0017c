#include "session/SessionWait.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace norvik {

SessionWait::SessionWait(HeadlessSession &session, QObject *parent)
    : QObject(parent)
{
    const auto wake = [this] { this->wake(); };
    connect(&session, &HeadlessSession::deviceChangeHandled, this, wake);
    connect(&session, &HeadlessSession::configurationReceived, this, wake);
    connect(&session, &HeadlessSession::acknowledged, this, wake);
}

void SessionWait::wake()
{
    if (m_wake)
        m_wake();
}

void SessionWait::requestEnd()
{
    m_endRequested = true;
    wake();
}

bool SessionWait::until(const std::function<bool()> &done, qint64 timeoutMs)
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
        if (m_endRequested || done()) {
            loop.quit();
            return;
        }
        if (std::exchange(checkQueued, true))
            return;
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                checkQueued = false;
                if (m_endRequested || done())
                    loop.quit();
            },
            Qt::QueuedConnection);
    };
    arm();
    loop.exec();
    m_wake = previous;
    return done();
}

} // namespace norvik

#include "moc_SessionWait.cpp"
