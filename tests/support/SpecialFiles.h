#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace norvik::test {

// Paths that are no regular file: a named pipe, a character device (a link to
// /dev/null) and a listening Unix socket. Each returns false when it cannot be made.
inline bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0666) == 0;
}

inline bool makeDeviceLink(const QString &path)
{
    return QFile::link(QStringLiteral("/dev/null"), path);
}

// The socket stays bound while the returned descriptor is open (-1: failed).
inline int makeSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un addr{};
    if (size_t(name.size()) >= sizeof addr.sun_path)
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Makes the special file named by kind ("fifo", "device" or "socket") at path;
// a socket's descriptor goes to *socket (it stays bound while that is open).
inline bool makeSpecialFile(const QString &kind, const QString &path, int *socket)
{
    if (kind == QLatin1String("fifo"))
        return makeFifo(path);
    if (kind == QLatin1String("device"))
        return makeDeviceLink(path);
    *socket = makeSocket(path);
    return *socket >= 0;
}

// Frees a thread that blocks in opening a FIFO for writing: unless disarmed
// within `limit`, it opens the read end and keeps it open a moment, so a test
// of a program that blocks fails (fired()) instead of hanging.
class FifoUnblocker
{
public:
    explicit FifoUnblocker(const QString &fifo, std::chrono::seconds limit = std::chrono::seconds(10))
        : m_thread([this, name = QFile::encodeName(fifo), limit] {
            std::unique_lock lock(m_mutex);
            if (m_done.wait_for(lock, limit, [this] { return m_disarmed; }))
                return;
            m_fired = true;
            const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            m_done.wait_for(lock, std::chrono::seconds(2), [this] { return m_disarmed; });
            if (fd >= 0)
                ::close(fd);
        })
    {}
    ~FifoUnblocker() { disarm(); }

    // True when the open had to be freed: it blocked.
    bool fired() const { return m_fired; }
    void disarm()
    {
        {
            std::lock_guard lock(m_mutex);
            m_disarmed = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_disarmed = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

} // namespace norvik::test
