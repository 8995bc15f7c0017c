#pragma once

class QLabel;
class QString;
class QWidget;

namespace norvik {

// What assistive technology (a screen reader, through AT-SPI) learns of the
// program's own controls. Installed once, before the window is built:
// - the program's windows are windows (not "filler"), without the controls
//   hidden for good;
// - a lamp (Led) is a read-only check box with a name and an on/off
//   (checked) state: what a screen reader announces with its state;
// - a display of the measurement page is named by its header strip and
//   carries its number as its value ("Prędkosć: 250.000");
// - a drop-down list is named by its label and its entry ("Tryb pracy:
//   Mode 1"), renamed on every change (Qt's AT-SPI bridge gives a screen
//   reader no value of a drop-down list), the entry also being its value.
void InstallAccessibility();

// The label whose buddy `widget` is: a header strip or caption that names it.
QLabel *CaptionOf(const QWidget *widget);

} // namespace norvik
