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
#include <QTabBar>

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

// A tab bar's focus is on its current tab: the ring goes inside that tab, so
// the tab widget's edge cannot clip it, and the style's faint dotted line
// around the label goes.
class TabFocusStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element != CE_TabBarTab || !option || !(option->state & State_HasFocus)
            || !qobject_cast<const QTabBar *>(widget))
            return;
        painter->save();
        // The selected tab is painted a shade off the button colour: the ring
        // keeps its contrast on it as well as on the window.
        const QPalette &pal = option->palette;
        const QColor button = pal.color(QPalette::Active, QPalette::Button);
        const QColor colour = WithContrast(
            FocusRingColour(pal),
            {pal.color(QPalette::Active, QPalette::Window), button, button.lighter(125), button.darker(125)},
            MinimumGraphicContrast + 0.2);
        QRegion ring(option->rect.adjusted(1, 1, -1, -1));
        ring -= QRegion(option->rect.adjusted(1 + RingWidth, 1 + RingWidth, -1 - RingWidth, -1 - RingWidth));
        for (const QRect &r : ring)
            painter->fillRect(r, colour);
        painter->restore();
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_FrameFocusRect && qobject_cast<const QTabBar *>(widget))
            return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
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
    // Until a control of the window has the keyboard, no ring: a window that
    // starts without being activated would show it empty in its corner.
    ring->hide();
    const auto follow = [ring, window](QWidget *now) {
        // A tab bar marks its current tab itself (TabFocusStyle).
        const bool own = now && now->window() == window && !qobject_cast<QTabBar *>(now);
        ring->setWidget(own ? now : nullptr);
        if (!own)
            ring->hide();
    };
    QObject::connect(qApp, &QApplication::focusChanged, ring, [follow](QWidget *, QWidget *now) { follow(now); });
    follow(QApplication::focusWidget());
    static QPointer<TabFocusStyle> tabStyle;
    for (QTabBar *bar : window->findChildren<QTabBar *>()) {
        if (!tabStyle) {
            tabStyle = new TabFocusStyle(QStyleFactory::create(QApplication::style()->name()));
            tabStyle->setParent(qApp);
        }
        bar->setStyle(tabStyle);
    }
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
