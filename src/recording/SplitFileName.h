#pragma once

#include <QDateTime>
#include <QString>

namespace norvik {

// A record file per local day or hour, for recordings that run for weeks.
enum class FileSplit
{
    None,
    Daily,
    Hourly
};

// The file a record taken at `now` goes into: the local date (and hour) put
// into the name before its ".csv" ("line1.csv" at 13:00 on 16 December 2026:
// "line1-2026-12-16.csv" daily, "line1-2026-12-16T13.csv" hourly); `path`
// itself with FileSplit::None. `path` has the ".csv" rule applied already.
QString SplitFileName(const QString &path, FileSplit split, const QDateTime &now);

} // namespace norvik
