#include "recording/RecordFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
{}

RecordFile::~RecordFile()
{
    release();
}

bool RecordFile::fail(int err, QString *error)
{
    m_lastError = err;
    if (error)
        *error = systemError(err);
    return false;
}

bool RecordFile::open(const QString &path, QString *error)
{
    close();
    m_lastError = 0;
    if (path.isEmpty())
        return fail(ENOENT, error);
    if (m_stdoutAllowed && path == StandardOutput) {
        const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return fail(errno, error);
        m_fd = fd;
        m_stdout = true;
        m_path = path;
        if (!m_header.isEmpty() && !std::exchange(m_stdoutHeaderDone, true) && !append(m_header, error)) {
            close();
            return false;
        }
        return true;
    }
    const QByteArray name = QFile::encodeName(path);
    // Only a regular file is a recording file: a FIFO would block the open (and
    // with it the window) until something reads it, a device or socket would
    // swallow records. What is there already is looked at without opening it,
    // so no device sees an open; the open itself cannot block either
    // (O_NONBLOCK), in case something else appeared at the path meanwhile.
    struct stat st
    {};
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return fail(EINVAL, error);
    int fd;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENXIO) // a FIFO without reader or a socket, made after the look above
            return fail(EINVAL, error);
        return fail(errno, error);
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(EINVAL, error);
    }
    // Records are written whole: no non-blocking short writes on the file.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(err, error);
    }
    m_fd = fd;
    m_path = path;
    if (!lock(error)) {
        close();
        return false;
    }
    // A new (empty) file begins with the names of its columns.
    if (!m_header.isEmpty() && st.st_size == 0 && !append(m_header, error)) {
        close();
        return false;
    }
    return true;
}

bool RecordFile::lock(QString *error)
{
    struct stat now
    {};
    struct stat held
    {};
    if (m_lockFd >= 0) {
        // Still the file locked at an earlier open (not replaced meanwhile).
        if (::fstat(m_fd, &now) == 0 && ::fstat(m_lockFd, &held) == 0 && now.st_dev == held.st_dev
            && now.st_ino == held.st_ino)
            return true;
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    // A duplicate shares this open's file description, and with it the lock:
    // closing the file between records keeps the lock.
    const int lockFd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (lockFd < 0)
        return fail(errno, error);
    int rc;
    do {
        rc = ::flock(lockFd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        if (err != EWOULDBLOCK) {
            // A file system without locks records all the same, unguarded.
            ::close(lockFd);
            return true;
        }
        const pid_t holder = LockHolder(lockFd);
        ::close(lockFd);
        m_lastError = err;
        if (error)
            *error = InUseText(holder);
        return false;
    }
    m_lockFd = lockFd;
    return true;
}

pid_t RecordFile::LockHolder(int fd)
{
    struct stat st
    {};
    if (::fstat(fd, &st) != 0)
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234567 0 EOF": the device as
    // hexadecimal major:minor, then the inode. Waiters ("1: -> FLOCK ...")
    // hold nothing.
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const QByteArray where = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(quint64(st.st_ino));
    // A /proc file tells no size: read to its end rather than ask atEnd().
    const QList<QByteArray> lines = locks.readAll().split('\n');
    for (const QByteArray &text : lines) {
        const QList<QByteArray> fields = text.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK" || fields[5] != where)
            continue;
        bool ok = false;
        const long pid = fields[4].toLong(&ok);
        if (ok && pid > 0)
            return pid_t(pid);
    }
    return 0;
}

QString RecordFile::InUseText(pid_t holder)
{
    if (holder <= 0)
        return QStringLiteral("in use by another recorder");
    QFile comm(QStringLiteral("/proc/%1/comm").arg(holder));
    QString name;
    if (comm.open(QIODevice::ReadOnly))
        name = QString::fromLocal8Bit(comm.readAll()).trimmed();
    return name.isEmpty() ? QStringLiteral("in use by another recorder (process %1)").arg(holder)
                          : QStringLiteral("in use by another recorder (process %1, %2)").arg(holder).arg(name);
}

bool RecordFile::CheckWritable(const QString &path, QString *error, int *errorCode)
{
    const auto fail = [&](int err, const QString &text) {
        if (error)
            *error = text.isEmpty() ? systemError(err) : text;
        if (errorCode)
            *errorCode = err;
        return false;
    };
    if (path.isEmpty())
        return fail(ENOENT, {});
    const QByteArray name = QFile::encodeName(path);
    struct stat st
    {};
    if (::stat(name.constData(), &st) != 0) {
        if (errno != ENOENT)
            return fail(errno, {});
        // Nothing there yet: the folder must take a new file.
        const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
        if (::access(folder.constData(), W_OK | X_OK) != 0)
            return fail(errno, {});
        return true;
    }
    if (!S_ISREG(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, {});
    int fd;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(errno, {});
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    const pid_t holder = taken ? LockHolder(fd) : 0;
    ::close(fd); // gives up the look's own lock as well
    if (taken)
        return fail(EWOULDBLOCK, InUseText(holder));
    return true;
}

bool RecordFile::append(QByteArrayView line, QString *error)
{
    if (m_fd < 0)
        return fail(EBADF, error);
    if (line.isEmpty())
        return true;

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
        // A half-written line is cut away again: it began as many bytes
        // before the end as went in. The program is the file's only writer
        // while it records (the lock keeps other recorders out), so the end
        // is asked for here, on the rare failure, not before every record.
        // Standard output is left as it is.
        const size_t wentIn = size_t(line.size()) - left;
        struct stat st
        {};
        if (wentIn > 0 && !m_stdout && ::fstat(m_fd, &st) == 0 && st.st_size >= off_t(wentIn)) {
            int rc;
            do {
                rc = ::ftruncate(m_fd, st.st_size - off_t(wentIn));
            } while (rc != 0 && errno == EINTR);
        }
        return fail(err, error);
    }
    m_lastError = 0;
    return true;
}

void RecordFile::close()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    m_stdout = false;
    m_path.clear();
}

void RecordFile::release()
{
    close();
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

} // namespace norvik
