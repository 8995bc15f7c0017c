#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace norvik {

// Whether the window has anywhere to open, decided before QApplication is
// created: without a display Qt would abort the program ("could not connect
// to display"), so the user gets a plain message and the way to the command
// line instead.
class DisplayCheck
{
public:
    // The environment as the check reads it (qEnvironmentVariable in the
    // program, a table in tests).
    using Environment = std::function<QString(const char *name)>;

    // True when a display is given: DISPLAY or WAYLAND_DISPLAY set, or a
    // platform chosen through QT_QPA_PLATFORM or "-platform NAME" (that choice
    // is the user's, offscreen included).
    static bool Found(const QStringList &arguments, const Environment &environment);

    // Whether the check applies on this system: on Windows every session has
    // its desktop, so the window always has somewhere to open.
    static bool Applies();

    // The message for no display, starting with the program's name.
    static QString NoDisplayMessage(const QString &programName);
};

} // namespace norvik
