#include "app/Application.h"

#include "app/DisplayCheck.h"
#include "views/widgets/ErrorDisplay.h"

#include <QFileInfo>
#include <QFont>
#include <cstdio>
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
    // The Wayland app_id and the X11 class: the desktop entry, so the
    // desktop shows the entry's name and icon for the window.
    setDesktopFileName(QStringLiteral("norvik-pc"));
    installFontSubstitutes();
}

namespace {
QString programName(char **argv)
{
    return argv && argv[0] ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QStringLiteral("norvik-pc");
}
} // namespace

std::optional<int> Application::RefuseWithoutDisplay(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!DisplayCheck::Applies()
        || DisplayCheck::Found(arguments, [](const char *name) { return qEnvironmentVariable(name); }))
        return std::nullopt;
    std::fprintf(stderr, "%s\n", qPrintable(DisplayCheck::NoDisplayMessage(programName(argv))));
    return 1;
}

std::optional<int> Application::refuseUnknownArguments() const
{
    QStringList left = arguments();
    // "--device SELECTOR" is the window's own: which counter it uses.
    for (int i = 1; i < left.size(); ++i) {
        if (left.at(i).startsWith(QLatin1String("--device="))) {
            left.removeAt(i--);
        } else if (left.at(i) == QLatin1String("--device") && i + 1 < left.size()) {
            left.remove(i, 2);
            --i;
        }
    }
    if (left.size() <= 1)
        return std::nullopt;
    std::fprintf(stderr,
                 "%s: unknown option \"%s\": without a command the window takes only Qt's options "
                 "(try --help)\n",
                 qPrintable(QFileInfo(left.first()).fileName()), qPrintable(left.at(1)));
    return 1;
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

#include "moc_Application.cpp"
