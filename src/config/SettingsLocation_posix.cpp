/*
 * Collects the inputs from the file system and the environment, and leaves the choice of location
 * to Find. An unset XDG_CONFIG_HOME arrives empty.
 */
#include "config/SettingsLocation.h"

#include <QDir>
#include <QFileInfo>

namespace norvik {

SettingsLocation SettingsLocation::ForExecutable(const QString &executableDir)
{
    Inputs inputs;
    inputs.executableDir = executableDir;
    inputs.executableDirWritable = QFileInfo(executableDir).isWritable();
    inputs.xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    inputs.home = QDir::homePath();
    return Find(inputs);
}

} // namespace norvik
