#include "views/widgets/FocusRing.h"

#include "core/Contrast.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusFrame>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace norvik {

namespace {

constexpr int RingWidth = 2;

// Qt's focus frame follows its widget (moves, resizes, hides with it) and is
// left out of the accessibility tree; ours draws a plain ring.
class Ring : public QFocusFrame
{
public:
    explicit Ring(QWidget *window)
        : QFocusFrame(window)
    {
        setObjectName(QStringLiteral("FocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor colour = FocusRingColour(widget() ? widget()->palette() : palette());
        QRegion ring(rect());
        ring -= QRegion(rect().adjusted(RingWidth, RingWidth, -RingWidth, -RingWidth));
        for (const QRect &r : ring)
            p.fillRect(r, colour);
    }
};

class IndicatorStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox || !option)
            return;
        // The box's edge again, in a grey that stands out of the ground.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(IndicatorOutline(option->palette));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

} // namespace

QColor FocusRingColour(const QPalette &palette)
{
    return WithContrast(
        palette.color(QPalette::Active, QPalette::Highlight),
        {palette.color(QPalette::Active, QPalette::Window), palette.color(QPalette::Active, QPalette::Button)},
        MinimumGraphicContrast + 0.2);
}

QColor IndicatorOutline(const QPalette &palette)
{
    const QColor ground = palette.color(QPalette::Active, QPalette::Window);
    // A little over the minimum: the colour search stops on the ratio, and
    // the edge is measured again on the pixels as painted.
    return WithContrast(ground.darker(140), {ground, palette.color(QPalette::Active, QPalette::Base)},
                        MinimumGraphicContrast + 0.2);
}

void InstallFocusRing(QWidget *window)
{
    auto *ring = new Ring(window);
    QObject::connect(qApp, &QApplication::focusChanged, ring, [ring, window](QWidget *, QWidget *now) {
        ring->setWidget(now && now->window() == window ? now : nullptr);
    });
    if (QWidget *focus = QApplication::focusWidget(); focus && focus->window() == window)
        ring->setWidget(focus);
}

void KeepIndicatorsVisible(QWidget *root)
{
    static QPointer<IndicatorStyle> style;
    if (!style) {
        style = new IndicatorStyle(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(qApp);
    }
    for (QCheckBox *box : root->findChildren<QCheckBox *>())
        box->setStyle(style);
}

} // namespace norvik
