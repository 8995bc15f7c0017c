#pragma once

#include <QString>

namespace norvik {

// The extension of a file name: from its last "." to the end, unless a path
// delimiter ("\", ":", and on this system "/") follows that "."; else empty.
QString ExtractFileExt(const QString &fileName);

// The recording path for a name chosen in the save dialog: ".csv" appended
// unless the extension is exactly ".csv" (byte for byte, so "data.CSV" gives
// "data.CSV.csv"); an old extension stays.
QString WithCsvExtension(const QString &fileName);

} // namespace norvik
