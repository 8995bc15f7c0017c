/*
 * Derives a recording file's name from its base path and a record's local time, so that records of
 * one day or hour share a name.
 */
#include "recording/SplitFileName.h"

namespace norvik {

QString SplitFileName(const QString &path, FileSplit split, const QDateTime &now)
{
    if (split == FileSplit::None)
        return path;
    const QDate date = now.date();
    QString stamp = QStringLiteral("-%1-%2-%3")
                        .arg(date.year(), 4, 10, QLatin1Char('0'))
                        .arg(date.month(), 2, 10, QLatin1Char('0'))
                        .arg(date.day(), 2, 10, QLatin1Char('0'));
    // Two digits, like month and day: hour 9 gives "T09", so names sort by time.
    if (split == FileSplit::Hourly)
        stamp += QStringLiteral("T%1").arg(now.time().hour(), 2, 10, QLatin1Char('0'));
    const QString extension = QStringLiteral(".csv");
    const QString stem = path.endsWith(extension) ? path.chopped(extension.size()) : path;
    return stem + stamp + extension;
}

} // namespace norvik
