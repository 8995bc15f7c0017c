// norvik-pc: the program on the counters attached to this machine. With
// options it works on the command line, without a display.
#include "app/Application.h"
#include "app/TForm1.h"
#include "cli/HeadlessProgram.h"
#include "device/hidraw/HidrawBus.h"

int main(int argc, char **argv)
{
    // "--device SELECTOR" alone opens the window on that counter.
    const std::optional<QString> windowDevice = norvik::HeadlessProgram::WindowDeviceSelector(argc, argv);
    if (!windowDevice && norvik::HeadlessProgram::WantsCommandLine(argc, argv))
        return norvik::HeadlessProgram::Main(argc, argv, [] { return std::make_unique<norvik::HidrawBus>(); });

    // The application comes before the HID layer, so product strings are
    // decoded in a UTF-8 locale.
    if (const auto status = norvik::Application::RefuseWithoutDisplay(argc, argv))
        return *status;
    norvik::Application app(argc, argv);
    if (const auto status = app.refuseUnknownArguments())
        return *status;
    return norvik::Application::run([&] {
        norvik::HidrawBus bus;
        norvik::TForm1::Environment environment;
        if (windowDevice)
            environment.deviceSelector =
                norvik::DeviceSelector::Parse(*windowDevice).value_or(norvik::DeviceSelector{});
        norvik::TForm1 window(bus, environment);
        window.show();
        app.exec();
    });
}
