#pragma once

#include <QList>
#include <QObject>
#include <csignal>
#include <memory>

class QSocketNotifier;

namespace norvik {

// The signals that end a run: SIGINT, SIGTERM and, where there is one, SIGHUP.
// On Windows the console's Ctrl+C and Ctrl+Break come as SIGINT, its closing,
// a log-off and a shut-down as SIGTERM.
inline QList<int> EndingSignals()
{
#ifdef SIGHUP
    return {SIGINT, SIGTERM, SIGHUP};
#else
    return {SIGINT, SIGTERM};
#endif
}

// Turns the ending signals (or the signals given) into a Qt signal on the GUI
// thread. On Linux the handler only writes the signal number into a pipe,
// which is async-signal-safe, and a socket notifier on the reading end emits
// `received` from the event loop; on Windows the console's control handler,
// which runs on a thread of its own, queues it to the watcher. One instance
// at a time; the previous handlers come back when it is destroyed.
class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(QList<int> signalNumbers = EndingSignals(), QObject *parent = nullptr);
    ~SignalWatcher() override;

signals:
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
    QList<int> m_signals;
    // The handlers in place before (struct sigaction each, on Linux).
    struct Previous;
    std::unique_ptr<Previous> m_previous;
};

} // namespace norvik
