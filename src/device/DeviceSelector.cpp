/*
 * Parses the device choice from the command line and tests devices against it. Parse() stores a
 * kind and a value; admits() compares that value with the matching field of an enumerated device.
 * Links in a path are followed at each test, not when parsing.
 */
#include "device/DeviceSelector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>

namespace norvik {

std::optional<DeviceSelector> DeviceSelector::Parse(const QString &text, QString *error)
{
    const auto fail = [&](const QString &why) -> std::optional<DeviceSelector> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    DeviceSelector s;
    s.m_text = text;
    const auto prefixed = [&](QLatin1StringView prefix, Kind kind) {
        if (!text.startsWith(prefix))
            return false;
        s.m_kind = kind;
        s.m_value = text.mid(prefix.size());
        return true;
    };
    // The || stops at the first prefix that fits, and the fitting call sets kind and value as a
    // side effect. Refusing an empty value also keeps "serial:" from matching devices that have no
    // serial.
    if (prefixed(QLatin1StringView("serial:"), Kind::Serial) || prefixed(QLatin1StringView("port:"), Kind::Port)) {
        if (s.m_value.isEmpty())
            return fail(QStringLiteral("--device \"%1\" names nothing after the colon").arg(text));
        return s;
    }
    if (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1String("./"))
        || text.startsWith(QLatin1String("../"))) {
        s.m_kind = Kind::Path;
        // A relative path is taken in the working directory of this moment.
        s.m_value = QDir::cleanPath(QDir::current().absoluteFilePath(text));
        return s;
    }
    return fail(QStringLiteral("--device takes serial:TEXT, port:PATH (such as port:1-1.2) or the device's "
                               "path (/dev/hidraw3, /dev/norvik/by-serial/TEXT), not \"%1\"")
                    .arg(text));
}

QString DeviceSelector::ResolveLinks(const QString &path)
{
    QString current = QDir::cleanPath(path);
    // The bound ends the walk when links form a circle.
    for (int step = 0; step < 40; ++step) {
        // The link's target, taken from the link's own folder when relative.
        const QString next = QFileInfo(current).symLinkTarget();
        if (next.isEmpty())
            return current; // no link (or nothing there): the name itself
        current = QDir::cleanPath(next);
    }
    return current;
}

bool DeviceSelector::admits(const HidDeviceInfo &info) const
{
    switch (m_kind) {
    case Kind::Any:
        return true;
    case Kind::Serial:
        return info.serial == m_value;
    case Kind::Port:
        return info.port == m_value;
    case Kind::Path:
        // Both sides are resolved, so a link and the node it leads to match whichever of them
        // enumeration names.
        return !info.path.isEmpty() && ResolveLinks(m_value) == ResolveLinks(info.path);
    }
    return false;
}

} // namespace norvik
