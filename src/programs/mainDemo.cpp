// norvik-pc-demo: the program on a simulated counter, plugged in at start, so
// every page and every command-line option can be seen working without
// hardware.
#include "device/sim/SimBus.h"
#include "device/sim/SimCounter.h"
#include "views/measure/MeasurePage.h"
#include "programs/ProgramStart.h"
#include "views/trend/TrendWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPalette>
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
    return norvik::ProgramStart::Main(
        argc, argv, [] { return makeDemoBus(); },
        [](const norvik::TForm1::Environment &environment) {
            // In the window the line speeds up and slows down, as a real one
            // does, so the speed display and its trend have something to show.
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
                // Whole quarters of a pulse per report (100 reports per
                // second): the pulse count stays exact in the counter's float.
                counter->setPulseRate(25.0 * std::round(rate / 25.0));
            });
            drift.start(200);
            // For screenshots: NORVIK_DEMO_DARK=1 draws the window in a dark theme.
            if (qEnvironmentVariableIntValue("NORVIK_DEMO_DARK") == 1) {
                QPalette dark;
                dark.setColor(QPalette::Window, QColor(53, 53, 53));
                dark.setColor(QPalette::WindowText, Qt::white);
                dark.setColor(QPalette::Base, QColor(35, 35, 35));
                dark.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
                dark.setColor(QPalette::Button, QColor(53, 53, 53));
                dark.setColor(QPalette::ButtonText, Qt::white);
                dark.setColor(QPalette::Text, Qt::white);
                dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
                dark.setColor(QPalette::HighlightedText, Qt::black);
                for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
                    dark.setColor(QPalette::Disabled, role, QColor(127, 127, 127));
                QApplication::setPalette(dark);
            }
            norvik::TForm1 window(*bus, environment);
            window.show();
            // For screenshots: NORVIK_DEMO_TREND=1 opens the speed trend at start.
            if (qEnvironmentVariableIntValue("NORVIK_DEMO_TREND") == 1)
                window.measurePage().openTrend(norvik::TrendValue::Speed);
            QApplication::exec();
        });
}
