#pragma once

#include <QColor>
#include <initializer_list>

namespace norvik {

// Contrast as the web's accessibility guidelines (WCAG 2) measure it: the
// ratio of the relative luminances, 1 (none) to 21 (black on white).
double RelativeLuminance(const QColor &colour);
double ContrastRatio(const QColor &a, const QColor &b);

// The least contrast for body text (level AA).
constexpr double MinimumTextContrast = 4.5;
// The least contrast for the parts of a control that are not text.
constexpr double MinimumGraphicContrast = 3.0;

// Black or white, whichever reads better on `background`: the text colour for
// a background the program fixes.
QColor ReadableTextOn(const QColor &background);

// `colour` where it already has `ratio` against `background`; otherwise the
// same hue moved towards white or black (whichever side reaches the ratio
// with less change) until it does. Keeps a theme's accent recognisable.
QColor WithContrast(const QColor &colour, const QColor &background, double ratio = MinimumTextContrast);
// The same against every one of `backgrounds` (a text painted on either).
QColor WithContrast(const QColor &colour, std::initializer_list<QColor> backgrounds,
                    double ratio = MinimumTextContrast);

} // namespace norvik
