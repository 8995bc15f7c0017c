#pragma once

#include "device/Messages.h"

#include <QList>
#include <QStringList>
#include <utility>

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
    // Every field a write command carries, by name, with its value as
    // Differences() names it ("P1" "5", "FILT" "on"); empty for any other
    // command.
    static QList<std::pair<QString, QString>> Fields(const CommandBuffer &command);
};

} // namespace norvik
