/*
 * Probes the disk on every call; the first candidate is relative, so the result depends on the
 * working directory.
 */
#include "core/PictureFolder.h"

#include <QDir>
#include <QFileInfo>

namespace norvik {

QString PictureFolder(const QString &executableDir)
{
    const QString local = QStringLiteral("img");
    if (QFileInfo(local).isDir())
        return local;
    const QDir executable(executableDir);
    for (const QString &candidate :
         {executable.filePath(QStringLiteral("img")), executable.filePath(QStringLiteral("../share/norvik-pc/img"))}) {
        // Resolves the parent step: /usr/bin/../share/norvik-pc/img becomes
        // /usr/share/norvik-pc/img.
        const QString folder = QDir::cleanPath(candidate);
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return local;
}

} // namespace norvik
