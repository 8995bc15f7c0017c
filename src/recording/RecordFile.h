#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <sys/types.h>

namespace norvik {

// The open recording file. Opened for appending (created when missing), kept
// open between records, and every record handed to the operating system in one
// write(2) before append() returns: no user-space buffer, so a program that is
// killed loses no record it has written and leaves no partial line.
class RecordFile
{
public:
    // The system call that writes; tests put a failing one in its place.
    using WriteFunction = std::function<ssize_t(int fd, const void *data, size_t size)>;

    RecordFile();
    ~RecordFile();
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    // Opens `path` (relative to the working directory of this moment) for
    // appending. False with the reason in `error` when it cannot be opened;
    // a path that is no regular file (pipe, device, socket) is refused with
    // the text of EINVAL, without waiting on it.
    bool open(const QString &path, QString *error = nullptr);
    bool isOpen() const { return m_fd >= 0; }
    const QString &path() const { return m_path; }

    // Writes the line at the end of the file, whole or not at all: a write that
    // stops short and cannot be completed is cut back to the length before the
    // line. False with the reason in `error` when the line did not go in.
    bool append(QByteArrayView line, QString *error = nullptr);

    void close();

    void setWriteFunction(WriteFunction fn) { m_write = std::move(fn); }

private:
    int m_fd = -1;
    QString m_path;
    WriteFunction m_write;
};

} // namespace norvik
