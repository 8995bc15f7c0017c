/*
 * Recolours a glyph that would not stand out of its ground, replacing the colour of every pixel
 * and keeping its alpha.
 */
#include "views/widgets/GlyphColour.h"

#include "core/Contrast.h"

namespace norvik {

QColor GlyphColour(const QImage &glyph)
{
    const QImage argb = glyph.convertToFormat(QImage::Format_ARGB32);
    // Starts fully transparent, and only a higher alpha replaces it: the first of equally opaque
    // pixels wins, and an empty or wholly transparent glyph gives black.
    QRgb best = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) > qAlpha(best))
                best = argb.pixel(x, y);
    return QColor(qRed(best), qGreen(best), qBlue(best));
}

QImage GlyphWithContrast(const QImage &glyph, const QColor &ground)
{
    const QColor colour = GlyphColour(glyph);
    // A little over the minimum: antialiased edges are lighter than the core.
    const QColor wanted = WithContrast(colour, ground, MinimumGraphicContrast + 0.2);
    // No change was needed, so the image goes back in its own format.
    if (wanted == colour)
        return glyph;
    QImage out = glyph.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            out.setPixel(x, y, qRgba(wanted.red(), wanted.green(), wanted.blue(), qAlpha(out.pixel(x, y))));
    return out;
}

} // namespace norvik
