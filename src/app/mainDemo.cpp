// norvik-pc-demo: the program on a simulated counter, plugged in at start, so
// every page and every command-line option can be seen working without
// hardware.
#include "app/Application.h"
#include "app/TForm1.h"
#include "cli/HeadlessProgram.h"
#include "device/sim/SimBus.h"
#include "views/measure/MeasurePage.h"
#include "views/trend/TrendWindow.h"

namespace {
std::unique_ptr<norvik::SimBus> makeDemoBus()
{
    auto bus = std::make_unique<norvik::SimBus>();
    // Another HID device beside the counter, as on any real machine.
    norvik::SimBus::DeviceSetup keyboard;
    keyboard.info.product = QStringLiteral("USB Keyboard");
    keyboard.info.vendorId = 0x046D;
    keyboard.info.productId = 0xC31C;
    bus->plug(keyboard, false);
    bus->plug(norvik::SimBus::counterSetup(), false);
    return bus;
}
} // namespace

int main(int argc, char **argv)
{
    if (norvik::HeadlessProgram::WantsCommandLine(argc))
        return norvik::HeadlessProgram::Main(argc, argv, [] { return makeDemoBus(); });

    norvik::Application app(argc, argv);
    return norvik::Application::run([&] {
        const auto bus = makeDemoBus();
        norvik::TForm1 window(*bus);
        window.show();
        // For screenshots: NORVIK_DEMO_TREND=1 opens the speed trend at start.
        if (qEnvironmentVariableIntValue("NORVIK_DEMO_TREND") == 1)
            window.measurePage().openTrend(norvik::TrendValue::Speed);
        app.exec();
    });
}
