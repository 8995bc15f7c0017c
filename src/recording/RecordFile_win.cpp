#include "recording/RecordFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <utility>
#include <windows.h>

namespace norvik {

// On Windows a recorder keeps its file from other recorders with the share
// mode of its open: written by this program alone (others may read it, a
// spreadsheet or a viewer), kept open from the first open until release(),
// so the file stays its own across close() and the next open of the same
// file takes that handle again.

namespace {

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

int errnoOf(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EWOULDBLOCK;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
        return EINVAL;
    default:
        return EIO;
    }
}

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

bool isFolder(const QString &native)
{
    const DWORD attributes = GetFileAttributesW(wide(native));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

qint64 sizeOf(int fd)
{
    LARGE_INTEGER size{};
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size))
        return -1;
    return size.QuadPart;
}

} // namespace

RecordFile::RecordFile()
    : m_write([](int fd, const void *data, size_t size) -> ssize_t {
        return ::_write(fd, data, unsigned(std::min<size_t>(size, 1u << 30)));
    })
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
        const int fd = ::_dup(_fileno(stdout));
        if (fd < 0)
            return fail(errno, error);
        ::_setmode(fd, _O_BINARY); // the records carry their own CR LF
        m_fd = fd;
        m_stdout = true;
        m_path = path;
        if (!m_header.isEmpty() && !std::exchange(m_stdoutHeaderDone, true) && !append(m_header, error)) {
            close();
            return false;
        }
        return true;
    }
    const QString native = nativePath(path);
    if (isFolder(native))
        return fail(EISDIR, error);
    if (m_lockFd >= 0 && native.compare(m_lockedPath, Qt::CaseInsensitive) != 0) {
        ::_close(m_lockFd);
        m_lockFd = -1;
        m_lockedPath.clear();
    }
    if (m_lockFd < 0) {
        const HANDLE handle = CreateFileW(wide(native), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const int err = errnoOf(GetLastError());
            if (err == EWOULDBLOCK) {
                m_lastError = err;
                if (error)
                    *error = InUseText(0);
                return false;
            }
            return fail(err, error);
        }
        // Only a file on a disk is a recording file: not a console, a
        // printer port or a pipe.
        if (GetFileType(handle) != FILE_TYPE_DISK) {
            CloseHandle(handle);
            return fail(EINVAL, error);
        }
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY | _O_WRONLY);
        if (fd < 0) {
            CloseHandle(handle);
            return fail(EMFILE, error);
        }
        m_lockFd = fd;
        m_lockedPath = native;
    }
    // The file is written through a duplicate of the kept handle.
    m_fd = ::_dup(m_lockFd);
    if (m_fd < 0)
        return fail(errno, error);
    m_path = path;
    // A new (empty) file begins with the names of its columns.
    if (!m_header.isEmpty() && sizeOf(m_fd) == 0 && !append(m_header, error)) {
        close();
        return false;
    }
    return true;
}

bool RecordFile::lock(QString *)
{
    return true; // the share mode of the open is the lock
}

pid_t RecordFile::LockHolder(int)
{
    return 0; // Windows does not tell who holds a file
}

QString RecordFile::InUseText(pid_t holder)
{
    if (holder <= 0)
        return QStringLiteral("in use by another recorder");
    return QStringLiteral("in use by another recorder (process %1)").arg(holder);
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
    const QString native = nativePath(path);
    const DWORD attributes = GetFileAttributesW(wide(native));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const int err = errnoOf(GetLastError());
        if (err != ENOENT)
            return fail(err, {});
        // Nothing there yet: the folder must take a new file.
        const QFileInfo folder(QFileInfo(native).absolutePath());
        if (!folder.isDir())
            return fail(ENOENT, {});
        if (!folder.isWritable())
            return fail(EACCES, {});
        return true;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return fail(EISDIR, {});
    // Opened as a recorder opens it: refused while another recorder has it.
    const HANDLE handle = CreateFileW(wide(native), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const int err = errnoOf(GetLastError());
        return fail(err, err == EWOULDBLOCK ? InUseText(0) : QString());
    }
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    CloseHandle(handle);
    if (!disk)
        return fail(EINVAL, {});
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
        errno = 0;
        const ssize_t n = m_write(m_fd, data, left);
        if (n > 0) {
            data += n;
            left -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int err = (n < 0 && errno != 0) ? errno : ENOSPC;
        // A half-written line is cut away again (see the Linux build).
        const size_t wentIn = size_t(line.size()) - left;
        const qint64 size = m_stdout ? -1 : sizeOf(m_fd);
        if (wentIn > 0 && size >= qint64(wentIn))
            ::_chsize_s(m_fd, size - qint64(wentIn));
        return fail(err, error);
    }
    m_lastError = 0;
    return true;
}

void RecordFile::close()
{
    if (m_fd < 0)
        return;
    ::_close(m_fd);
    m_fd = -1;
    m_stdout = false;
    m_path.clear();
}

void RecordFile::release()
{
    close();
    if (m_lockFd >= 0) {
        ::_close(m_lockFd);
        m_lockFd = -1;
    }
    m_lockedPath.clear();
}

} // namespace norvik
