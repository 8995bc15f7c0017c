/*
 * Takes a fingerprint of the system's time zone setting, which LocalClock compares with its stored
 * one.
 */
#include "recording/LocalClock.h"

#include <QFile>
#include <sys/stat.h>

namespace norvik {

namespace {
const char *const SystemZoneFile = "/etc/localtime";
} // namespace

LocalClock::ZoneSource LocalClock::currentSource()
{
    ZoneSource source;
    source.tz = qgetenv("TZ");
    source.target = QFile::symLinkTarget(QString::fromLatin1(SystemZoneFile)).toLocal8Bit();
    struct stat st
    {};
    // stat() follows the link, so a file replaced under the same name shows; on failure the fields
    // stay -1.
    if (::stat(SystemZoneFile, &st) == 0) {
        source.device = qint64(st.st_dev);
        source.inode = qint64(st.st_ino);
        source.modified = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    return source;
}

} // namespace norvik
