#pragma once

#include <QList>

class QWidget;

namespace norvik {

// The controls of `group` that Tab stops at, in the order the eye reads them:
// row by row from the top (controls whose heights overlap share a row), each
// row from the left; positions as placed in `group`.
QList<QWidget *> ReadingOrder(QWidget *group);

// Makes Tab follow that order through each group, one group after the other.
void OrderTabsByRows(const QList<QWidget *> &groups);

} // namespace norvik
