// norvik-pc: the program on the counters attached to this machine. With
// options it works on the command line, without a display.
#include "device/SystemBus.h"
#include "programs/ProgramStart.h"

#include <QApplication>

int main(int argc, char **argv)
{
    return norvik::ProgramStart::Main(
        argc, argv, [] { return norvik::MakeSystemBus(); },
        [](const norvik::TForm1::Environment &environment) {
            const std::unique_ptr<norvik::HidBus> bus = norvik::MakeSystemBus();
            norvik::TForm1 window(*bus, environment);
            window.show();
            QApplication::exec();
        });
}
