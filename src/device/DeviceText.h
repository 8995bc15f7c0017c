#pragma once

#include <QString>

namespace norvik {

// A string a device chose (its product or serial string) made safe for a
// terminal or a log: control characters, line and paragraph separators and
// invisible format characters (bidirectional overrides) come out as escapes,
// "\n", "\r", "\t", "\x1b", "\u202e"; a backslash as "\\". Everything else,
// letters of any script included, stays as it is.
QString EscapedDeviceText(const QString &text);

} // namespace norvik
