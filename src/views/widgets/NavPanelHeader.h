#pragma once

#include <QLabel>

namespace norvik {

// The header strip over each group: white bold text on a blue gradient.
class NavPanelHeader : public QLabel
{
    Q_OBJECT
public:
    explicit NavPanelHeader(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace norvik
