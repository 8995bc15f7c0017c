#include "config/SettingsLocation.h"

#include <QDir>
#include <QTemporaryFile>

namespace norvik {

SettingsLocation SettingsLocation::ForExecutable(const QString &executableDir)
{
    Inputs inputs;
    inputs.executableDir = executableDir;
    // Windows tells whether a folder can be written by its access lists, not
    // by its attributes (C:\Program Files is not read-only, yet closed to a
    // user): a file made and removed at once is the one sure answer.
    QTemporaryFile probe(QDir(executableDir).filePath(QStringLiteral(".norvik-pc-XXXXXX")));
    inputs.executableDirWritable = probe.open();
    inputs.appData = qEnvironmentVariable("APPDATA");
    if (inputs.appData.isEmpty())
        inputs.appData = QDir::homePath() + QStringLiteral("/AppData/Roaming");
    inputs.home = QDir::homePath();
    inputs.systemDefaultsPath.clear();
    return Find(inputs);
}

} // namespace norvik
