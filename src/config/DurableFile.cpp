#include "config/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const QByteArray targetName = QFile::encodeName(target);

    struct stat old
    {};
    const bool existed = ::stat(targetName.constData(), &old) == 0;

    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName = targetName + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        do {
            fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return false;

    bool ok = true;
    if (existed)
        ::fchmod(fd, old.st_mode & 07777); // the file keeps its permissions
    const char* data = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n > 0) {
            data += n;
            left -= std::size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            ok = false; // ENOSPC, EFBIG, EIO, or a write that took nothing
        }
    }
    // Space the file system only promised is claimed here (delayed allocation,
    // network file systems): an error now still keeps the old file.
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(tempName.constData(), targetName.constData()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(tempName.constData());
        return false;
    }
    // The folder is not synced: after a crash it names the old file or the new
    // one, and both are whole.
    return true;
}

} // namespace norvik
