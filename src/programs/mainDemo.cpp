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
#include <QSocketNotifier>
#include <QTimer>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// SIGUSR1 unplugs the simulated counter, SIGUSR2 plugs it in again, as a hand
// would at the USB socket: the program's reaction (the window's, the
// recorder's, the broker's messages) can be tried from outside. The signals
// are blocked from the start of main, before any thread, and read from a
// signalfd on the event loop.
const char PlugHelp[] = "\nnorvik-pc-demo only: the simulated counter can be unplugged and plugged in again\n"
                        "from outside: kill -USR1 <pid> unplugs it, kill -USR2 <pid> plugs it in again.\n";

int g_plugSignals = -1;

void blockPlugSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) == 0)
        g_plugSignals = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

// Lives as the bus's child: unplugs and plugs its counter on the signals.
void watchPlugSignals(norvik::SimBus &bus, const QString &counterPath)
{
    if (g_plugSignals < 0)
        return;
    auto *notifier = new QSocketNotifier(g_plugSignals, QSocketNotifier::Read, &bus);
    auto path = std::make_shared<QString>(counterPath);
    auto counter = bus.counter(counterPath);
    QObject::connect(notifier, &QSocketNotifier::activated, &bus, [&bus, path, counter] {
        signalfd_siginfo info;
        while (::read(g_plugSignals, &info, sizeof info) == ssize_t(sizeof info)) {
            if (info.ssi_signo == SIGUSR1 && !path->isEmpty()) {
                bus.unplug(*path);
                path->clear();
            } else if (info.ssi_signo == SIGUSR2 && path->isEmpty()) {
                *path = bus.plug(norvik::SimBus::counterSetup(counter));
            }
        }
    });
}

std::unique_ptr<norvik::SimBus> makeDemoBus(std::shared_ptr<norvik::SimCounter> counter = {})
{
    auto bus = std::make_unique<norvik::SimBus>();
    // Another HID device beside the counter, as on any real machine.
    norvik::SimBus::DeviceSetup keyboard;
    keyboard.info.product = QStringLiteral("USB Keyboard");
    keyboard.info.vendorId = 0x046D;
    keyboard.info.productId = 0xC31C;
    bus->plug(keyboard, false);
    const QString path =
        bus->plug(counter ? norvik::SimBus::counterSetup(std::move(counter)) : norvik::SimBus::counterSetup(), false);
    watchPlugSignals(*bus, path);
    return bus;
}

bool asksForHelp(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    blockPlugSignals();
    const bool help = asksForHelp(argc, argv);
    const int status = norvik::ProgramStart::Main(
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
            norvik::TForm1 window(*bus, environment);
            window.show();
            // For screenshots: NORVIK_DEMO_TREND=1 opens the speed trend at start.
            if (qEnvironmentVariableIntValue("NORVIK_DEMO_TREND") == 1)
                window.measurePage().openTrend(norvik::TrendValue::Speed);
            QApplication::exec();
        });
    if (help && status == 0)
        std::fputs(PlugHelp, stdout);
    return status;
}
