/*
 * Each call builds a separate WinHidBus and hands over its ownership.
 */
#include "device/SystemBus.h"

#include "device/winhid/WinHidBus_win.h"

namespace norvik {

std::unique_ptr<HidBus> MakeSystemBus()
{
    return std::make_unique<WinHidBus>();
}

} // namespace norvik
