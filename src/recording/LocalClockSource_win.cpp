#include "recording/LocalClock.h"

#include <QTimeZone>

namespace norvik {

// Windows keeps the zone in its settings, not in a file: the zone's name
// changes when the user picks another one.
LocalClock::ZoneSource LocalClock::currentSource()
{
    ZoneSource source;
    source.tz = qgetenv("TZ");
    source.target = QTimeZone::systemTimeZoneId();
    return source;
}

} // namespace norvik
