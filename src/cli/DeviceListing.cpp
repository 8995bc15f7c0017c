/*
 * Copies the link's device list into entries and writes them as a text line for people or as JSON
 * for scripts. The constructor does all the reading from the link; Line() and Json() work on the
 * entries alone, so a listing keeps showing the state it was built from, even when devices come or
 * go later.
 */
#include "cli/DeviceListing.h"

#include "device/DeviceText.h"

#include <QJsonObject>

namespace norvik {

DeviceListing::DeviceListing(const DeviceLink &link)
{
    const QStringList names = link.deviceLines();
    for (int i = 0; i < names.size(); ++i) {
        Entry e;
        // Without an info for this index the entry keeps an empty one, and Line() then shows "(no
        // serial)" and "(no port)".
        if (const HidDeviceInfo *info = link.infoAt(i))
            e.info = *info;
        e.name = names[i];
        e.counter = names[i] == DeviceLink::CounterProductName;
        e.candidate = link.isCandidate(i);
        const HidDevice *device = link.deviceAt(i);
        // The order matters: a device the link has no object for counts as "no permission", and
        // only one that exists, was not denied and still lacks read/write access is "query-only".
        if (device && device->hasReadWriteAccess())
            e.access = QStringLiteral("read/write");
        else if (!device || device->info().permissionDenied)
            e.access = QStringLiteral("no permission");
        else
            e.access = QStringLiteral("query-only");
        m_entries.append(e);
    }
}

QString DeviceListing::Line(const Entry &e)
{
    const QString serial = e.info.serial.isEmpty() ? QStringLiteral("(no serial)")
                                                   : QStringLiteral("serial:") + EscapedDeviceText(e.info.serial);
    const QString port =
        e.info.port.isEmpty() ? QStringLiteral("(no port)") : QStringLiteral("port:") + EscapedDeviceText(e.info.port);
    const QString access =
        e.counter ? QStringLiteral("[counter, %1]").arg(e.access) : QStringLiteral("[%1]").arg(e.access);
    // One arg() call with all five texts fills the markers in a single pass; chained calls would
    // replace a "%1" that a device carries in its own name.
    return QStringLiteral("%1  %2  %3  %4  %5")
        .arg(EscapedDeviceText(e.info.path), EscapedDeviceText(e.name), serial, port, access);
}

QJsonArray DeviceListing::Json(const QList<Entry> &entries)
{
    // Four digits with leading zeros, as a string: 0x1a becomes "001a".
    const auto hex4 = [](std::uint16_t v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')); };
    QJsonArray array;
    for (const Entry &e : entries) {
        // JSON escapes control characters itself: the strings go in as the
        // device told them.
        QJsonObject o;
        o.insert(QStringLiteral("node"), e.info.path);
        o.insert(QStringLiteral("product"), e.info.product);
        o.insert(QStringLiteral("name"), e.name);
        o.insert(QStringLiteral("vendorId"), hex4(e.info.vendorId));
        o.insert(QStringLiteral("productId"), hex4(e.info.productId));
        o.insert(QStringLiteral("serial"), e.info.serial);
        o.insert(QStringLiteral("port"), e.info.port);
        o.insert(QStringLiteral("counter"), e.counter);
        o.insert(QStringLiteral("access"), e.access);
        array.append(o);
    }
    return array;
}

} // namespace norvik
