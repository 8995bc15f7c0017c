/*
 * Does nothing: the flag is ignored and m_previous stays null.
 */
#include "cli/BrokenPipe.h"

namespace norvik {

struct BrokenPipeIgnored::Previous
{};

BrokenPipeIgnored::BrokenPipeIgnored(bool)
{}

BrokenPipeIgnored::~BrokenPipeIgnored() = default;

} // namespace norvik
