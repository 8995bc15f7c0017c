#pragma once

#include "device/HidBus.h"

#include <memory>

namespace norvik {

// The HID devices of this machine: hidraw on Linux, the Windows HID
// services on Windows. Made on the GUI thread after the application.
std::unique_ptr<HidBus> MakeSystemBus();

} // namespace norvik
