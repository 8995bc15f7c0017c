/*
 * Looks for a display setting in the environment, then in the arguments, and words the refusal; no
 * connection is tried, so a set but dead DISPLAY still counts.
 */
#include "app/DisplayCheck.h"

namespace norvik {

bool DisplayCheck::Found(const QStringList &arguments, const Environment &environment)
{
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!environment(name).isEmpty())
            return true;
    }
    // Qt takes "-platform NAME", "--platform NAME" and "-platform=NAME".
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // A trailing "-platform" with no name after it does not count.
        if ((a == u"-platform" || a == u"--platform") && i + 1 < arguments.size())
            return true;
        if (a.startsWith(u"-platform=") || a.startsWith(u"--platform="))
            return true;
    }
    return false;
}

QString DisplayCheck::NoDisplayMessage(const QString &programName)
{
    // One arg() call fills all three %1 markers.
    return QStringLiteral("%1: no display found (DISPLAY and WAYLAND_DISPLAY are not set), so the window cannot "
                          "open.\n%1: Without a display, use the command line: %1 --help")
        .arg(programName);
}

} // namespace norvik
