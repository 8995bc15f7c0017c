#pragma once

#include <QColor>
#include <QImage>

namespace norvik {

// A one-colour glyph (a button's icon) on `ground`: as drawn where its colour
// stands out of the ground at 3:1; otherwise in the same hue made lighter or
// darker until it does, each pixel keeping its coverage (alpha).
QImage GlyphWithContrast(const QImage &glyph, const QColor &ground);

// The glyph's colour: that of its most opaque pixel.
QColor GlyphColour(const QImage &glyph);

} // namespace norvik
