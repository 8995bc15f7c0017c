#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace norvik::test {

// Runs the event loop until pred holds, without the 10 to 50 ms steps of
// QTRY_* and qWaitFor, which would stretch a thousand rounds to minutes.
template<typename Pred>
bool pumpUntil(Pred pred, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (pred())
            return true;
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::usleep(100);
    }
}

// Runs the event loop for `ms` milliseconds.
inline void pumpFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(100);
    }
}

} // namespace norvik::test
