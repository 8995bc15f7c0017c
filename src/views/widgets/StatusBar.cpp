/*
 * Places two sunken labels side by side and reaches their texts by index; any index but 0 or 1
 * reads as an empty string and is ignored on writing.
 */
#include "views/widgets/StatusBar.h"

#include <QLabel>

namespace norvik {

StatusBar::StatusBar(QWidget *parent)
    : QFrame(parent)
{
    const int widths[2] = {Panel0Width, Panel1Width};
    int left = 0;
    for (int i = 0; i < 2; ++i) {
        auto *panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("StatusBarPanel%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setIndent(2);
        // Panels are laid out by hand: the second one reaches past the edge.
        panel->setGeometry(left, 0, widths[i] - 2, 19);
        // Advancing by the full width leaves a 2 px gap: panel 0 covers x 0 to 447, panel 1 covers
        // 450 to 964.
        left += widths[i];
        m_panels[i] = panel;
    }
}

QString StatusBar::panelText(int panel) const
{
    return (panel == 0 || panel == 1) ? m_panels[panel]->text() : QString();
}

void StatusBar::setPanelText(int panel, const QString &text)
{
    if (panel == 0 || panel == 1)
        m_panels[panel]->setText(text);
}

} // namespace norvik

#include "moc_StatusBar.cpp"
