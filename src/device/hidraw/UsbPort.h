#pragma once

#include <QString>

struct udev;

namespace norvik {

// The USB port path of a hidraw node ("/dev/hidraw3" -> "1-1.2"): the sysfs
// name of the USB device above /sys/class/hidraw/hidraw3/device. It names the
// socket (bus, then the hub ports down to the device), so it stays while the
// cable stays where it is. Empty when the node is not on USB or is gone.
QString UsbPortOf(udev *context, const QString &node);

} // namespace norvik
