/*
 * Each call builds a new HidrawBus, owned by the caller.
 */
#include "device/SystemBus.h"

#include "device/hidraw/HidrawBus.h"

namespace norvik {

std::unique_ptr<HidBus> MakeSystemBus()
{
    return std::make_unique<HidrawBus>();
}

} // namespace norvik
