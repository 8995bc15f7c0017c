#pragma once

#include "device/HidBus.h"
#include "device/sim/SimBus.h"
#include "support/WindowFixture.h"

#include <atomic>
#include <map>
#include <memory>

namespace norvik::test {

// What the tap saw of every device the link claimed.
struct Tap
{
    std::atomic<int> writeAttempts{0};
    // Write attempts by message code (byte 1 of the report), counted on the
    // GUI thread, which writes.
    std::map<std::uint8_t, int> attemptsByCode;
    int attempts(std::uint8_t code) const
    {
        const auto it = attemptsByCode.find(code);
        return it == attemptsByCode.end() ? 0 : it->second;
    }
    std::atomic<int> handled{0};
    std::atomic<int> lateReports{0}; // handed to the window after their device let go
    std::atomic<int> offGuiThread{0}; // handed to the window on another thread
};

// The simulated bus, passed through: every device it hands out counts its
// write attempts and the reports it delivers after its handler was cleared
// or the device released.
class TapBus final : public HidBus
{
public:
    TapBus(SimBus &sim, std::shared_ptr<Tap> tap);
    QList<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> checkOutByIndex(int index) override;

private:
    SimBus &m_sim;
    std::shared_ptr<Tap> m_tap;
};

// The fixture's window, on a bus that watches the devices.
struct TappedWindow : WindowFixture
{
    explicit TappedWindow(Options options = {});
    ~TappedWindow();

    std::shared_ptr<Tap> tap = std::make_shared<Tap>();
    TapBus tapBus{bus, tap};
};

} // namespace norvik::test
