#include "config/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace norvik {

QByteArray DurableFile::Read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool DurableFile::Replace(const QString& path, const QByteArray& bytes)
{
    // A file without any write permission is read-only, as the read-only
    // attribute is on Windows; the temporary-and-rename would not see it.
    const QFileInfo info(QFileInfo(path).absoluteFilePath());
    if (info.exists()) {
        constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        if (!info.isFile() || !info.isWritable() || !(info.permissions() & anyWrite))
            return false;
    }

    // The new content goes into a temporary beside the file and replaces the file
    // only once all of it is on the disk: every write checked, then fsync, then
    // the rename. A full disk or a size limit thus leaves the old file as it was.
    // (QSaveFile would not do: on a full disk its commit() has been seen to
    // succeed with an empty file.)
    QString target = info.absoluteFilePath();
    // The folder of a per-user settings file is made by its first write.
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    if (info.isSymLink() && info.exists())
        target = info.canonicalFilePath(); // write through the link, as editors do
    return WriteAndRename(target, bytes);
}

} // namespace norvik
