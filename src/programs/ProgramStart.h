#pragma once

#include "app/TForm1.h"
#include "device/HidBus.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace norvik {

// The start-up both executables share: the arguments go to the command line
// (no display needed) or to the window, which "--device SELECTOR" alone
// opens on that counter. Each executable brings its own bus and window body.
class ProgramStart
{
public:
    using MakeBus = std::function<std::unique_ptr<HidBus>()>;
    // Creates the window with this environment and runs the event loop.
    using RunWindow = std::function<void(const TForm1::Environment &)>;

    static int Main(int &argc, char **argv, const MakeBus &commandLineBus, const RunWindow &runWindow);

    struct Route
    {
        bool commandLine = false;
        // The selector of "--device SELECTOR" given alone (the window's).
        std::optional<QString> windowDevice;
    };
    // Where the arguments go. Without an option of the command line they
    // belong to the window (Qt's own options); a bad selector goes to the
    // command line, which tells what is wrong with it.
    static Route RouteOf(int argc, char **argv);
};

} // namespace norvik
