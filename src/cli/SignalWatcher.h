#pragma once

#include <QList>
#include <QObject>
#include <csignal>
#include <vector>

class QSocketNotifier;

namespace norvik {

// Turns SIGINT, SIGTERM and SIGHUP (or the signals given) into a Qt signal on
// the GUI thread. The handler only writes the signal number into a pipe, which
// is async-signal-safe; a socket notifier on the reading end emits `received`
// from the event loop. One instance at a time; the previous handlers come back
// when it is destroyed.
class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(QList<int> signalNumbers = {SIGINT, SIGTERM, SIGHUP}, QObject *parent = nullptr);
    ~SignalWatcher() override;

signals:
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
    QList<int> m_signals;
    std::vector<struct sigaction> m_previous;
};

} // namespace norvik
