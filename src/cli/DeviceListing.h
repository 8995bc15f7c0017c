#pragma once

#include "device/DeviceLink.h"

#include <QJsonArray>
#include <QList>
#include <QString>

namespace norvik {

// The HID devices as the link listed them at its last device change, one
// entry per device, for --list, for the messages that name a counter, and
// for --list --json. Every string a device chose is escaped in the text form.
class DeviceListing
{
public:
    struct Entry
    {
        HidDeviceInfo info;
        QString name; // the link's display name (product or "Device VID=... PID=...")
        bool counter = false; // a NORVI-K
        bool candidate = false; // a counter the --device selector admits
        QString access; // "read/write", "query-only" or "no permission"
    };

    explicit DeviceListing(const DeviceLink &link);

    const QList<Entry> &entries() const { return m_entries; }

    // "/dev/hidraw3  NORVI-K  serial:ABC123  port:1-1.2  [counter, read/write]":
    // node, name, serial and port in the form --device takes them, access.
    static QString Line(const Entry &entry);
    static QJsonArray Json(const QList<Entry> &entries);

private:
    QList<Entry> m_entries;
};

} // namespace norvik
