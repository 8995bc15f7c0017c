#include "cli/SignalWatcher.h"

#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <windows.h>

namespace norvik {

namespace {
// The one watcher (the handler runs on a thread the console starts).
std::atomic<SignalWatcher *> g_watcher{nullptr};
QList<int> g_watched;

BOOL WINAPI onConsoleControl(DWORD event)
{
    const int number = (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ? SIGINT : SIGTERM;
    SignalWatcher *watcher = g_watcher.load();
    if (!watcher || !g_watched.contains(number))
        return FALSE; // the next handler: the system's ends the process
    QMetaObject::invokeMethod(
        watcher, [watcher, number] { emit watcher->received(number); }, Qt::QueuedConnection);
    // Closing the console, logging off or shutting down ends the process
    // once the handler returns: give the run a moment to close its file.
    if (number == SIGTERM)
        Sleep(2000);
    return TRUE;
}
} // namespace

struct SignalWatcher::Previous
{};

SignalWatcher::SignalWatcher(QList<int> signalNumbers, QObject *parent)
    : QObject(parent)
    , m_signals(std::move(signalNumbers))
{
    g_watched = m_signals;
    g_watcher.store(this);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

SignalWatcher::~SignalWatcher()
{
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    g_watcher.store(nullptr);
}

void SignalWatcher::drain()
{}

} // namespace norvik

#include "moc_SignalWatcher.cpp"
