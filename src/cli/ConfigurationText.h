#pragma once

#include "device/Messages.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace norvik {

// The counter's version and seventeen parameters for the command line: as
// lines labelled as on the settings page ("1. P1 = 100"), or as one JSON
// object for scripts.
class ConfigurationText
{
public:
    // "version = 1.01", then one line per parameter in menu order; a list
    // shows its value and, in brackets, its entry text.
    static QString Lines(const ConfigurationReport &report);

    // {"version": 1.01, "P1": 100, ..., "PMOD": {"index": 2, "value": "Mode 2"}, "FILT": true, ...}
    // Numbers as the counter holds them (the float32 as its shortest decimal,
    // 0.3 and not the 0 that DP 0 shows); a list as its entry index and entry value (a number
    // where the entry is one); a list byte outside its list as that index
    // with a null value.
    static QJsonObject Json(const ConfigurationReport &report);
    // Json() as text, keys in the order above ("version" first, then P1 ...
    // LED), four blanks of indent, a list entry on one line; ends in a newline.
    static QByteArray JsonText(const ConfigurationReport &report);

    // A float32 as the double of its shortest decimal text: a JSON reader
    // gets 0.3 for 0.3f, which reads back as the same float32.
    static double Float32(float value);
};

} // namespace norvik
