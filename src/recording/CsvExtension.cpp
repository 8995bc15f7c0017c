/*
 * Completes a recording name with ".csv" by scanning backwards for its extension.
 */
#include "recording/CsvExtension.h"

namespace norvik {

QString ExtractFileExt(const QString &fileName)
{
    for (qsizetype i = fileName.size() - 1; i >= 0; --i) {
        const QChar c = fileName.at(i);
        if (c == QLatin1Char('.'))
            return fileName.mid(i);
        // A delimiter met before any dot ends the scan: "run.1/data" has no extension and becomes
        // "run.1/data.csv".
        if (c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('/'))
            break;
    }
    return QString();
}

QString WithCsvExtension(const QString &fileName)
{
    if (ExtractFileExt(fileName) == QLatin1String(".csv"))
        return fileName;
    return fileName + QLatin1String(".csv");
}

} // namespace norvik
