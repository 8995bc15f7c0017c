/*
 * Carries signals from an asynchronous handler into Qt's event loop through a pipe. The
 * constructor opens the pipe before it installs the handlers, and drain turns each byte read back
 * into a received signal. The destructor undoes this in reverse.
 */
#include "cli/SignalWatcher.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace norvik {

namespace {
// Global because a signal handler is given nothing but the number; -1 marks a closed end.
int g_pipe[2] = {-1, -1};

extern "C" void onSignal(int number)
{
    // The handler may interrupt code about to read errno, which write can change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a wake-up; the byte may be dropped.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

struct SignalWatcher::Previous
{
    std::vector<struct sigaction> actions;
};

SignalWatcher::SignalWatcher(QList<int> signalNumbers, QObject *parent)
    : QObject(parent)
    , m_signals(std::move(signalNumbers))
    , m_previous(std::make_unique<Previous>())
{
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and drain's loop ends
    // once the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::drain);

    m_previous->actions.resize(std::size_t(m_signals.size()));
    for (qsizetype i = 0; i < m_signals.size(); ++i) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(m_signals[i], &action, &m_previous->actions[std::size_t(i)]);
    }
}

SignalWatcher::~SignalWatcher()
{
    // Handlers go back first, so none writes to a closed pipe. The list of actions is empty if the
    // pipe could not be opened.
    for (qsizetype i = 0; i < m_signals.size() && std::size_t(i) < m_previous->actions.size(); ++i)
        ::sigaction(m_signals[i], &m_previous->actions[std::size_t(i)], nullptr);
    delete m_notifier;
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SignalWatcher::drain()
{
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            emit received(bytes[i]);
    }
}

} // namespace norvik

#include "moc_SignalWatcher.cpp"
