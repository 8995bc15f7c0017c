#pragma once

#include <QFrame>

class QLabel;

namespace norvik {

// The window's status bar: panel 0 (450 wide) shows the outcome of the last
// acknowledged command, panel 1 (517 wide, reaching past the window's edge)
// the link state.
class StatusBar : public QFrame
{
    Q_OBJECT
public:
    explicit StatusBar(QWidget *parent = nullptr);

    QString panelText(int panel) const;
    void setPanelText(int panel, const QString &text);

    static constexpr int Panel0Width = 450;
    static constexpr int Panel1Width = 517;

private:
    QLabel *m_panels[2];
};

} // namespace norvik
