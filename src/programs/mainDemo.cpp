// norvik-pc-demo: the program on a simulated counter, plugged in at start, so
// every page and every command-line option can be seen working without
// hardware.
#include "app/Application.h"
#include "app/TForm1.h"
#include "cli/HeadlessProgram.h"
#include "device/sim/SimBus.h"
#include "device/sim/SimCounter.h"
#include "views/measure/MeasurePage.h"
#include "views/trend/TrendWindow.h"

#include <QElapsedTimer>
#include <QTimer>
#include <cmath>

namespace {
std::unique_ptr<norvik::SimBus> makeDemoBus(std::shared_ptr<norvik::SimCounter> counter = {})
{
    auto bus = std::make_unique<norvik::SimBus>();
    // Another HID device beside the counter, as on any real machine.
    norvik::SimBus::DeviceSetup keyboard;
    keyboard.info.product = QStringLiteral("USB Keyboard");
    keyboard.info.vendorId = 0x046D;
    keyboard.info.productId = 0xC31C;
    bus->plug(keyboard, false);
    bus->plug(counter ? norvik::SimBus::counterSetup(std::move(counter)) : norvik::SimBus::counterSetup(), false);
    return bus;
}
} // namespace

int main(int argc, char **argv)
{
    // "--device SELECTOR" alone opens the window on that counter.
    const std::optional<QString> windowDevice = norvik::HeadlessProgram::WindowDeviceSelector(argc, argv);
    if (!windowDevice && norvik::HeadlessProgram::WantsCommandLine(argc, argv))
        return norvik::HeadlessProgram::Main(argc, argv, [] { return makeDemoBus(); });

    if (const auto status = norvik::Application::RefuseWithoutDisplay(argc, argv))
        return *status;
    norvik::Application app(argc, argv);
    if (const auto status = app.refuseUnknownArguments())
        return *status;
    return norvik::Application::run([&] {
        // In the window the line speeds up and slows down, as a real one does,
        // so the speed display and its trend have something to show.
        const auto counter = std::make_shared<norvik::SimCounter>();
        // For screenshots: NORVIK_DEMO_DP and NORVIK_DEMO_OFFS start the
        // counter with these decimals and this offset.
        if (qEnvironmentVariableIsSet("NORVIK_DEMO_DP") || qEnvironmentVariableIsSet("NORVIK_DEMO_OFFS")) {
            auto p = counter->parameters();
            p.DP = std::uint8_t(qBound(0, qEnvironmentVariableIntValue("NORVIK_DEMO_DP"), 4));
            p.OFFS = qEnvironmentVariable("NORVIK_DEMO_OFFS").toFloat();
            counter->setParameters(p);
        }
        const auto bus = makeDemoBus(counter);
        QTimer drift;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&drift, &QTimer::timeout, [&] {
            const double t = double(clock.elapsed()) / 1000.0;
            const double rate = 250.0 + 60.0 * std::sin(t / 30.0) + 15.0 * std::sin(t / 4.0);
            // Whole quarters of a pulse per report (100 reports per second):
            // the pulse count stays exact in the counter's float.
            counter->setPulseRate(25.0 * std::round(rate / 25.0));
        });
        drift.start(200);
        norvik::TForm1::Environment environment;
        if (windowDevice)
            environment.deviceSelector =
                norvik::DeviceSelector::Parse(*windowDevice).value_or(norvik::DeviceSelector{});
        norvik::TForm1 window(*bus, environment);
        window.show();
        // For screenshots: NORVIK_DEMO_TREND=1 opens the speed trend at start.
        if (qEnvironmentVariableIntValue("NORVIK_DEMO_TREND") == 1)
            window.measurePage().openTrend(norvik::TrendValue::Speed);
        app.exec();
    });
}
