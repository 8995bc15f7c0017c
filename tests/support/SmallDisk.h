#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace norvik::test {

// A small tmpfs of our own, when the system lets us mount one (as root in most
// containers); unmounted again at the end. `why` says what stopped the mount.
struct SmallDisk
{
    QTemporaryDir holder;
    QString path;
    QByteArray options;
    bool mounted = false;
    QString why;

    explicit SmallDisk(unsigned long flags = 0, const char *size = "64k")
        : options(QByteArray("size=") + size)
    {
        path = holder.filePath(QStringLiteral("disk"));
        QDir().mkpath(path);
        if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", flags, options.constData()) == 0)
            mounted = true;
        else
            why = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool remountWritable()
    {
        return ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_REMOUNT, options.constData()) == 0;
    }
    QString file(const QString &name) const { return path + QLatin1Char('/') + name; }
};

// Fills the disk holding `filler` with that file, leaving about `leave` bytes free.
inline bool fillDisk(const QString &filler, qint64 leave = 0)
{
    QFile f(filler);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    while (f.write(block) == block.size()) {}
    // The last pieces, so that not even a byte is left.
    const QByteArray byte(1, 'x');
    while (f.write(byte) == 1) {}
    f.close();
    if (leave <= 0)
        return true;
    const qint64 size = QFileInfo(filler).size();
    return QFile::resize(filler, std::max<qint64>(0, size - leave));
}

} // namespace norvik::test
