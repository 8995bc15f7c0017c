#pragma once

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QString>

namespace norvik::test {

// norvik-pc-demo, built beside the test executables' folder.
inline QString demoPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../norvik-pc-demo");
}

// The test's environment without any display, for a program started as a
// child process.
inline QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

} // namespace norvik::test
