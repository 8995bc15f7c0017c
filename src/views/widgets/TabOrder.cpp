/*
 * Sets the Tab order of controls from their positions on screen. OrderTabsByRows() links each
 * control that ReadingOrder() returns to the one before it. Positions are read at the time of the
 * call, so a later change of layout needs another call.
 */
#include "views/widgets/TabOrder.h"

#include <QWidget>
#include <algorithm>
#include <vector>

namespace norvik {

QList<QWidget *> ReadingOrder(QWidget *group)
{
    struct Placed
    {
        QWidget *widget;
        QRect rect;
    };
    std::vector<Placed> controls;
    // Not the lists' drop-down windows, nor what is hidden.
    for (QWidget *w : group->findChildren<QWidget *>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->window() == group->window() && w->isVisibleTo(group)
            && !w->focusProxy())
            controls.push_back({w, QRect(w->mapTo(group, QPoint(0, 0)), w->size())});
    std::sort(controls.begin(), controls.end(),
              [](const Placed &a, const Placed &b) { return a.rect.top() < b.rect.top(); });
    // Rows: a control joins the row whose first control its height overlaps.
    std::vector<std::vector<Placed>> rows;
    // The controls come sorted by top, so only the latest row can take one. If its first control
    // spans y 10 to 29, a top of 25 joins and 30 starts a new row.
    for (const Placed &p : controls) {
        if (rows.empty() || p.rect.top() > rows.back().front().rect.bottom())
            rows.emplace_back();
        rows.back().push_back(p);
    }
    QList<QWidget *> out;
    for (auto &row : rows) {
        std::stable_sort(row.begin(), row.end(),
                         [](const Placed &a, const Placed &b) { return a.rect.left() < b.rect.left(); });
        for (const Placed &p : row)
            out.append(p.widget);
    }
    return out;
}

void OrderTabsByRows(const QList<QWidget *> &groups)
{
    // Kept across groups, so the last control of one leads to the first of the next; an empty
    // group is passed over.
    QWidget *previous = nullptr;
    for (QWidget *group : groups)
        for (QWidget *w : ReadingOrder(group)) {
            if (previous)
                QWidget::setTabOrder(previous, w);
            previous = w;
        }
}

} // namespace norvik
