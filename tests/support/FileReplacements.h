#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <climits>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace norvik::test {

// Counts how often a file is put in place by a rename (the way the settings
// file is replaced), as the kernel reports it: inotify's "moved to" events for
// that name in its folder, from construction until count().
class FileReplacements
{
public:
    explicit FileReplacements(const QString &path)
        : m_name(QFile::encodeName(QFileInfo(path).fileName()))
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            // "Moved from" as well, though only "moved to" is counted: the kernel
            // merges an event into the last one queued when both are alike, and
            // two renames onto one name are alike unless something lies between.
            m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                          IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~FileReplacements()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileReplacements(const FileReplacements &) = delete;
    FileReplacements &operator=(const FileReplacements &) = delete;

    bool watching() const { return m_fd >= 0 && m_watch >= 0; }

    // The renames onto the file so far (the events are queued by the kernel
    // at the rename itself, so nothing is missed by reading them late).
    int count()
    {
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if ((event->mask & IN_MOVED_TO) && event->len > 0 && QByteArray(event->name) == m_name)
                    ++m_count;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return m_count;
    }

private:
    QByteArray m_name;
    int m_fd = -1;
    int m_watch = -1;
    int m_count = 0;
};

} // namespace norvik::test
