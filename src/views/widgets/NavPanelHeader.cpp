/*
 * Paints a gradient and lets QLabel draw its text over it.
 */
#include "views/widgets/NavPanelHeader.h"

#include <QLinearGradient>
#include <QPainter>

namespace norvik {

NavPanelHeader::NavPanelHeader(QWidget *parent)
    : QLabel(parent)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAlignment(Qt::AlignCenter);
}

void NavPanelHeader::paintEvent(QPaintEvent *event)
{
    {
        // This painter must be destroyed before QLabel::paintEvent() opens its own, since a widget
        // takes one active painter at a time.
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0.0, GradientTop);
        g.setColorAt(1.0, GradientBottom);
        p.fillRect(rect(), g);
    }
    QLabel::paintEvent(event);
}

} // namespace norvik

#include "moc_NavPanelHeader.cpp"
