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
    // Numbers as numbers; a list as its entry index and entry value (a number
    // where the entry is one); a list byte outside its list as that index
    // with a null value.
    static QJsonObject Json(const ConfigurationReport &report);
};

} // namespace norvik
