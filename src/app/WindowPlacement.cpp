#include "app/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace norvik {

QRect placeWindow(const QRect &screen, const QRect &wanted)
{
    QRect placed = wanted;
    if (placed.right() > screen.right())
        placed.moveRight(screen.right());
    if (placed.bottom() > screen.bottom())
        placed.moveBottom(screen.bottom());
    // Last, so that a window too large for the screen keeps its title bar.
    if (placed.left() < screen.left())
        placed.moveLeft(screen.left());
    if (placed.top() < screen.top())
        placed.moveTop(screen.top());
    return placed;
}

namespace {

bool compositorPlaces()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void place(QWidget *window, QPoint designed)
{
    QScreen *screen = QGuiApplication::screenAt(designed);
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Before the window manager has framed it, the frame is the window.
    const QRect wanted(designed, window->frameGeometry().size());
    const QPoint topLeft = placeWindow(screen->availableGeometry(), wanted).topLeft();
    if (window->pos() != topLeft)
        window->move(topLeft);
}

// Places the window again when it is shown: only then does the window manager
// tell how large its frame is.
class PlaceWhenShown : public QObject
{
public:
    PlaceWhenShown(QWidget *window, QPoint designed)
        : QObject(window)
        , m_designed(designed)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *window = static_cast<QWidget *>(watched);
            window->removeEventFilter(this);
            place(window, m_designed);
            // Frame extents arrive a moment after mapping on some window
            // managers.
            QTimer::singleShot(200, window, [window = QPointer<QWidget>(window), designed = m_designed] {
                if (window)
                    place(window, designed);
            });
            deleteLater();
        }
        return false;
    }

private:
    QPoint m_designed;
};

} // namespace

void KeepOnScreen(QWidget *window, QPoint designed)
{
    if (compositorPlaces())
        return;
    place(window, designed);
    new PlaceWhenShown(window, designed);
}

} // namespace norvik
