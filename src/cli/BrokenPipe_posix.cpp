/*
 * Swaps the process-wide SIGPIPE action for SIG_IGN and puts the saved one back on destruction.
 */
#include "cli/BrokenPipe.h"

#include <csignal>

namespace norvik {

struct BrokenPipeIgnored::Previous
{
    struct sigaction action
    {};
};

BrokenPipeIgnored::BrokenPipeIgnored(bool active)
{
    if (!active)
        return;
    m_previous = std::make_unique<Previous>();
    struct sigaction ignore
    {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &m_previous->action);
}

BrokenPipeIgnored::~BrokenPipeIgnored()
{
    // Null when built inactive: the action was never changed, so nothing is restored.
    if (m_previous)
        ::sigaction(SIGPIPE, &m_previous->action, nullptr);
}

} // namespace norvik
