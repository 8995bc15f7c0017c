#pragma once

#include <QApplication>
#include <functional>

namespace norvik {

// The application object: its title, the font stand-ins for the faces the
// window is designed in, and the error display for errors that escape an
// event handler (shown; the program runs on).
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Runs the program's body (create the window, run the event loop); an
    // error escaping it is shown by the error display. Gives the exit code, 0.
    static int run(const std::function<void()> &body);

    // Fonts the window is designed in, mapped to metric-compatible faces.
    static void installFontSubstitutes();
};

} // namespace norvik
