#pragma once

#include "device/Messages.h"
#include "parameters/SaveGroups.h"
#include "parameters/ParameterEntry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace norvik {

// The counter's seventeen parameters as the command line names them: the short
// names of the counter's menu ("P1" ... "LED"), their labels on the settings
// page ("1. P1"), the kind of control that holds each one and the Save group
// that writes it.
class ParameterTable
{
public:
    enum class Kind
    {
        Number, // a checked entry (ParameterEntry)
        List, // an entry of a drop-down list
        Switch, // a check box
    };
    // The Save group that writes a parameter.
    using Group = SaveGroups::Group;

    struct Parameter
    {
        QString name; // "P1"
        QString label; // "1. P1"
        Kind kind;
        Group group;
        const ParameterEntry *entry = nullptr; // numbers
        QString itemsKey; // lists: the item list in the text table
        int firstValue = 0; // lists: the value of entry 0 (RS2: 1)
    };

    // In the order of the counter's menu, as the settings page numbers them.
    static const QList<Parameter> &All();
    // Case-insensitive; nullptr for an unknown name.
    static const Parameter *Find(const QString &name);

    // The English entries of a list, from the text table.
    static QStringList Items(const Parameter &p);

    // The byte of a list or switch parameter exactly as the report carries it.
    static int RawByte(const ConfigurationReport &r, const QString &name);
};

} // namespace norvik
