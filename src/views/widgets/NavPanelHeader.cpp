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
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0.0, QColor(0x5b, 0x8b, 0xd6));
        g.setColorAt(1.0, QColor(0x1e, 0x4a, 0x9a));
        p.fillRect(rect(), g);
    }
    QLabel::paintEvent(event);
}

} // namespace norvik
