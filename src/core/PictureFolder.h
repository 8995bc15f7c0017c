#pragma once

#include <QString>

namespace norvik {

// The folder of the relay-mode pictures: img/ under the working directory (a
// program run from its own folder), else the installed data folder found from
// the executable (<prefix>/bin -> <prefix>/share/norvik-pc/img), whatever the
// prefix. When neither exists, "img": the error then names the usual place.
QString PictureFolder(const QString &executableDir);

} // namespace norvik
