#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <sys/types.h>

namespace norvik {

// The open recording file. Opened for appending (created when missing), kept
// open between records, and every record handed to the operating system in one
// write(2) before append() returns: no user-space buffer, so a program that is
// killed loses no record it has written and leaves no partial line.
//
// One recorder per file: the first open takes an exclusive advisory lock
// (flock) on the file and keeps it across close() until release() or until a
// different file is opened, so a second recorder (another program, or the
// window and the command line in one process) is refused even while the
// first has its file closed between two records.
class RecordFile
{
public:
    // The system call that writes; tests put a failing one in its place.
    using WriteFunction = std::function<ssize_t(int fd, const void *data, size_t size)>;

    // The path that stands for standard output where allowed (--record -).
    static inline const QString StandardOutput = QStringLiteral("-");

    RecordFile();
    ~RecordFile();
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    // Opens `path` (relative to the working directory of this moment) for
    // appending. False with the reason in `error` when it cannot be opened;
    // a path that is no regular file (pipe, device, socket) is refused with
    // the text of EINVAL, without waiting on it; a file another recorder
    // holds is refused with EWOULDBLOCK as lastError(), naming its process
    // where the system tells it.
    bool open(const QString &path, QString *error = nullptr);
    bool isOpen() const { return m_fd >= 0; }
    const QString &path() const { return m_path; }

    // Writes the line at the end of the file, whole or not at all: a write that
    // stops short and cannot be completed is cut back to the length before the
    // line. False with the reason in `error` when the line did not go in.
    bool append(QByteArrayView line, QString *error = nullptr);

    // Closes the file; the lock stays until release().
    void close();
    // Closes the file and gives up its lock.
    void release();

    // The errno of the last failed open or append; 0 after a success.
    int lastError() const { return m_lastError; }

    // Written first into a file that is empty when opened (--header); on
    // standard output once, before the first record.
    void setHeader(QByteArray header) { m_header = std::move(header); }
    // Lets open(StandardOutput) write to this process's standard output.
    void setStandardOutputAllowed(bool allowed) { m_stdoutAllowed = allowed; }

    // Whether a recorder may open `path` now, without creating anything: an
    // existing file must be a regular file that opens for writing and that
    // no other recorder holds; a missing one needs a folder it can be made
    // in. False with the reason in `error` (and the errno in `errorCode`).
    static bool CheckWritable(const QString &path, QString *error = nullptr, int *errorCode = nullptr);

    // The process holding a flock on the file open at fd, from /proc/locks;
    // 0 when none is found.
    static pid_t LockHolder(int fd);
    // "in use by another recorder (process 4242, norvik-pc)".
    static QString InUseText(pid_t holder);

    void setWriteFunction(WriteFunction fn) { m_write = std::move(fn); }

private:
    bool fail(int err, QString *error);
    // Takes (or keeps) the lock for the file open at m_fd.
    bool lock(QString *error);

    int m_fd = -1;
    int m_lockFd = -1; // shares the locked file description of an earlier open
    QString m_lockedPath; // Windows: the file m_lockFd holds
    bool m_stdout = false;
    bool m_stdoutAllowed = false;
    bool m_stdoutHeaderDone = false;
    int m_lastError = 0;
    QString m_path;
    QByteArray m_header;
    WriteFunction m_write;
};

} // namespace norvik
