#pragma once

#include "device/HidDevice.h"

#include <QString>
#include <optional>

namespace norvik {

// Which counter to use when several are plugged in (--device): by its USB
// serial number ("serial:ABC123"), by the USB socket it is plugged into
// ("port:1-1.2"), or by its node ("/dev/hidraw3", or a link to it such as
// /dev/norvik/by-serial/ABC123, followed at each look, so the link may point
// elsewhere after a replug). An empty selector admits every device.
class DeviceSelector
{
public:
    enum class Kind
    {
        Any,
        Serial,
        Port,
        Path
    };

    DeviceSelector() = default;

    // nullopt with the reason in `error` when the text is none of the forms.
    static std::optional<DeviceSelector> Parse(const QString &text, QString *error = nullptr);

    Kind kind() const { return m_kind; }
    bool isAny() const { return m_kind == Kind::Any; }
    // As given on the command line ("serial:ABC123"); empty for Any.
    const QString &text() const { return m_text; }

    bool admits(const HidDeviceInfo &info) const;

    // Follows symbolic links (relative ones from the link's folder) until a
    // name that is none; at most 40 steps, as the kernel allows.
    static QString ResolveLinks(const QString &path);

private:
    Kind m_kind = Kind::Any;
    QString m_text;
    QString m_value; // the serial, the port or the path
};

} // namespace norvik
