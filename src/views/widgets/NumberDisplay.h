#pragma once

#include <QString>

class QLabel;

namespace norvik {

// Shows a number in one of the measurement page's displays. A display never
// cuts a number: when the text is wider than the display it narrows and
// shrinks (as CondenseToFit does for labels) until every digit is visible;
// a number that fits is shown in the display's own font. A changed text is
// announced to assistive technology as the display's new value.
void ShowNumber(QLabel *display, const QString &text);

// The room a display gives its text, in pixels.
int NumberRoom(const QLabel *display);

} // namespace norvik
