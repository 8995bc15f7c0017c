// norvik-pc-demo: the program on a simulated counter, plugged in at start, so
// every page can be seen working without hardware.
#include "app/Application.h"
#include "app/TForm1.h"
#include "device/sim/SimBus.h"
#include "views/measure/MeasurePage.h"
#include "views/trend/TrendWindow.h"

int main(int argc, char **argv)
{
    norvik::Application app(argc, argv);
    return norvik::Application::run([&] {
        norvik::SimBus bus;
        // Another HID device beside the counter, as on any real machine.
        norvik::SimBus::DeviceSetup keyboard;
        keyboard.info.product = QStringLiteral("USB Keyboard");
        keyboard.info.vendorId = 0x046D;
        keyboard.info.productId = 0xC31C;
        bus.plug(keyboard, false);
        bus.plug(norvik::SimBus::counterSetup(), false);
        norvik::TForm1 window(bus);
        window.show();
        // For screenshots: NORVIK_DEMO_TREND=1 opens the speed trend at start.
        if (qEnvironmentVariableIntValue("NORVIK_DEMO_TREND") == 1)
            window.measurePage().openTrend(norvik::TrendValue::Speed);
        app.exec();
    });
}
