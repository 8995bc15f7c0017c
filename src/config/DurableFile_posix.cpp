#include "config/DurableFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvik {

bool DurableFile::WriteAndRename(const QString& target, const QByteArray& bytes)
{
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
