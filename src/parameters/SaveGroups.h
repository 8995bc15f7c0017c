#pragma once

#include "device/Messages.h"
#include "parameters/ParameterEntry.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace norvik {

// The four Save buttons of the settings page: which parameters go into which
// write command, in what order the entries are checked, how a list or a switch
// becomes its byte. The page's Save handlers and --set both compose their
// commands here, so the counter gets the same bytes from either.
class SaveGroups
{
public:
    enum class Group
    {
        Relay, // Btn_SavePK: WriteRelaySettings
        Counter, // Btn_SaveMeasure: WriteCounterSettings
        Rs485, // Btn_SaveRS485: WriteRs485Settings
        Others, // Btn_SaveOthers: WriteOtherSettings
    };

    // What a Save reads, from whoever holds the values: the page's widgets or
    // the command line's form. Parameters by their short names ("P1", "RS2").
    class Controls
    {
    public:
        virtual ~Controls() = default;
        // A number entry checked by `entry` (parsed, clamped to its limits);
        // nullopt when it cannot be read. The page shows the outcome in the
        // edit, so this is called only for the entries the group reaches.
        virtual std::optional<float> number(const QString &name, const ParameterEntry &entry) = 0;
        // The selected entry of a list, nullopt when none is selected.
        virtual std::optional<int> selected(const QString &name) const = 0;
        // The byte a list with no selected entry goes out with.
        virtual std::uint8_t unselectedByte(const QString &) const { return 0; }
        // The state of a check box.
        virtual bool isOn(const QString &name) const = 0;
    };

    // The value of a list's first entry: 1 for the Modbus address (RS2), the
    // entry index itself for every other list.
    static int FirstListValue(const QString &name);

    // Composes the write command of `group` into `buf` and gives its length.
    // The entries are checked in the order of the page; the first that cannot
    // be read stops the group (later ones are not looked at): nullopt, with
    // its name in `failed`.
    static std::optional<int> Compose(Group group, Controls &controls, CommandBuffer &buf, QString *failed = nullptr);
};

} // namespace norvik
