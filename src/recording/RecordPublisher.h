#pragma once

#include "recording/Record.h"

namespace norvik {

// Whatever sends the records on beyond the file (a broker): the recording
// session hands it every record built, in order, with the number and clock
// reading of the file's line. Called on the thread that records (the
// counter's reading thread without a window), once per record: it must not
// block.
class RecordPublisher
{
public:
    virtual ~RecordPublisher() = default;
    virtual void push(const Record &record) = 0;
};

} // namespace norvik
