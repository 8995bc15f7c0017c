/*
 * Chooses where the settings file lives and which files supply first values, then reads the
 * options through those layers. Find looks only at its inputs and at which default files exist; it
 * creates neither folder nor file.
 */
#include "config/SettingsLocation.h"

#include "config/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace norvik {

SettingsLocation SettingsLocation::Find(const Inputs &inputs)
{
    const QDir executableDir(inputs.executableDir);
    if (inputs.executableDirWritable)
        return {executableDir.filePath(FileName), {}, {}};

    // The XDG rule: a relative XDG_CONFIG_HOME is invalid and ignored.
    QString configHome = inputs.xdgConfigHome;
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = QDir(inputs.home).filePath(QStringLiteral(".config"));

    SettingsLocation location;
    // Windows: %APPDATA%\NORVIK-PC\config.ini, no administrator's file.
    if (!inputs.appData.isEmpty()) {
        location.path = QDir(inputs.appData).filePath(WindowsUserFolderName + QLatin1Char('/') + FileName);
        const QString beside = executableDir.filePath(FileName);
        if (QFileInfo(beside).isFile())
            location.defaultsPath = beside;
        // systemDefaultsPath stays empty on this way out, even though inputs carries the /etc path
        // as its preset.
        return location;
    }
    location.path = QDir(configHome).filePath(UserFolderName + QLatin1Char('/') + FileName);
    const QString beside = executableDir.filePath(FileName);
    if (QFileInfo(beside).isFile())
        location.defaultsPath = beside;
    // Debian's place for an administrator's configuration.
    if (!inputs.systemDefaultsPath.isEmpty() && QFileInfo(inputs.systemDefaultsPath).isFile())
        location.systemDefaultsPath = inputs.systemDefaultsPath;
    return location;
}

ProgramOptions SettingsLocation::readOptions() const
{
    // Weakest layer first, each result serving as the defaults of the next read: Language=2 in the
    // system file and no Language in the other two gives 2, while Language=1 in path gives 1.
    ProgramOptions defaults;
    if (!systemDefaultsPath.isEmpty())
        defaults = ReadProgramOptions(IniFile(systemDefaultsPath));
    if (!defaultsPath.isEmpty())
        defaults = ReadProgramOptions(IniFile(defaultsPath), defaults);
    return ReadProgramOptions(IniFile(path), defaults);
}

} // namespace norvik
