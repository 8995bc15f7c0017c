#include "trend/TrendHistory.h"

#include <QDateTime>

namespace norvik {

TrendHistory::TrendHistory(std::size_t capacity)
    : m_buffer(capacity)
{
    m_elapsed.start();
    m_wallAtZero = QDateTime::currentMSecsSinceEpoch();
}

} // namespace norvik
