#include "trend/TrendHistory.h"

#include <QDateTime>

namespace norvik {

TrendHistory::TrendHistory(std::size_t capacity)
    : m_buffer(capacity)
{
    m_elapsed.start();
    m_wallAtZero = QDateTime::currentMSecsSinceEpoch();
}

void TrendHistory::noteSettings(const TrendSettings &settings)
{
    if (settings == m_settings)
        return;
    // The first report of a setting is no change: nothing was shown before it.
    unsigned changes = 0;
    if (m_settings.speedUnit >= 0 && settings.speedUnit != m_settings.speedUnit)
        changes |= TrendSettingsMark::SpeedUnit;
    if (!m_settings.divider.isEmpty() && settings.divider != m_settings.divider)
        changes |= TrendSettingsMark::Divider;
    if (!m_settings.offset.isEmpty() && settings.offset != m_settings.offset)
        changes |= TrendSettingsMark::Offset;
    m_settings = settings;
    if (!changes)
        return;
    // Marks older than the oldest report kept show nowhere.
    const std::int64_t oldest = m_buffer.empty() ? now() : m_buffer.timeAt(m_buffer.firstIndex());
    while (!m_marks.empty() && m_marks.front().time < oldest)
        m_marks.erase(m_marks.begin());
    m_marks.push_back({now(), changes, settings});
}

} // namespace norvik
