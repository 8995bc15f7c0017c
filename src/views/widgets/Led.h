#pragma once

#include <QWidget>

namespace norvik {

// An on/off lamp, fixed 20 x 20: lit green, off dark.
class Led : public QWidget
{
    Q_OBJECT
public:
    explicit Led(QWidget *parent = nullptr);

    bool status() const { return m_on; }
    void setStatus(bool on);

    QSize sizeHint() const override { return {20, 20}; }

    // The ring around the lamp: dark on a light background, light on a dark
    // one, so an unlit lamp still stands out of any theme.
    QColor outlineColour() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_on = false;
};

} // namespace norvik
