#pragma once

class QLabel;
class QString;
class QWidget;

namespace norvik {

// What assistive technology (a screen reader, through AT-SPI) learns of the
// program's own controls. Installed once, before the window is built:
// - the program's windows are windows (not "filler");
// - a lamp (Led) is an indicator with a name and an on/off (checked) state;
// - a display of the measurement page is named by its header strip and
//   carries its number as its value ("Prędkosć: 250.000");
// - a drop-down list is named by its accessible name (its label), its entry
//   being its value.
void InstallAccessibility();

// The label whose buddy `widget` is: a header strip or caption that names it.
QLabel *CaptionOf(const QWidget *widget);

} // namespace norvik
