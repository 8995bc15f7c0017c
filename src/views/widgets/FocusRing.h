#pragma once

#include <QColor>

class QPalette;
class QWidget;

namespace norvik {

// A visible mark of the keyboard's place: a 2 px frame in the theme's
// selection colour around whichever control of `window` has the focus (the
// displays and the plot, which draw no focus mark of their own, as well as
// the buttons, whose style draws only a faint dotted line). The frame is drawn
// just outside the control and kept out of the accessibility tree; a tab bar
// of the window gets it inside its current tab. No frame while no control of
// the window has the keyboard.
void InstallFocusRing(QWidget *window);

// The ring's colour on this palette: the selection colour, lightened or
// darkened until it stands out of the window's ground.
QColor FocusRingColour(const QPalette &palette);

// Check boxes under `root` draw their empty box with an outline that stands
// out of the ground (3:1) in any theme; Fusion's dark palette gives it a grey
// hardly darker than the window.
void KeepIndicatorsVisible(QWidget *root);

// The outline an empty check box gets on this palette.
QColor IndicatorOutline(const QPalette &palette);

} // namespace norvik
