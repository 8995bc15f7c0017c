#include "recording/LocalClock.h"

#include <QFile>
#include <limits>

namespace norvik {

LocalClock::LocalClock()
{
    load();
}

void LocalClock::load()
{
    m_source = currentSource();
    m_zone = QTimeZone::systemTimeZone();
    m_offsetFromMs = m_offsetUntilMs = std::numeric_limits<qint64>::min();
    m_sinceCheck.start();
}

QDateTime LocalClock::now()
{
    if (m_sinceCheck.elapsed() >= ZoneCheckMs) {
        if (currentSource() == m_source)
            m_sinceCheck.start();
        else
            load();
    }
    // A zone Qt cannot read: the C library's answer, at its cost.
    if (!m_zone.isValid())
        return QDateTime::currentDateTime();
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    // The offset holds until the zone's next transition (or a step of the
    // clock back over the last one).
    if (utcMs >= m_offsetUntilMs || utcMs < m_offsetFromMs) {
        const QDateTime utc = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC);
        m_offset = m_zone.offsetFromUtc(utc);
        const QTimeZone::OffsetData next = m_zone.nextTransition(utc);
        m_offsetFromMs = utcMs;
        m_offsetUntilMs = next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    }
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::OffsetFromUTC, m_offset);
}

} // namespace norvik
