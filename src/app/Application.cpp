#include "app/Application.h"

#include "views/widgets/ErrorDisplay.h"

#include <QFont>
#include <exception>

namespace norvik {

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // No application display name: Qt would append " — NORVIK-PC" to the title
    // of every window and message box that the window manager shows. The
    // error display names the application in its own caption.
    setApplicationName(QStringLiteral("norvik-pc"));
    setApplicationVersion(QStringLiteral(NORVIK_PROGRAM_VERSION));
    installFontSubstitutes();
}

void Application::installFontSubstitutes()
{
    // Liberation Sans has Arial's metrics, so the fixed layout keeps fitting.
    const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    for (const char *face : {"Tahoma", "Arial", "MS Sans Serif"})
        QFont::insertSubstitutions(QString::fromLatin1(face), sans);
}

int Application::run(const std::function<void()> &body)
{
    RunGuarded(body);
    return 0;
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(QString());
    }
    return false;
}

} // namespace norvik
