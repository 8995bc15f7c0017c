#pragma once

#include "device/Messages.h"

#include <QList>
#include <QStringList>

namespace norvik {

// Whether a configuration report holds what the write commands sent: every
// field of every command, compared in the report's own encoding (FILT 15 for
// on, DIV as the counter's integer), numbers as single-precision values.
class WriteCheck
{
public:
    // The fields the report does not hold, as "P1 = 123.5 (written 5)";
    // empty when it holds them all. Commands other than the four writes are
    // not looked at.
    static QStringList Differences(const ConfigurationReport &report, const QList<CommandBuffer> &written);
};

} // namespace norvik
