#pragma once

#include <QString>

namespace norvik {

// The folder of the relay-mode pictures, the first of these that exists:
// img/ under the working directory (a program run from its own folder), img/
// beside the executable (the build tree or a copied folder, started from
// elsewhere), then the installed data folder found from the executable
// (<prefix>/bin -> <prefix>/share/norvik-pc/img), whatever the prefix. When
// none exists, "img": the error then names the usual place.
QString PictureFolder(const QString &executableDir);

} // namespace norvik
