#pragma once

#include <QString>

namespace norvik {

// Why a counter that is plugged in shows no connection when the system
// refused to open its node, and what to do about it. The program's own texts,
// in its two languages (1 Polish, 2 English), apart from the text table.
struct PermissionHint
{
    // The file name of the udev rule installed with the program.
    static inline const QString UdevRule = QStringLiteral("60-norvik-pc.rules");

    // The tooltip of the connection-status field. group: the group that owns
    // the node, when joining it would help; empty otherwise.
    static QString ToolTip(int language, const QString &node, const QString &group);
    // The line written on standard error.
    static QString ConsoleLine(const QString &node, const QString &group);
    // The group that owns node when its members may read and write it and it
    // is not root's own; empty otherwise (or when node cannot be looked at).
    static QString HelpfulGroup(const QString &node);
};

} // namespace norvik
