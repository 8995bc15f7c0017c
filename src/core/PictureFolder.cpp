#include "core/PictureFolder.h"

#include <QDir>
#include <QFileInfo>

namespace norvik {

QString PictureFolder(const QString &executableDir)
{
    const QString local = QStringLiteral("img");
    if (QFileInfo(local).isDir())
        return local;
    const QString installed = QDir::cleanPath(QDir(executableDir).filePath(QStringLiteral("../share/norvik-pc/img")));
    if (QFileInfo(installed).isDir())
        return installed;
    return local;
}

} // namespace norvik
