#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace norvik {

// Where a window's frame goes when it is wanted at `wanted` on a screen whose
// free area (without panels and docks) is `screen`: at `wanted` when it fits;
// otherwise moved left and up just far enough to be fully visible. A window
// larger than the screen keeps its top left corner (title bar, menu, first
// page) on the screen.
QRect placeWindow(const QRect &screen, const QRect &wanted);

// Places `window` at `designed` (its frame's top left corner, in screen
// coordinates) on the screen that holds that point, kept on that screen by
// placeWindow; checked again once the window is shown and its frame is
// known. Where the compositor places windows (Wayland), it is left alone.
void KeepOnScreen(QWidget *window, QPoint designed);

} // namespace norvik
