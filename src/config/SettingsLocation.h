#pragma once

#include "config/ProgramOptions.h"

#include <QString>

namespace norvik {

// Where config.ini lives. Beside the executable when that folder can be
// written (the build tree, the demo, a copied folder, a per-user installation
// on Windows); otherwise, for an installed program, in the user's
// configuration folder (~/.config/norvik-pc on Linux, %APPDATA%\NORVIK-PC on
// Windows), where a config.ini beside the executable, if there is one, and
// then, on Linux, the administrator's /etc/norvik-pc/config.ini give a new
// user's first values.
struct SettingsLocation
{
    static inline const QString FileName = QStringLiteral("config.ini");
    static inline const QString UserFolderName = QStringLiteral("norvik-pc");
    static inline const QString WindowsUserFolderName = QStringLiteral("NORVIK-PC");
    static inline const QString SystemDefaultsPath = QStringLiteral("/etc/norvik-pc/config.ini");

    // What the choice depends on, so it can be made for any machine.
    struct Inputs
    {
        QString executableDir;
        bool executableDirWritable = false;
        QString xdgConfigHome; // $XDG_CONFIG_HOME; empty or relative: unset
        QString home; // the user's home folder
        QString systemDefaultsPath = SystemDefaultsPath; // the administrator's file in /etc
        // Windows: the user's %APPDATA% folder, where the per-user file goes
        // (NORVIK-PC\config.ini) when the folder beside the executable cannot
        // be written. Empty on Linux.
        QString appData;
    };

    static SettingsLocation Find(const Inputs &inputs);
    // The choice for this process: its environment, its home, and whether it
    // may write into executableDir.
    static SettingsLocation ForExecutable(const QString &executableDir);

    // Every key from path, a key missing there from defaultsPath, then from
    // systemDefaultsPath, then the built-in default.
    ProgramOptions readOptions() const;

    QString path; // read at start, written at close and at a path choice
    QString defaultsPath; // an administrator's first values; empty: none
    QString systemDefaultsPath; // the same from /etc; empty: none

    bool operator==(const SettingsLocation &) const = default;
};

} // namespace norvik
