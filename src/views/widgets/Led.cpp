/*
 * Draws a lamp whose fill depends on one flag. setStatus() changes the flag, asks for a repaint
 * and tells assistive technology; paintEvent() reads it and takes the outline from the current
 * palette.
 */
#include "views/widgets/Led.h"

#include "core/Contrast.h"

#include <QAccessible>
#include <QPainter>
#include <QRadialGradient>

namespace norvik {

Led::Led(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(20, 20);
}

void Led::setStatus(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    update();
    if (QAccessible::isActive()) {
        // The event's state marks which flags changed, not their new values, so checked is set
        // when the lamp goes off too.
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

QColor Led::outlineColour() const
{
    return WithContrast(QColor(60, 60, 60), palette().color(QPalette::Window), MinimumGraphicContrast);
}

void Led::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves a 16 x 16 circle, with room for the half of the 1.5 px pen that falls
    // outside it.
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    QRadialGradient g(r.center() - QPointF(3, 3), r.width() * 0.8);
    if (m_on) {
        g.setColorAt(0.0, QColor(190, 255, 170));
        g.setColorAt(1.0, QColor(20, 170, 20));
    } else {
        g.setColorAt(0.0, QColor(90, 110, 90));
        g.setColorAt(1.0, QColor(20, 45, 20));
    }
    p.setPen(QPen(outlineColour(), 1.5));
    p.setBrush(g);
    p.drawEllipse(r);
}

} // namespace norvik

#include "moc_Led.cpp"
