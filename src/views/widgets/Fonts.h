#pragma once

#include <QString>

class QWidget;

namespace norvik {

// The pages give their fonts in pixels, which a form file cannot hold.
void SetPixelFont(QWidget *widget, const QString &family, int pixels, bool bold);

// The stand-in faces run a little wider than the ones the window is designed
// in. Gives the widget's font its natural width back, then condenses it
// (narrower stretch, at most to MinimumStretch percent, then a pixel smaller)
// until `text` fits `room` pixels. The boxes stay where they are designed.
// True when it fits.
bool CondenseToFit(QWidget *widget, const QString &text, int room);
constexpr int MinimumStretch = 80;

// CondenseToFit for every label, check box and button under root, each in
// the room its box gives its text. Labels whose property "fitText" is false
// (sized to their text by their owner, or showing numbers) are left alone.
void FitTexts(QWidget *root);

// Where a label sized to its text must end: a few pixels before the next
// control to its right on its row, or before its parent's frame.
int LabelRightLimit(const QWidget *label);

} // namespace norvik
