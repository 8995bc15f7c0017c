/*
 * Measures contrast from relative luminance and moves a colour just far enough towards white or
 * black to reach a wanted ratio. WithContrast rates a colour by its worst background, searches
 * both directions and takes the shorter step.
 */
#include "core/Contrast.h"

#include <algorithm>
#include <cmath>

namespace norvik {

namespace {
// Undoes the sRGB curve, since luminance adds up only in linear light: 0.5 becomes about 0.214.
double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor mixed(const QColor &from, const QColor &to, double t)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

double leastRatio(const QColor &colour, std::initializer_list<QColor> backgrounds)
{
    // 21 is the highest ratio possible, so the first background replaces it; an empty list keeps
    // it.
    double least = 21;
    for (const QColor &background : backgrounds)
        least = std::min(least, ContrastRatio(colour, background));
    return least;
}

// The least step towards `target` that reaches the ratio; -1 when even the
// target itself does not.
double stepTowards(const QColor &colour, const QColor &target, std::initializer_list<QColor> backgrounds, double ratio)
{
    if (leastRatio(target, backgrounds) < ratio)
        return -1;
    double lo = 0, hi = 1;
    for (int i = 0; i < 20; ++i) {
        const double mid = (lo + hi) / 2;
        if (leastRatio(mixed(colour, target, mid), backgrounds) >= ratio)
            hi = mid;
        else
            lo = mid;
    }
    // Twenty halvings leave an interval of about a millionth. hi has passed the test at every
    // stage, while lo may fall just short.
    return hi;
}
} // namespace

double RelativeLuminance(const QColor &colour)
{
    const QColor c = colour.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    // The 0.05 keeps the divisor above zero: white against black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableTextOn(const QColor &background)
{
    return ContrastRatio(Qt::black, background) >= ContrastRatio(Qt::white, background) ? QColor(Qt::black)
                                                                                        : QColor(Qt::white);
}

QColor WithContrast(const QColor &colour, const QColor &background, double ratio)
{
    // The braces select the list overload; a plain background would make this function call
    // itself.
    return WithContrast(colour, {background}, ratio);
}

QColor WithContrast(const QColor &colour, std::initializer_list<QColor> backgrounds, double ratio)
{
    if (leastRatio(colour, backgrounds) >= ratio)
        return colour;
    const double toWhite = stepTowards(colour, Qt::white, backgrounds, ratio);
    const double toBlack = stepTowards(colour, Qt::black, backgrounds, ratio);
    // Against both black and white backgrounds neither end can succeed: each scores 1, and the tie
    // goes to black.
    if (toWhite < 0 && toBlack < 0)
        return leastRatio(Qt::black, backgrounds) >= leastRatio(Qt::white, backgrounds) ? QColor(Qt::black)
                                                                                        : QColor(Qt::white);
    // A failed direction is -1, so it must be ruled out before the steps are compared.
    if (toBlack < 0 || (toWhite >= 0 && toWhite <= toBlack))
        return mixed(colour, Qt::white, toWhite);
    return mixed(colour, Qt::black, toBlack);
}

} // namespace norvik
