// norvik-make-pictures: draws every picture the program ships with, so that
// they are ours, reproducible and easy to restyle. Run by hand (see
// tools/CMakeLists.txt); the output is committed.
//
//   norvik-make-pictures <repository root>

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace norvik {
namespace {

// Liberation Sans first: metric twin of Arial, always installed with the program.
QFont uiFont(int pixelSize, bool bold = false)
{
    QFont f(QStringLiteral("Liberation Sans"));
    f.setStyleHint(QFont::SansSerif);
    // The families are tried in this order, so a machine without the first still gets a sans-serif
    // face. The text then has other widths, though, and the pictures come out slightly different.
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    // Sizes are in pixels, not points, so the text keeps its size whatever resolution the platform
    // reports. The layouts below are fixed in pixels and rely on this.
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// Starting canvas for the pictures with see-through surroundings. The premultiplied format is the
// one QPainter blends into most efficiently.
QImage transparentImage(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so without this fill the places nobody paints would
    // hold random data.
    img.fill(Qt::transparent);
    return img;
}

// Writes one picture and reports the result on the console. A quality of -1 leaves the choice to
// Qt, which is what the PNG calls use; the JPEG calls pass their own value.
bool save(const QImage &img, const QString &path, const char *format, int quality = -1)
{
    // Creates the target directory with its parents, because QImage::save does not. The result is
    // not checked here: if the directory cannot be made, the save below fails and reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!img.save(path, format, quality)) {
        QTextStream(stderr) << "cannot write " << path << '\n';
        return false;
    }
    QTextStream(stdout) << "wrote " << path << " (" << img.width() << " x " << img.height() << ")\n";
    return true;
}

// ---------------------------------------------------------------------------
// Seven-segment digits (display of the counter on the Info picture and icon)

// Segments a..g as bits 0..6.
constexpr unsigned char kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Draws one digit into r with bar thickness t. All seven bars are painted each time, lit ones in
// on and the rest in off, so the dark segments stay faintly visible. The painter's pen and brush
// are left changed.
void drawSevenSegment(QPainter &p, const QRectF &r, int digit, qreal t, const QColor &on, const QColor &off)
{
    const qreal slant = r.height() * 0.1; // a little italic, like real displays
    // Shears a point to the right, in full at the top edge and not at all at the bottom. With a
    // height of 20 the slant is 2: a point at the top moves by 2, one in the middle by 1. Only x
    // is relative to r; y is already a picture coordinate.
    auto at = [&](qreal x, qreal y) { return QPointF(r.left() + x + slant * (1.0 - (y - r.top()) / r.height()), y); };
    // The slant is taken off the width first, so the sheared top of the digit still ends inside r.
    const qreal w = r.width() - slant;
    const qreal top = r.top(), mid = r.center().y(), bot = r.bottom();
    const qreal g = t * 0.18; // gap between segments

    // Horizontal bar as a hexagon centred on y with pointed ends. The tips stop g short of the
    // corner point at t / 2, where the vertical bars' tips also stop g short. With t = 2 that
    // keeps each tip 0.36 away from the corner.
    auto hSeg = [&](qreal y) {
        QPolygonF poly;
        poly << at(g + t * 0.5, y) << at(g + t, y - t / 2) << at(w - g - t, y - t / 2) << at(w - g - t * 0.5, y)
             << at(w - g - t, y + t / 2) << at(g + t, y + t / 2);
        return poly;
    };
    // The same hexagon turned upright, centred on x. y0 and y1 are the corner points it runs
    // between, and g is taken off at both ends.
    auto vSeg = [&](qreal x, qreal y0, qreal y1) {
        QPolygonF poly;
        poly << at(x, y0 + g) << at(x + t / 2, y0 + g + t / 2) << at(x + t / 2, y1 - g - t / 2) << at(x, y1 - g)
             << at(x - t / 2, y1 - g - t / 2) << at(x - t / 2, y0 + g + t / 2);
        return poly;
    };
    // The order must match the bits of kSegments, since the loop below uses the index as the bit
    // number.
    const QPolygonF segs[7] = {
        hSeg(top + t / 2), // a
        vSeg(w - t / 2, top + t / 2, mid), // b
        vSeg(w - t / 2, mid, bot - t / 2), // c
        hSeg(bot - t / 2), // d
        vSeg(t / 2, mid, bot - t / 2), // e
        vSeg(t / 2, top + t / 2, mid), // f
        hSeg(mid), // g
    };
    // A digit outside 0..9 lights nothing and shows as a blank position. As an example of the
    // mask, digit 1 is 0x06, which sets bits 1 and 2, so only the two right-hand bars b and c are
    // lit.
    const unsigned char bits = digit >= 0 && digit <= 9 ? kSegments[digit] : 0;
    p.setPen(Qt::NoPen);
    for (int s = 0; s < 7; ++s) {
        p.setBrush((bits >> s) & 1 ? on : off);
        p.drawPolygon(segs[s]);
    }
}

// ---------------------------------------------------------------------------
// Relay-mode diagrams

struct Interval
{
    qreal on;
    // May lie beyond 1.0, because pulseOutput adds the width without clamping. The drawing code
    // limits it to the plot and takes 1.0 or more as "still on at the right edge".
    qreal off;
};

enum class Edge
{
    Rising,
    Falling
};

struct Crossing
{
    qreal t;
    Edge edge;
};

// The counter value as a polyline in (time 0..1, value 0..1).
using Curve = std::vector<QPointF>;

// Walks the curve segment by segment and finds by linear interpolation where it passes the level.
// The points must be in time order, and the result then is too. A curve with fewer than two points
// has no crossings.
std::vector<Crossing> crossings(const Curve &c, qreal level)
{
    std::vector<Crossing> out;
    for (size_t i = 1; i < c.size(); ++i) {
        const QPointF a = c[i - 1], b = c[i];
        // Reaching the level counts as above it, in both tests alike, so a corner lying exactly on
        // the level is counted once. On the ramp with level 0.42 the rise gives 0.06 + 0.36 * 0.38
        // / 0.93 = 0.207. The divisor cannot be zero, as the two ends lie on different sides. On a
        // vertical segment the result is simply its x.
        if (a.y() < level && b.y() >= level)
            out.push_back({a.x() + (b.x() - a.x()) * (level - a.y()) / (b.y() - a.y()), Edge::Rising});
        else if (a.y() >= level && b.y() < level)
            out.push_back({a.x() + (b.x() - a.x()) * (a.y() - level) / (a.y() - b.y()), Edge::Falling});
    }
    return out;
}

// Output on while the value is at or above the level.
std::vector<Interval> levelOutput(const Curve &c, qreal level)
{
    std::vector<Interval> out;
    // -1 stands for "off", which works because curve times start at 0. A curve that begins at or
    // above the level is on from its first point. The curve must not be empty.
    qreal start = c.front().y() >= level ? c.front().x() : -1;
    for (const Crossing &x : crossings(c, level)) {
        if (x.edge == Edge::Rising)
            start = x.t;
        else if (start >= 0) {
            out.push_back({start, x.t});
            start = -1;
        }
    }
    // Still on when the curve ends: the interval is closed at the last time, 1.0 for the curves of
    // makeMode, and the drawing then shows no falling edge.
    if (start >= 0)
        out.push_back({start, c.back().x()});
    return out;
}

// Output on for a fixed time each time the value reaches the level.
std::vector<Interval> pulseOutput(const Curve &c, qreal level, qreal width)
{
    // The falling crossings are ignored, so the length of a pulse does not depend on how long the
    // value stays up. Pulses closer together than the width would overlap; they are not merged.
    std::vector<Interval> out;
    for (const Crossing &x : crossings(c, level))
        if (x.edge == Edge::Rising)
            out.push_back({x.t, x.t + width});
    return out;
}

// All that drawModeDiagram needs for one picture: the curve and the on-times of both outputs,
// already worked out by makeMode.
struct ModeDiagram
{
    int number;
    QString caption;
    Curve value;
    std::vector<Interval> pk1;
    std::vector<Interval> pk2;
    // A timed output gets no "off" marker on the curve, and its first pulse is dimensioned in the
    // trace. A timed output therefore needs at least one interval.
    bool pk1Timed;
    bool pk2Timed;
};

// Levels as fractions of the value axis. They must stay between the curves' rest value 0.04 and
// the ramp's crest 0.97, or the ramp would not cross them.
constexpr qreal kP1 = 0.42;
constexpr qreal kP2 = 0.78;
// Pulse length as a fraction of the time axis. At 262 pixels for the whole axis it is about 29
// pixels wide, enough for the dimension arrows drawn inside the pulse.
constexpr qreal kPtIn = 0.11;

// Builds the curve and both output traces for one mode. The traces are computed from the curve, so
// changing the curve or a level moves the switching points along with it.
ModeDiagram makeMode(int mode)
{
    // Up, hold, down: crosses each level once each way.
    const Curve ramp = {{0.0, 0.04}, {0.06, 0.04}, {0.42, 0.97}, {0.56, 0.97}, {0.94, 0.04}, {1.0, 0.04}};
    // Positional initialisation: the values must follow the field order of ModeDiagram. Every mode
    // starts with the ramp and untimed outputs, and the cases change what differs.
    ModeDiagram d{mode, {}, ramp, {}, {}, false, false};
    switch (mode) {
    case 0:
        d.caption = QStringLiteral("PK1, PK2 on while value \u2265 P1, P2");
        // With the ramp PK1 is on from about 0.207 to 0.785 and PK2 from about 0.346 to 0.638, so
        // the PK2 interval lies inside the PK1 one.
        d.pk1 = levelOutput(d.value, kP1);
        d.pk2 = levelOutput(d.value, kP2);
        break;
    case 1:
        d.caption = QStringLiteral("PK1 on \u2265 P1, PK2 pulse PtIn at P2");
        d.pk1 = levelOutput(d.value, kP1);
        d.pk2 = pulseOutput(d.value, kP2, kPtIn);
        d.pk2Timed = true;
        break;
    case 2:
        d.caption = QStringLiteral("PK1, PK2 pulse PtIn at P1, P2");
        d.pk1 = pulseOutput(d.value, kP1, kPtIn);
        d.pk2 = pulseOutput(d.value, kP2, kPtIn);
        d.pk1Timed = d.pk2Timed = true;
        break;
    // Taken for mode 3, and for any other number that has no case of its own.
    default: {
        // Saw-tooth: the counter restarts from zero when it reaches P2.
        d.caption = QStringLiteral("PK1 on P1..P2, restart at P2");
        // The ramp set above has to go first, since the points below are appended.
        d.value.clear();
        const qreal period = 0.33;
        qreal t = 0.02;
        d.value.push_back({0.0, 0.04});
        d.value.push_back({t, 0.04});
        // Adds whole teeth only while they fit. From 0.02 with a period of 0.33 the peaks fall at
        // 0.35 and 0.68; the next would be at 1.01 and is left to the line after the loop.
        while (t + period <= 1.0) {
            t += period;
            d.value.push_back({t, kP2});
            // The same time as the point before it, which makes the drop vertical and gives the
            // falling crossing exactly the time of the restart.
            d.value.push_back({t, 0.04});
        }
        // The unfinished last tooth, cut at the right edge with the same slope as the others: 0.04
        // + 0.74 * 0.32 / 0.33 = 0.758, just short of P2, so no third restart appears.
        d.value.push_back({1.0, 0.04 + (kP2 - 0.04) * (1.0 - t) / period});
        // Gives about 0.189..0.35, 0.519..0.68 and 0.849..1.0. The last interval is still open at
        // the right edge.
        d.pk1 = levelOutput(d.value, kP1);
        // The restart itself is the moment P2 is reached.
        for (const Crossing &x : crossings(d.value, kP1))
            if (x.edge == Edge::Falling)
                d.pk2.push_back({x.t, x.t + kPtIn});
        // Only PK2 is timed here. Its pulses start at the restarts, 0.35 and 0.68, while PK1
        // follows the value and keeps its "off" markers.
        d.pk2Timed = true;
        break;
    }
    }
    return d;
}

// Paints one diagram from the back to the front: title, guides, axes, levels, curve, markers, then
// the two digital traces. Later steps cover earlier ones, so the order matters.
QImage drawModeDiagram(const ModeDiagram &d)
{
    const int W = 322, H = 202;
    // Opaque format with a white ground, because these pictures are saved as JPEG, which has no
    // transparency.
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QColor ink(0x33, 0x33, 0x33);
    const QColor grid(0xC8, 0xCD, 0xD4);
    const QColor valueCol(0x1F, 0x4E, 0x9A);
    const QColor c1(0x1E, 0x8C, 0x3A); // P1 and PK1
    const QColor c2(0xD2, 0x4A, 0x0F); // P2 and PK2

    // Plot geometry; half-pixel offsets keep 1 px lines sharp.
    const qreal x0 = 34.5, x1 = 308.5;
    const qreal yTop = 34.5, yZero = 98.5;
    const qreal pk1Hi = 114.5, pk1Lo = 132.5;
    const qreal pk2Hi = 152.5, pk2Lo = 170.5;
    // X and Y turn curve units into pixels. Time 0..1 maps to 38.5..300.5, leaving a margin inside
    // the axis at both ends. Value 0..1 maps to 98.5..34.5, reversed because y grows downwards in
    // the picture.
    auto X = [&](qreal t) { return x0 + 4 + t * (x1 - x0 - 12); };
    auto Y = [&](qreal v) { return yZero - v * (yZero - yTop); };

    // Title and caption.
    p.setPen(ink);
    p.setFont(uiFont(12, true));
    const QString title = QStringLiteral("Mode %1").arg(d.number);
    p.drawText(QPointF(8, 15), title);
    // Measured with the bold title font, which is still set here, so that the caption starts 10
    // pixels after the title.
    const qreal titleW = QFontMetricsF(p.font()).horizontalAdvance(title);
    p.setFont(uiFont(10));
    p.setPen(QColor(0x66, 0x66, 0x66));
    p.drawText(QPointF(8 + titleW + 10, 15), d.caption);
    p.setPen(QPen(grid, 1));
    p.drawLine(QPointF(8, 21.5), QPointF(W - 8, 21.5));

    // Switching instants: dotted guides from the curve down through both traces.
    std::vector<qreal> guides;
    for (const auto *trace : {&d.pk1, &d.pk2})
        for (const Interval &i : *trace) {
            guides.push_back(i.on);
            guides.push_back(std::min<qreal>(i.off, 1.0));
        }
    // std::unique removes only neighbouring duplicates, so sorting comes first. In mode 3 the
    // restart at 0.35 ends PK1 and starts PK2; the tolerance merges the two into one guide, as
    // drawing dots over dots could blur the pattern.
    std::sort(guides.begin(), guides.end());
    guides.erase(std::unique(guides.begin(), guides.end(), [](qreal a, qreal b) { return std::abs(a - b) < 1e-6; }),
                 guides.end());
    QPen guidePen(grid, 1, Qt::DotLine);
    p.setPen(guidePen);
    for (qreal t : guides) {
        // A time at the right edge comes from an output that is still on, not from a switching
        // instant, so it gets no guide.
        if (t >= 0.999)
            continue;
        // Rounded in the same way as the edges in the traces below, so that guide and edge fall on
        // the same pixel column.
        const qreal x = std::round(X(t)) + 0.5;
        p.drawLine(QPointF(x, yTop - 4), QPointF(x, pk2Lo + 3));
    }

    // Axes with arrow heads.
    auto arrowHead = [&](QPointF tip, bool up) {
        QPolygonF a;
        if (up)
            a << tip << tip + QPointF(-3, 6) << tip + QPointF(3, 6);
        else
            a << tip << tip + QPointF(-6, -3) << tip + QPointF(-6, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPolygon(a);
    };
    p.setPen(QPen(ink, 1));
    p.drawLine(QPointF(x0, yZero), QPointF(x0, 26));
    arrowHead(QPointF(x0, 25), true);
    p.setPen(QPen(ink, 1));
    p.drawLine(QPointF(x0, yZero), QPointF(x1 + 4, yZero));
    arrowHead(QPointF(x1 + 8, yZero), false);
    p.setFont(uiFont(10));
    p.setPen(ink);
    p.drawText(QPointF(x0 + 6, 33), QStringLiteral("value"));
    p.drawText(QPointF(x1 + 6, yZero - 4), QStringLiteral("t"));

    // Levels P1 and P2.
    auto level = [&](qreal v, const QColor &c, const QString &name) {
        // Snapped to a half pixel like the axes. P1 at 0.42 comes out at 71.62 and is drawn at
        // 72.5.
        const qreal y = std::round(Y(v)) + 0.5;
        QPen pen(c, 1, Qt::CustomDashLine);
        // Dash lengths are in multiples of the pen width, here 5 pixels drawn and 3 left open.
        pen.setDashPattern({5, 3});
        p.setPen(pen);
        p.drawLine(QPointF(x0 + 1, y), QPointF(x1, y));
        p.setPen(c);
        p.setFont(uiFont(10, true));
        p.drawText(QRectF(2, y - 8, x0 - 6, 16), Qt::AlignRight | Qt::AlignVCenter, name);
    };
    level(kP1, c1, QStringLiteral("P1"));
    level(kP2, c2, QStringLiteral("P2"));

    // The counter value.
    QPainterPath path;
    path.moveTo(X(d.value.front().x()), Y(d.value.front().y()));
    for (size_t i = 1; i < d.value.size(); ++i)
        path.lineTo(X(d.value[i].x()), Y(d.value[i].y()));
    p.setPen(QPen(valueCol, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The arrow heads left an ink brush behind, and drawPath would fill the area under the curve
    // with it.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);

    // Markers where the outputs switch: filled on, hollow off (levels only;
    // a timed output goes off on its own, away from the curve).
    auto marker = [&](qreal t, qreal v, const QColor &c, bool filled) {
        p.setPen(filled ? QPen(Qt::white, 1) : QPen(c, 1.4));
        p.setBrush(filled ? QBrush(c) : QBrush(Qt::white));
        p.drawEllipse(QPointF(X(t), Y(v)), 3.2, 3.2);
    };
    // Markers sit on the curve at the level's height. An output already on at the start, or still
    // on at the right edge, did not switch there and gets no marker at that end.
    auto markers = [&](const std::vector<Interval> &on, qreal v, const QColor &c, bool timed) {
        for (const Interval &i : on) {
            if (!timed && i.off < 1.0)
                marker(i.off, v, c, false);
            if (i.on > 0.001)
                marker(i.on, v, c, true);
        }
    };
    // In the saw-tooth, PK1 goes off at the restart, where the curve falls past P1.
    markers(d.pk1, kP1, c1, d.pk1Timed);
    markers(d.pk2, kP2, c2, d.pk2Timed);

    // Digital traces.
    auto trace = [&](const std::vector<Interval> &on, qreal hi, qreal lo, const QColor &c, const QString &name,
                     bool timed) {
        p.setPen(c);
        p.setFont(uiFont(10, true));
        p.drawText(QRectF(0, hi, x0 - 4, lo - hi), Qt::AlignRight | Qt::AlignVCenter, name);

        // Baseline of the trace, faint, over the whole time range.
        p.setPen(QPen(grid, 1));
        p.drawLine(QPointF(x0, lo), QPointF(x1, lo));

        // The outline and the shading are separate paths: the wave is an open line that must not
        // be filled, while the shading has no outline.
        QPainterPath wave;
        QPainterPath fill;
        wave.moveTo(x0, lo);
        for (const Interval &i : on) {
            const qreal a = std::round(X(i.on)) + 0.5;
            const qreal b = std::round(X(std::min<qreal>(i.off, 1.0))) + 0.5;
            // Still on at the right edge: no falling edge drawn there.
            const bool toEnd = i.off >= 1.0;
            // An output still on is drawn up to the end of the baseline at 308.5, a little past
            // the last point of the curve at 300.5.
            const qreal end = toEnd ? x1 : b;
            wave.lineTo(a, lo);
            wave.lineTo(a, hi);
            wave.lineTo(end, hi);
            fill.addRect(QRectF(QPointF(a, hi), QPointF(end, lo)));
            // Restarting the path at the bottom right corner leaves the line after the loop with
            // no length, so no falling edge appears.
            if (toEnd) {
                wave.moveTo(x1, lo);
                continue;
            }
            wave.lineTo(b, lo);
        }
        // Runs along the bottom to the right edge after the last falling edge. With no intervals
        // at all this gives a flat line.
        wave.lineTo(x1, lo);
        QColor shade = c;
        shade.setAlpha(40);
        p.fillPath(fill, shade);
        p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);

        // The dimension needs a first pulse, because front() on an empty list is undefined. In
        // makeMode each timed output has one: the ramp rises through both levels and the saw-tooth
        // restarts twice.
        if (!timed)
            return;
        // Pulse width, dimensioned inside the first pulse, named beside it.
        const Interval &i = on.front();
        // The end is not limited to the plot here, so the first pulse must end before the right
        // edge. In mode 1 the pulse runs from 129.5 to 158.5.
        const qreal a = std::round(X(i.on)) + 0.5, b = std::round(X(i.off)) + 0.5;
        const qreal y = (hi + lo) / 2;
        p.setPen(QPen(ink, 1));
        p.drawLine(QPointF(a + 2, y), QPointF(b - 2, y));
        QPolygonF la, ra;
        la << QPointF(a + 1.5, y) << QPointF(a + 5.5, y - 2.5) << QPointF(a + 5.5, y + 2.5);
        ra << QPointF(b - 1.5, y) << QPointF(b - 5.5, y - 2.5) << QPointF(b - 5.5, y + 2.5);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPolygon(la);
        p.drawPolygon(ra);
        p.setPen(ink);
        p.setFont(uiFont(10));
        p.drawText(QRectF(b + 4, hi, 40, lo - hi), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("PtIn"));
    };
    trace(d.pk1, pk1Hi, pk1Lo, c1, QStringLiteral("PK1"), d.pk1Timed);
    trace(d.pk2, pk2Hi, pk2Lo, c2, QStringLiteral("PK2"), d.pk2Timed);

    // Time axis under the traces.
    p.setPen(QPen(ink, 1));
    p.drawLine(QPointF(x0, pk2Lo + 12), QPointF(x1 + 4, pk2Lo + 12));
    arrowHead(QPointF(x1 + 8, pk2Lo + 12), false);
    p.setPen(ink);
    p.setFont(uiFont(10));
    p.drawText(QPointF(x1 + 6, pk2Lo + 8), QStringLiteral("t"));
    return img;
}

// ---------------------------------------------------------------------------
// Tab pictures, 32 x 32

QImage tabGauge()
{
    QImage img = transparentImage(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(16, 17);
    // Face.
    QRadialGradient face(c + QPointF(-4, -5), 18);
    face.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
    face.setColorAt(1, QColor(0xDD, 0xE4, 0xEE));
    p.setPen(QPen(QColor(0x2B, 0x4F, 0x86), 2));
    p.setBrush(face);
    p.drawEllipse(c, 14, 14);
    // Scale arc: green, amber, red, over 240 degrees.
    const QRectF arcRect(c.x() - 10.5, c.y() - 10.5, 21, 21);
    // Qt measures arc angles counter-clockwise from three o'clock in sixteenths of a degree, hence
    // the factor 16.
    auto arc = [&](int startDeg, int spanDeg, const QColor &col) {
        p.setPen(QPen(col, 3, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(arcRect, startDeg * 16, spanDeg * 16);
    };
    // The three arcs join without gaps: green covers 210 down to 90 degrees, amber 90 to 0 and red
    // 0 to -30. Read clockwise, that is the scale from low to high.
    arc(90, 120, QColor(0x2E, 0xA0, 0x44));
    arc(0, 90, QColor(0xE8, 0xA3, 0x17));
    arc(-30, 30, QColor(0xD6, 0x33, 0x2B));
    // Needle.
    const qreal ang = 35.0 * std::numbers::pi / 180.0;
    // The sine is negated because y grows downwards. At 35 degrees the needle points up and to the
    // right, into the amber part.
    const QPointF tip = c + QPointF(std::cos(ang) * 11, -std::sin(ang) * 11);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, tip);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x20, 0x20));
    p.drawEllipse(c, 2.5, 2.5);
    // Small digital readout at the bottom of the face.
    p.setBrush(QColor(0x14, 0x22, 0x4A));
    p.drawRoundedRect(QRectF(10, 22, 12, 6), 1, 1);
    p.setBrush(QColor(0xFF, 0x8C, 0x1A));
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(11.5 + i * 3.2, 24.5, 2.2, 1.2));
    return img;
}

// Outline of a gear as one closed path, with the hole as a second. Each tooth is a trapezium, wide
// at rInner and narrow at rOuter, joined to the next by a straight line.
QPainterPath gearPath(QPointF c, qreal rOuter, qreal rInner, int teeth, qreal rHole)
{
    QPainterPath path;
    const qreal step = 2 * std::numbers::pi / teeth;
    for (int i = 0; i < teeth; ++i) {
        const qreal a = i * step;
        // Angle and radius of the four corners, as shares of the pitch around the tooth's middle.
        // With 9 teeth the pitch is 40 degrees: the foot spans -12 to 12 degrees and the tip -6.8
        // to 6.8.
        const qreal pts[4][2] = {
            {a - step * 0.30, rInner}, {a - step * 0.17, rOuter}, {a + step * 0.17, rOuter}, {a + step * 0.30, rInner}};
        for (int k = 0; k < 4; ++k) {
            const QPointF pt = c + QPointF(std::cos(pts[k][0]) * pts[k][1], std::sin(pts[k][0]) * pts[k][1]);
            if (i == 0 && k == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        // 0.70 of a pitch onwards is the next tooth's first corner, as that starts 0.30 before its
        // middle. For the last tooth this leads back to the starting point.
        const qreal a2 = a + step * 0.70;
        path.lineTo(c + QPointF(std::cos(a2) * rInner, std::sin(a2) * rInner));
    }
    path.closeSubpath();
    path.addEllipse(c, rHole, rHole);
    // With the odd-even rule the inner circle counts as outside, which cuts the hole and lets the
    // background show through.
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

QImage tabGear()
{
    QImage img = transparentImage(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 32);
    g.setColorAt(0, QColor(0x9A, 0xA8, 0xBA));
    g.setColorAt(1, QColor(0x55, 0x63, 0x78));
    p.setPen(QPen(QColor(0x3A, 0x44, 0x55), 1));
    p.setBrush(g);
    p.drawPath(gearPath(QPointF(13, 13), 11.5, 8.5, 9, 3.5));
    QLinearGradient g2(0, 14, 0, 32);
    g2.setColorAt(0, QColor(0xF2, 0xB3, 0x4A));
    g2.setColorAt(1, QColor(0xC9, 0x7A, 0x10));
    p.setPen(QPen(QColor(0x8A, 0x52, 0x08), 1));
    p.setBrush(g2);
    // Drawn second so that it lies on top. The centres are about 15.6 apart and the outer radii
    // add up to 18.7, so the two gears overlap.
    p.drawPath(gearPath(QPointF(24, 24), 7.2, 5.2, 7, 2.2));
    return img;
}

QImage tabWindow()
{
    QImage img = transparentImage(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(2.5, 4.5, 27, 23);
    p.setPen(QPen(QColor(0x2B, 0x4F, 0x86), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(frame, 2, 2);
    QLinearGradient bar(0, 4, 0, 10);
    bar.setColorAt(0, QColor(0x5B, 0x8F, 0xD6));
    bar.setColorAt(1, QColor(0x2E, 0x63, 0xB8));
    QPainterPath title;
    title.addRoundedRect(QRectF(2.5, 4.5, 27, 7), 2, 2);
    // Covers the lower, rounded corners of the title bar so that only the upper ones stay round.
    title.addRect(QRectF(2.5, 8.5, 27, 3));
    // simplified() merges the two overlapping shapes. Without it the path's default odd-even rule
    // would leave the overlap unpainted.
    p.fillPath(title.simplified(), bar);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE5, 0x4B, 0x3C));
    p.drawRect(QRectF(25, 6, 3, 3));
    // Check boxes, one ticked, with text lines.
    auto box = [&](qreal y, bool ticked) {
        p.setPen(QPen(QColor(0x55, 0x55, 0x55), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5.5, y + 0.5, 5, 5));
        if (ticked) {
            p.setPen(QPen(QColor(0x1E, 0x9C, 0x3A), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPolygonF tick;
            tick << QPointF(6.6, y + 3.0) << QPointF(8.0, y + 4.6) << QPointF(10.8, y + 1.2);
            p.drawPolyline(tick);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x9A, 0xA4, 0xB0));
        p.drawRect(QRectF(13, y + 2, 13, 2));
    };
    box(13, true);
    box(20, false);
    return img;
}

QImage tabChip()
{
    QImage img = transparentImage(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8C, 0x93, 0x9C));
    // Five pins on each side, painted before the body, which then covers their inner ends: the
    // pins reach to 8 and the body starts at 6.5.
    for (int i = 0; i < 5; ++i) {
        const qreal o = 8 + i * 3.6;
        p.drawRect(QRectF(o, 2, 1.8, 6));
        p.drawRect(QRectF(o, 24, 1.8, 6));
        p.drawRect(QRectF(2, o, 6, 1.8));
        p.drawRect(QRectF(24, o, 6, 1.8));
    }
    QLinearGradient body(0, 6, 0, 26);
    body.setColorAt(0, QColor(0x4A, 0x4F, 0x58));
    body.setColorAt(1, QColor(0x22, 0x25, 0x2B));
    p.setPen(QPen(QColor(0x15, 0x17, 0x1B), 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(6.5, 6.5, 19, 19), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8A, 0x90, 0x9A));
    p.drawEllipse(QPointF(10.5, 10.5), 1.5, 1.5);
    return img;
}

QImage tabInfo()
{
    QImage img = transparentImage(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(12, 10), 20);
    g.setColorAt(0, QColor(0x6F, 0xA8, 0xF0));
    g.setColorAt(1, QColor(0x1D, 0x57, 0xB0));
    p.setPen(QPen(QColor(0x17, 0x45, 0x8C), 1));
    p.setBrush(g);
    p.drawEllipse(QPointF(16, 16), 14, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 9.5), 2.3, 2.3);
    QPainterPath stem;
    stem.moveTo(13, 14);
    stem.lineTo(18, 14);
    stem.lineTo(18, 22.5);
    stem.lineTo(20, 22.5);
    stem.lineTo(20, 25);
    stem.lineTo(12, 25);
    stem.lineTo(12, 22.5);
    stem.lineTo(14, 22.5);
    stem.lineTo(14, 16.5);
    stem.lineTo(13, 16.5);
    stem.closeSubpath();
    p.drawPath(stem);
    return img;
}

// ---------------------------------------------------------------------------
// Flags of the language selector

QImage flagPl()
{
    QImage img(18, 12, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(0, 6, 18, 6, QColor(0xDC, 0x14, 0x3C));
    // Thin frame so the white half shows on a white list.
    p.setPen(QColor(0x9A, 0x9A, 0x9A));
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the given width and height, so 17 x 11 frames
    // the full 18 x 12 picture.
    p.drawRect(0, 0, 17, 11);
    return img;
}

QImage flagEn()
{
    const int w = 19, h = 12;
    QImage img(w, h, QImage::Format_RGB32);
    const QColor blue(0x01, 0x21, 0x69), red(0xC8, 0x10, 0x2E);
    img.fill(blue);
    QPainter p(&img);
    // White saltire only: at this size thin red diagonals turn to mush.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2.4));
    p.drawLine(QPointF(0, 0), QPointF(w, h));
    p.drawLine(QPointF(0, h), QPointF(w, 0));
    // Off again for the upright cross, whose edges lie on whole pixels and should stay sharp.
    p.setRenderHint(QPainter::Antialiasing, false);
    // Both white bars come before both red ones; otherwise the white of one arm would cut through
    // the red of the other. The odd width of 19 lets the 3-pixel red bar sit exactly in the
    // middle.
    p.fillRect(QRect(0, 4, w, 4), Qt::white);
    p.fillRect(QRect(7, 0, 5, h), Qt::white);
    p.fillRect(QRect(0, 5, w, 2), red);
    p.fillRect(QRect(8, 0, 3, h), red);
    return img;
}

// ---------------------------------------------------------------------------
// Info picture: the counter's front panel

QImage infoPicture()
{
    const int W = 130, H = 170;
    QImage img = transparentImage(W, H);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Housing seen slightly from above and the right: the front, with the top
    // and the right side going back.
    const QRectF front(3.5, 30.5, 102, 134);
    // Offset from the front face to the back edge. It must fit the picture: the right side ends at
    // 105.5 + 20 = 125.5 of 130, and the top at 30.5 - 24 = 6.5.
    const QPointF depth(20, -24);
    QPolygonF top, side;
    top << front.topLeft() << front.topLeft() + depth << front.topRight() + depth << front.topRight();
    side << front.topRight() << front.topRight() + depth << front.bottomRight() + depth << front.bottomRight();
    const QColor edge(0x2A, 0x2E, 0x35);
    p.setPen(QPen(edge, 1));
    p.setBrush(QColor(0x6B, 0x72, 0x7D));
    p.drawPolygon(top);
    p.setBrush(QColor(0x46, 0x4C, 0x55));
    p.drawPolygon(side);
    // Ventilation slots on the top.
    p.setPen(QPen(QColor(0x4E, 0x54, 0x5E), 1.4, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 6; ++i) {
        const qreal u = 0.18 + i * 0.12;
        // Each slot starts a quarter of the way back and covers half the depth, so it is centred
        // on the top face and runs parallel to its slanting edges.
        const QPointF a = front.topLeft() + QPointF(front.width() * u + depth.x() * 0.25, depth.y() * 0.25);
        p.drawLine(a, a + depth * 0.5);
    }

    // Front bezel.
    QLinearGradient bezel(0, front.top(), 0, front.bottom());
    bezel.setColorAt(0, QColor(0x5A, 0x61, 0x6C));
    bezel.setColorAt(1, QColor(0x33, 0x38, 0x40));
    p.setPen(QPen(edge, 1));
    p.setBrush(bezel);
    p.drawRect(front);
    const QRectF panel = front.adjusted(5, 5, -5, -5);
    QLinearGradient pg(0, panel.top(), 0, panel.bottom());
    pg.setColorAt(0, QColor(0xE9, 0xEC, 0xF0));
    pg.setColorAt(1, QColor(0xC9, 0xCE, 0xD5));
    p.setPen(QPen(QColor(0x8A, 0x90, 0x99), 1));
    p.setBrush(pg);
    p.drawRoundedRect(panel, 2, 2);

    // Name plate.
    p.setPen(QColor(0x1D, 0x3F, 0x7A));
    p.setFont(uiFont(13, true));
    p.drawText(QRectF(panel.left(), panel.top() + 3, panel.width(), 16), Qt::AlignCenter, QStringLiteral("NORVIK"));
    p.setPen(QColor(0x55, 0x5B, 0x66));
    p.setFont(uiFont(7));
    p.drawText(QRectF(panel.left(), panel.top() + 17, panel.width(), 10), Qt::AlignCenter,
               QStringLiteral("PULSE COUNTER"));

    // Display: six orange digits on dark blue.
    const QRectF disp(panel.left() + 5, panel.top() + 30, panel.width() - 10, 30);
    p.setPen(QPen(QColor(0x0B, 0x12, 0x2A), 1));
    p.setBrush(QColor(0x12, 0x1E, 0x46));
    p.drawRoundedRect(disp, 2, 2);
    const QColor segOn(0xFF, 0x8A, 0x14), segOff(0x1F, 0x2D, 0x5E);
    const int digits[6] = {0, 1, 2, 3, 4, 5};
    // Six equal cells inside a margin of 4 on each side: (82 - 8) / 6 = 12.33. Each digit is 3
    // narrower than its cell, which leaves the space between digits.
    const qreal dw = (disp.width() - 8) / 6.0;
    for (int i = 0; i < 6; ++i) {
        const QRectF r(disp.left() + 4 + i * dw + 1, disp.top() + 5, dw - 3, disp.height() - 10);
        drawSevenSegment(p, r, digits[i], 2.0, segOn, segOff);
    }

    // Relay LEDs.
    auto led = [&](QPointF c, const QColor &col, bool lit, const QString &name) {
        if (lit) {
            QRadialGradient glow(c, 6);
            QColor a = col;
            a.setAlpha(110);
            glow.setColorAt(0, a);
            glow.setColorAt(1, Qt::transparent);
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(c, 6, 6);
        }
        QRadialGradient g(c + QPointF(-1, -1), 3.5);
        g.setColorAt(0, lit ? col.lighter(160) : QColor(0x77, 0x77, 0x77));
        g.setColorAt(1, lit ? col : QColor(0x44, 0x44, 0x44));
        p.setPen(QPen(QColor(0x33, 0x33, 0x33), 0.8));
        p.setBrush(g);
        p.drawEllipse(c, 3, 3);
        p.setPen(QColor(0x33, 0x38, 0x40));
        p.setFont(uiFont(8, true));
        p.drawText(QRectF(c.x() + 5, c.y() - 6, 26, 12), Qt::AlignLeft | Qt::AlignVCenter, name);
    };
    // The rows below the display are placed one from another: the lamps from the display, the keys
    // from the lamps, the strip from the keys. Moving the display moves them all, but the panel's
    // height stays fixed.
    const qreal ledY = disp.bottom() + 11;
    led(QPointF(panel.left() + 14, ledY), QColor(0x2E, 0xC0, 0x4A), true, QStringLiteral("PK1"));
    led(QPointF(panel.left() + 54, ledY), QColor(0xE0, 0x30, 0x2A), false, QStringLiteral("PK2"));

    // Keys.
    const qreal keyTop = ledY + 11;
    // What four keys and the margins leave is shared over three gaps: (92 - 10 - 68) / 3 = 4.67,
    // so the last key ends exactly at the right margin.
    const qreal kw = 17, gap = (panel.width() - 10 - 4 * kw) / 3.0;
    const QString keyMarks[4] = {QStringLiteral("P"), QStringLiteral("\u25B2"), QStringLiteral("\u25BC"),
                                 QStringLiteral("R")};
    for (int i = 0; i < 4; ++i) {
        const QRectF k(panel.left() + 5 + i * (kw + gap), keyTop, kw, 13);
        QLinearGradient kg(0, k.top(), 0, k.bottom());
        kg.setColorAt(0, QColor(0x6C, 0x74, 0x80));
        kg.setColorAt(1, QColor(0x3C, 0x42, 0x4B));
        p.setPen(QPen(QColor(0x22, 0x26, 0x2C), 1));
        p.setBrush(kg);
        p.drawRoundedRect(k, 2.5, 2.5);
        p.setPen(Qt::white);
        p.setFont(uiFont(i == 1 || i == 2 ? 7 : 9, true));
        p.drawText(k, Qt::AlignCenter, keyMarks[i]);
    }

    // Terminal strip at the foot of the front.
    const QRectF strip(panel.left() + 5, keyTop + 21, panel.width() - 10, 11);
    p.setPen(QPen(QColor(0x2F, 0x6B, 0x3A), 1));
    p.setBrush(QColor(0x3D, 0x8B, 0x4B));
    p.drawRect(strip);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xC8, 0xCC, 0xD0));
    for (int i = 0; i < 8; ++i)
        p.drawEllipse(QPointF(strip.left() + 5.5 + i * (strip.width() - 11) / 7.0, strip.center().y()), 2.5, 2.5);
    p.setPen(QColor(0x55, 0x5B, 0x66));
    p.setFont(uiFont(7));
    p.drawText(QRectF(panel.left(), strip.bottom() + 1, panel.width(), panel.bottom() - strip.bottom() - 1),
               Qt::AlignCenter, QStringLiteral("USB  \u00B7  RS485"));
    return img;
}

// ---------------------------------------------------------------------------
// 16 x 16 button glyphs

void drawFloppy(QPainter &p, const QRectF &r)
{
    // Body with a cut corner, metal shutter at the top, label at the bottom.
    const qreal s = r.width() / 16.0;
    auto P = [&](qreal x, qreal y) { return QPointF(r.left() + x * s, r.top() + y * s); };
    QPolygonF body;
    body << P(1.5, 1.5) << P(12.5, 1.5) << P(14.5, 3.5) << P(14.5, 14.5) << P(1.5, 14.5);
    p.setPen(QPen(QColor(0x14, 0x2C, 0x5C), 1 * s));
    p.setBrush(QColor(0x2F, 0x5B, 0xB0));
    p.drawPolygon(body);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD4, 0xD9, 0xE0));
    p.drawRect(QRectF(P(4, 2), P(11, 6.5)));
    // The body colour again, on top of the shutter, which makes it look like an opening in the
    // metal.
    p.setBrush(QColor(0x2F, 0x5B, 0xB0));
    p.drawRect(QRectF(P(8.5, 2.8), P(10, 5.7)));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(P(3.5, 9), P(12.5, 14)));
    p.setBrush(QColor(0xA0, 0xA8, 0xB5));
    p.drawRect(QRectF(P(4.5, 10.5), P(11.5, 11.2)));
    p.drawRect(QRectF(P(4.5, 12.2), P(10, 12.9)));
}

QImage floppyGlyph()
{
    QImage img = transparentImage(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drawFloppy(p, QRectF(0, 0, 16, 16));
    return img;
}

QImage saveGlyph()
{
    QImage img = transparentImage(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drawFloppy(p, QRectF(0, 0, 16, 16));
    // Green arrow down onto the label, ringed in white to stand off the disk.
    QPolygonF arrow;
    arrow << QPointF(10.5, 6.5) << QPointF(13.5, 6.5) << QPointF(13.5, 10.5) << QPointF(15.5, 10.5) << QPointF(12, 15)
          << QPointF(8.5, 10.5) << QPointF(10.5, 10.5);
    // The wide white outline goes first and the arrow over it with a pen of 1, so about 0.6 pixel
    // of white remains visible all round.
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(arrow);
    p.setPen(QPen(QColor(0x12, 0x6B, 0x25), 1));
    p.setBrush(QColor(0x35, 0xB5, 0x4F));
    p.drawPolygon(arrow);
    return img;
}

QImage refreshGlyph()
{
    QImage img = transparentImage(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor col(0x16, 0x7A, 0x30);
    const QRectF ring(2.5, 2.5, 11, 11);
    p.setPen(QPen(col, 2.2, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    // Two arcs of 130 degrees, half a turn apart, running from 110 to 240 and from -70 to 60. That
    // leaves two gaps of 50 degrees for the arrow heads.
    p.drawArc(ring, 110 * 16, 130 * 16);
    p.drawArc(ring, -70 * 16, 130 * 16);
    // Arrow heads at the ends of the two arcs, pointing along the turn.
    auto head = [&](qreal deg) {
        const qreal a = deg * std::numbers::pi / 180.0;
        const QPointF c(8 + std::cos(a) * 5.5, 8 - std::sin(a) * 5.5);
        const QPointF along(std::sin(a), std::cos(a)); // clockwise tangent
        const QPointF out(std::cos(a), -std::sin(a));
        QPolygonF tri;
        // The tip lies 3.6 ahead in the direction of turning and the base 1 behind, so the head
        // overlaps the arc and shows no seam. The gap is about 4.8 long at this radius, so the tip
        // stays clear of the other arc.
        tri << c + along * 3.6 << c - along * 1.0 + out * 3.4 << c - along * 1.0 - out * 3.4;
        p.setPen(Qt::NoPen);
        p.setBrush(col);
        p.drawPolygon(tri);
    };
    // Clockwise means falling angles, so the leading ends of the arcs are their start angles.
    head(110);
    head(-70);
    return img;
}

QImage factoryGlyph()
{
    QImage img = transparentImage(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Factory building with a saw-tooth roof and a chimney.
    QPolygonF b;
    b << QPointF(1.5, 14.5) << QPointF(1.5, 8.5) << QPointF(5.5, 5.5) << QPointF(5.5, 8.5) << QPointF(9.5, 5.5)
      << QPointF(9.5, 8.5) << QPointF(11.5, 8.5) << QPointF(11.5, 1.5) << QPointF(14.5, 1.5) << QPointF(14.5, 14.5);
    p.setPen(QPen(QColor(0x4A, 0x2E, 0x12), 1));
    p.setBrush(QColor(0xC0, 0x6B, 0x2A));
    p.drawPolygon(b);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xE0, 0x8A));
    p.drawRect(QRectF(3.5, 10, 2, 2));
    p.drawRect(QRectF(7, 10, 2, 2));
    p.setBrush(QColor(0x4A, 0x2E, 0x12));
    // Same colour as the outline and down to the same base line, so the door merges with the
    // bottom edge.
    p.drawRect(QRectF(11, 11, 2.5, 3.5));
    return img;
}

// ---------------------------------------------------------------------------
// Program icon, drawn on a 64 x 64 grid and scaled to the theme's sizes

QImage programIcon(int size)
{
    QImage img = transparentImage(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on all coordinates are on the 64-unit grid. Pen widths are scaled as well: a line
    // of 1 is 4 pixels wide at size 256 but only a quarter of a pixel at size 16.
    p.scale(size / 64.0, size / 64.0);
    const QRectF body(3.5, 8.5, 57, 47);
    QLinearGradient bg(0, body.top(), 0, body.bottom());
    bg.setColorAt(0, QColor(0x5A, 0x62, 0x6E));
    bg.setColorAt(1, QColor(0x2C, 0x31, 0x39));
    p.setPen(QPen(QColor(0x1C, 0x1F, 0x24), 1));
    p.setBrush(bg);
    p.drawRoundedRect(body, 6, 6);
    const QRectF disp(9, 14, 46, 22);
    p.setPen(QPen(QColor(0x0B, 0x12, 0x2A), 1));
    p.setBrush(QColor(0x12, 0x1E, 0x46));
    p.drawRoundedRect(disp, 2, 2);
    // Three digits instead of the six on the front panel, with thicker bars, so that they can
    // still be made out at small sizes.
    const int digits[3] = {1, 2, 7};
    for (int i = 0; i < 3; ++i)
        drawSevenSegment(p, QRectF(disp.left() + 4 + i * 14, disp.top() + 3, 11, disp.height() - 6), digits[i], 2.6,
                         QColor(0xFF, 0x8A, 0x14), QColor(0x1F, 0x2D, 0x5E));
    auto led = [&](QPointF c, const QColor &col) {
        QRadialGradient g(c + QPointF(-1, -1), 4);
        g.setColorAt(0, col.lighter(160));
        g.setColorAt(1, col);
        p.setPen(QPen(QColor(0x18, 0x18, 0x18), 0.8));
        p.setBrush(g);
        p.drawEllipse(c, 3.5, 3.5);
    };
    led(QPointF(14, 46), QColor(0x2E, 0xC0, 0x4A));
    led(QPointF(25, 46), QColor(0xE0, 0x30, 0x2A));
    for (int i = 0; i < 2; ++i) {
        const QRectF k(35 + i * 11, 42, 8, 8);
        p.setPen(QPen(QColor(0x18, 0x1B, 0x20), 1));
        p.setBrush(QColor(0x7A, 0x82, 0x8E));
        p.drawRoundedRect(k, 1.5, 1.5);
    }
    return img;
}

} // namespace
} // namespace norvik

int main(int argc, char *argv[])
{
    // Must exist before any text is drawn, because Qt's fonts depend on it. It also removes the
    // options meant for Qt from argc and argv, which is why the arguments are counted only
    // afterwards.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: norvik-make-pictures <repository root>\n";
        // 2 means wrong usage, as against 1 at the end for a picture that could not be written.
        return 2;
    }
    using namespace norvik;
    const QDir root(QString::fromLocal8Bit(argv[1]));
    const QString img = root.filePath(QStringLiteral("resources/img"));
    const QString pics = root.filePath(QStringLiteral("resources/pictures"));
    // Collected with &=, which always evaluates the right-hand side. One failed picture therefore
    // does not keep the others from being written, as && would.
    bool ok = true;

    constexpr int kJpegQuality = 95; // thin lines and small text need it
    for (int mode = 0; mode < 4; ++mode)
        ok &= save(drawModeDiagram(makeMode(mode)), QStringLiteral("%1/pkmode%2.jpg").arg(img).arg(mode), "JPEG",
                   kJpegQuality);
    // The same drawing as pkmode0.jpg, written a second time under another name and in another
    // directory.
    ok &= save(drawModeDiagram(makeMode(0)), pics + QStringLiteral("/pkmode0_form.jpg"), "JPEG", kJpegQuality);

    ok &= save(tabGauge(), pics + QStringLiteral("/tab0.png"), "PNG");
    ok &= save(tabGear(), pics + QStringLiteral("/tab1.png"), "PNG");
    ok &= save(tabWindow(), pics + QStringLiteral("/tab2.png"), "PNG");
    ok &= save(tabChip(), pics + QStringLiteral("/tab3.png"), "PNG");
    ok &= save(tabInfo(), pics + QStringLiteral("/tab4.png"), "PNG");
    ok &= save(flagPl(), pics + QStringLiteral("/flag_pl.png"), "PNG");
    ok &= save(flagEn(), pics + QStringLiteral("/flag_en.png"), "PNG");
    ok &= save(infoPicture(), pics + QStringLiteral("/info.png"), "PNG");
    ok &= save(floppyGlyph(), pics + QStringLiteral("/floppy.png"), "PNG");
    ok &= save(saveGlyph(), pics + QStringLiteral("/save.png"), "PNG");
    ok &= save(refreshGlyph(), pics + QStringLiteral("/refresh.png"), "PNG");
    ok &= save(factoryGlyph(), pics + QStringLiteral("/factory.png"), "PNG");
    // The hicolor theme's sizes; 64 is also the icon cmake --install has always put in.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        ok &= save(programIcon(size), root.filePath(QStringLiteral("packaging/icons/%1x%1/norvik-pc.png").arg(size)),
                   "PNG");
    // A single failure is enough for exit code 1; the messages from save tell which files are
    // concerned.
    return ok ? 0 : 1;
}
