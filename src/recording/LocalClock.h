#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimeZone>

namespace norvik {

// The local time of each record line without asking the C library: its
// localtime() looks at the time-zone file on every call when TZ is unset (a
// stat per record). The zone is read once; whether the system's zone has
// changed (the file replaced, TZ set anew) is looked at every ZoneCheckMs,
// and a changed one is read again.
class LocalClock
{
public:
    LocalClock();

    // The wall time as QDateTime::currentDateTime() gives it: the same date,
    // time and offset from UTC.
    QDateTime now();

    static constexpr qint64 ZoneCheckMs = 10'000;

private:
    struct ZoneSource
    {
        QByteArray tz; // the TZ variable
        QByteArray target; // where /etc/localtime points
        qint64 device = -1, inode = -1, modified = -1; // of the file it names
        bool operator==(const ZoneSource &) const = default;
    };
    static ZoneSource currentSource();
    void load();

    QTimeZone m_zone;
    ZoneSource m_source;
    QElapsedTimer m_sinceCheck;
    int m_offset = 0; // seconds east of UTC
    qint64 m_offsetFromMs = 0, m_offsetUntilMs = 0; // UTC, where m_offset holds
};

} // namespace norvik
