#pragma once

#include <QString>

namespace norvik {

// Looks up a message text (IDS_70 .. IDS_97) in the active language at the
// moment it is shown. An empty text falls back to Polish; an unknown
// identifier gives an empty text.
class MessageLookup
{
public:
    virtual ~MessageLookup() = default;
    virtual QString GetTextOrDefault(const QString &identifier) const = 0;
};

} // namespace norvik
