#include "recording/RecordFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvik {

namespace {
QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}
} // namespace

RecordFile::RecordFile()
    : m_write([](int fd, const void *data, size_t size) { return ::write(fd, data, size); })
{
}

RecordFile::~RecordFile()
{
    close();
}

bool RecordFile::open(const QString &path, QString *error)
{
    close();
    if (path.isEmpty()) {
        if (error)
            *error = systemError(ENOENT);
        return false;
    }
    const QByteArray name = QFile::encodeName(path);
    // Only a regular file is a recording file: a FIFO would block the open (and
    // with it the window) until something reads it, a device or socket would
    // swallow records. What is there already is looked at without opening it,
    // so no device sees an open; the open itself cannot block either
    // (O_NONBLOCK), in case something else appeared at the path meanwhile.
    const auto refuse = [error] {
        if (error)
            *error = systemError(EINVAL);
        return false;
    };
    struct stat st {};
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return refuse();
    int fd;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENXIO) // a FIFO without reader or a socket, made after the look above
            return refuse();
        if (error)
            *error = systemError(errno);
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse();
    }
    // Records are written whole: no non-blocking short writes on the file.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        if (error)
            *error = systemError(err);
        return false;
    }
    m_fd = fd;
    m_path = path;
    return true;
}

bool RecordFile::append(QByteArrayView line, QString *error)
{
    if (m_fd < 0) {
        if (error)
            *error = systemError(EBADF);
        return false;
    }
    if (line.isEmpty())
        return true;

    // Where the line begins, to cut a half-written one away again. The program
    // is the file's only writer while it records.
    const off_t before = ::lseek(m_fd, 0, SEEK_END);

    const char *data = line.data();
    size_t left = size_t(line.size());
    while (left > 0) {
        const ssize_t n = m_write(m_fd, data, left);
        if (n > 0) {
            data += n;
            left -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int err = (n < 0) ? errno : ENOSPC;
        if (left != size_t(line.size()) && before >= 0) {
            int rc;
            do {
                rc = ::ftruncate(m_fd, before);
            } while (rc != 0 && errno == EINTR);
        }
        if (error)
            *error = systemError(err);
        return false;
    }
    return true;
}

void RecordFile::close()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

} // namespace norvik
