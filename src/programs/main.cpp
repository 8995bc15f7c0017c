// norvik-pc: the program on the counters attached to this machine. With
// options it works on the command line, without a display.
#include "device/hidraw/HidrawBus.h"
#include "programs/ProgramStart.h"

#include <QApplication>

int main(int argc, char **argv)
{
    return norvik::ProgramStart::Main(
        argc, argv, [] { return std::make_unique<norvik::HidrawBus>(); },
        [](const norvik::TForm1::Environment &environment) {
            norvik::HidrawBus bus;
            norvik::TForm1 window(bus, environment);
            window.show();
            QApplication::exec();
        });
}
