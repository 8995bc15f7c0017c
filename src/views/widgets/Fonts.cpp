/*
 * Measures text against the room a control gives it and changes only the control's font to make it
 * fit. FitTexts works out that room separately for labels, check boxes and buttons and passes it
 * to CondenseToFit, which does the measuring through textWidth. The room comes from the current
 * geometry, so sizes, texts and fonts must be set before FitTexts runs.
 */
#include "views/widgets/Fonts.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace norvik {

void SetPixelFont(QWidget *widget, const QString &family, int pixels, bool bold)
{
    QFont f = widget->font();
    f.setFamily(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    widget->setFont(f);
}

namespace {
int textWidth(const QFont &font, const QString &text)
{
    // A mnemonic's ampersand is not drawn, so it must not count towards the width.
    return QFontMetrics(font).horizontalAdvance(QString(text).remove(QLatin1Char('&')));
}
} // namespace

bool CondenseToFit(QWidget *widget, const QString &text, int room)
{
    QFont font = widget->font();
    // Only the stretch is reset here. A size lowered by an earlier call stays lowered until the
    // caller sets the font again.
    font.setStretch(QFont::AnyStretch);
    if (textWidth(font, text) > room) {
        for (int stretch = 99; stretch >= MinimumStretch; --stretch) {
            font.setStretch(stretch);
            if (textWidth(font, text) <= room)
                break;
        }
        // Still too wide at the narrowest stretch: a pixel smaller at a time.
        while (textWidth(font, text) > room) {
            // pixelSize() is -1 for a font set in points, which then shrinks by quarter points
            // instead. The floors end the loop even when the room is zero or negative.
            if (font.pixelSize() > 6)
                font.setPixelSize(font.pixelSize() - 1);
            else if (font.pixelSize() < 0 && font.pointSizeF() > 4.5)
                font.setPointSizeF(font.pointSizeF() - 0.25);
            else
                break;
        }
    }
    if (font != widget->font())
        widget->setFont(font);
    return textWidth(font, text) <= room;
}

int LabelRightLimit(const QWidget *label)
{
    constexpr int Gap = 4; // px: a text never runs into its neighbour
    const QWidget *parent = label->parentWidget();
    if (!parent)
        return label->x() + label->width();
    int limit = parent->width() - 2;
    const QRect own = label->geometry();
    for (const QObject *o : parent->children()) {
        const auto *other = qobject_cast<const QWidget *>(o);
        // isHidden() stays false for children of a window not yet shown, so neighbours count
        // before the first show.
        if (!other || other == label || other->isWindow() || other->isHidden())
            continue;
        const QRect r = other->geometry();
        // One shared pixel row is enough: a label at y 10 to 29 is limited by a neighbour whose
        // top is 29, not 30. A neighbour at x 120 gives 116.
        if (r.left() > own.left() && r.top() <= own.bottom() && own.top() <= r.bottom())
            limit = std::min(limit, r.left() - Gap);
    }
    return limit;
}

void FitTexts(QWidget *root)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        // An unset property is an invalid QVariant, which does not equal false, so labels are
        // fitted unless they opt out.
        if (label->text().isEmpty() || !label->pixmap().isNull() || label->property("fitText") == QVariant(false))
            continue;
        const int m = label->margin();
        CondenseToFit(label, label->text(), label->contentsRect().width() - 2 * m);
    }
    for (QCheckBox *box : root->findChildren<QCheckBox *>()) {
        if (box->text().isEmpty())
            continue;
        QStyle *style = box->style();
        const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box)
            + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
        CondenseToFit(box, box->text(), box->width() - indicator);
    }
    for (QPushButton *button : root->findChildren<QPushButton *>()) {
        if (button->text().isEmpty())
            continue;
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        opt.icon = button->icon();
        opt.iconSize = button->iconSize();
        int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button).width();
        if (!button->icon().isNull())
            room -= button->iconSize().width() + 4;
        CondenseToFit(button, button->text(), room);
    }
}

} // namespace norvik
