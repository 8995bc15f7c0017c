#pragma once

class QWidget;

namespace norvik {

// Gives each edit, drop-down list, caption-less check box, lamp and display of
// the window the name of the label beside it (and the parameter's code, such
// as "1. P1", as its description), in the active language: run after every
// language switch. The labels become the controls' buddies, so assistive
// technology also sees them as "label for".
void NameControls(QWidget *root, int language);

} // namespace norvik
