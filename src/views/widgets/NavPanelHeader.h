#pragma once

#include <QLabel>

namespace norvik {

// The header strip over each group: white bold text on a blue gradient.
class NavPanelHeader : public QLabel
{
    Q_OBJECT
public:
    explicit NavPanelHeader(QWidget *parent = nullptr);

    // The gradient behind the text, top to bottom; white reads on both ends.
    static constexpr QColor GradientTop{0x3f, 0x6e, 0xbe};
    static constexpr QColor GradientBottom{0x1e, 0x4a, 0x9a};

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace norvik
