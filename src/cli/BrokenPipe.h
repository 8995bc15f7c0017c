#pragma once

#include <memory>

namespace norvik {

// While it lives (and is asked to), a reader of standard output that goes
// away (| head) makes the next write fail with EPIPE instead of ending the
// process with SIGPIPE, so the recording ends as on any write error. Windows
// has no SIGPIPE: the write fails there by itself.
class BrokenPipeIgnored
{
public:
    explicit BrokenPipeIgnored(bool active);
    ~BrokenPipeIgnored();
    BrokenPipeIgnored(const BrokenPipeIgnored &) = delete;
    BrokenPipeIgnored &operator=(const BrokenPipeIgnored &) = delete;

private:
    struct Previous;
    std::unique_ptr<Previous> m_previous;
};

} // namespace norvik
