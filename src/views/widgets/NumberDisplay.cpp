#include "views/widgets/NumberDisplay.h"

#include "views/widgets/Fonts.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QLabel>
#include <QVariant>

namespace norvik {

namespace {
// The font the display was given before its first number: the one every
// fitting starts from, so a short number after a long one is large again.
const char *const DesignFontProperty = "norvikDesignFont";

QFont designFont(QLabel *display)
{
    const QVariant stored = display->property(DesignFontProperty);
    if (stored.isValid())
        return stored.value<QFont>();
    display->setProperty(DesignFontProperty, display->font());
    return display->font();
}
} // namespace

int NumberRoom(const QLabel *display)
{
    int room = display->contentsRect().width() - 2 * display->margin();
    // QLabel indents its text by half an "x" when it has a frame and no
    // indent of its own. An indent of the display's own is kept as a gap at
    // both ends: a condensed number never touches either edge.
    if (display->indent() > 0)
        room -= 2 * display->indent();
    else if (display->indent() < 0 && display->frameWidth() > 0)
        room -= QFontMetrics(display->font()).horizontalAdvance(QLatin1Char('x')) / 2;
    return room;
}

void ShowNumber(QLabel *display, const QString &text)
{
    if (display->text() == text)
        return;
    const QFont design = designFont(display);
    if (display->font() != design)
        display->setFont(design);
    CondenseToFit(display, text, NumberRoom(display));
    display->setText(text);
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(display, text);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace norvik
