// norvik-pc: the program on the counters attached to this machine.
#include "app/Application.h"
#include "app/TForm1.h"
#include "device/hidraw/HidrawBus.h"
#include "views/widgets/ErrorDisplay.h"

#include <exception>

int main(int argc, char **argv)
{
    // The application comes before the HID layer, so product strings are
    // decoded in a UTF-8 locale.
    norvik::Application app(argc, argv);
    try {
        norvik::HidrawBus bus;
        norvik::TForm1 window(bus);
        window.show();
        app.exec();
    } catch (const std::exception &e) {
        norvik::ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        norvik::ShowError(QString());
    }
    return 0;
}
