#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace norvik::test {

// The colour an edit field is filled with.
inline QColor baseColour(const QWidget *w)
{
    return w->palette().color(QPalette::Base);
}

} // namespace norvik::test
