/*
 * Finds the hidraw node in udev by its file name, climbs to the USB device above it and returns
 * that device's sysfs name.
 */
#include "device/hidraw/UsbPort.h"

#include <QFile>
#include <QFileInfo>
#include <libudev.h>

namespace norvik {

QString UsbPortOf(udev *context, const QString &node)
{
    if (!context || node.isEmpty())
        return {};
    const QByteArray name = QFile::encodeName(QFileInfo(node).fileName());
    udev_device *raw = udev_device_new_from_subsystem_sysname(context, "hidraw", name.constData());
    if (!raw)
        return {};
    QString port;
    // The parent is owned by its child: not unreferenced on its own.
    if (udev_device *usb = udev_device_get_parent_with_subsystem_devtype(raw, "usb", "usb_device")) {
        if (const char *sysname = udev_device_get_sysname(usb))
            port = QFile::decodeName(sysname);
    }
    // Only after the name is copied: this also frees the parent, and sysname points into it.
    udev_device_unref(raw);
    return port;
}

} // namespace norvik
