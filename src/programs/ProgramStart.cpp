/*
 * Decides from the arguments whether the program runs as a command line or as a window, then runs
 * it and returns its exit status. The command-line route attaches the console before anything is
 * printed and never creates the Application; the window route can still end early, without a
 * display or on unknown arguments.
 */
#include "programs/ProgramStart.h"

#include "app/Application.h"
#include "cli/CommandLine.h"
#include "cli/CommandLineMain.h"
#include "programs/ParentConsole.h"

#include <QStringList>

namespace norvik {

ProgramStart::Route ProgramStart::RouteOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    Route route;
    const CommandLineRequest request = CommandLine::Parse(arguments);
    // A window request that names a device keeps commandLine untouched; everything else, a request
    // with an error included, is left to IsForCommandLine.
    if (request.error.isEmpty() && request.command == CommandLineRequest::Command::Window && !request.device.isEmpty())
        route.windowDevice = request.device;
    else
        route.commandLine = CommandLine::IsForCommandLine(arguments);
    return route;
}

int ProgramStart::Main(int &argc, char **argv, const MakeBus &commandLineBus, const RunWindow &runWindow)
{
    const Route route = RouteOf(argc, argv);
    if (route.commandLine) {
        AttachToParentConsole();
        return CommandLineMain(argc, argv, commandLineBus);
    }

    // The application comes before the HID layer, so product strings are
    // decoded in a UTF-8 locale.
    if (const auto status = Application::RefuseWithoutDisplay(argc, argv))
        return *status;
    Application app(argc, argv);
    if (const auto status = app.refuseUnknownArguments())
        return *status;
    return Application::run([&] {
        TForm1::Environment environment;
        if (route.windowDevice)
            environment.deviceSelector = DeviceSelector::Parse(*route.windowDevice).value_or(DeviceSelector{});
        runWindow(environment);
    });
}

} // namespace norvik
