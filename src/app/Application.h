#pragma once

#include <QApplication>
#include <functional>
#include <optional>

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

    // Before the application is created: without a display, says so on
    // standard error and gives exit status 1 (Qt would abort).
    static std::optional<int> RefuseWithoutDisplay(int argc, char **argv);
    // After it: Qt has taken its own options (-platform, -style, ...); any
    // argument left is unknown to the window: a message and status 1.
    std::optional<int> refuseUnknownArguments() const;

    // Fonts the window is designed in, mapped to metric-compatible faces.
    static void installFontSubstitutes();
};

} // namespace norvik
