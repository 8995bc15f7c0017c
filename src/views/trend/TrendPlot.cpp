#include "views/trend/TrendPlot.h"

#include "core/Colours.h"
#include "core/NumberFormat.h"
#include "views/trend/TrendTexts.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace norvik {

namespace {
constexpr int LeftMargin = 74;   // value labels
constexpr int RightMargin = 12;
constexpr int TopMargin = 8;
constexpr int TimeAxisHeight = 22;
constexpr int BandHeight = 11;   // one relay row
constexpr int PanelGap = 6;
// Samples further apart than this are not joined by a line: the counter was
// away or silent in between.
constexpr std::int64_t MaxJoinGapMs = 1000;

const QColor GridColour(225, 225, 225);
const QColor AxisTextColour(70, 70, 70);
const QColor NonFiniteColour(200, 30, 30);
} // namespace

TrendPlot::TrendPlot(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TrendPlot"));
    setMouseTracking(true);
    setMinimumSize(320, 220);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TrendPlot::setBuffer(const TrendBuffer *buffer)
{
    m_buffer = buffer;
    update();
}

void TrendPlot::setSpan(std::int64_t t0, std::int64_t t1)
{
    m_askedT0 = t0;
    m_askedT1 = std::max(t1, t0 + 1);
    // Repaint only when the picture can change: the columns moved on, or
    // the newest column gained an extreme or a relay switch.
    if (align() || newestChanged())
        update();
}

bool TrendPlot::align()
{
    // Whole-millisecond columns on multiples of their width: a column once
    // complete keeps its samples, so the picture moves on a column at a time
    // instead of trembling under every tick.
    const std::int64_t columns = plotArea().width();
    const std::int64_t width = std::max<std::int64_t>(1, (m_askedT1 - m_askedT0 + columns - 1) / columns);
    std::int64_t end = m_askedT1 >= 0 ? (m_askedT1 + width - 1) / width * width : -(-m_askedT1 / width * width);
    const std::int64_t start = end - width * columns;
    const bool moved = start != m_t0 || end != m_t1;
    m_t0 = start;
    m_t1 = end;
    return moved;
}

std::vector<TrendSummary> TrendPlot::newestColumns() const
{
    std::vector<TrendSummary> out;
    if (!m_buffer)
        return out;
    const std::int64_t width = (m_t1 - m_t0) / std::max(1, plotArea().width());
    const std::uint64_t from = m_buffer->lowerBound(m_t1 - width);
    const std::uint64_t to = m_buffer->lowerBound(m_t1);
    for (TrendValue v : shownValues())
        out.push_back(m_buffer->summarize(v, from, to));
    return out;
}

bool TrendPlot::newestChanged() const
{
    const std::vector<TrendSummary> now = newestColumns();
    if (now.size() != m_paintedNewest.size())
        return true;
    for (std::size_t i = 0; i < now.size(); ++i) {
        const TrendSummary &a = now[i], &b = m_paintedNewest[i];
        if (a.empty() != b.empty() || a.hasValue != b.hasValue || a.nonFinite != b.nonFinite || a.min != b.min
            || a.max != b.max || a.ioAny != b.ioAny || a.ioAll != b.ioAll)
            return true;
    }
    return false;
}

void TrendPlot::resizeEvent(QResizeEvent *)
{
    align();
}

void TrendPlot::setPrimary(TrendValue value)
{
    m_primary = value;
    update();
}

void TrendPlot::setShowOthers(bool on)
{
    m_showOthers = on;
    update();
}

void TrendPlot::setLanguage(int language)
{
    m_language = language;
    update();
}

void TrendPlot::setNumberFormat(QChar decimalSeparator, int decimalPlaces)
{
    if (decimalSeparator == m_separator && decimalPlaces == m_decimalPlaces)
        return;
    m_separator = decimalSeparator;
    m_decimalPlaces = decimalPlaces;
    update();
}

QColor TrendPlot::colourOf(TrendValue value)
{
    switch (value) {
    case TrendValue::Position:
        return fromBgr(ColourDarkBlue);
    case TrendValue::Speed:
        return QColor(200, 90, 0);
    case TrendValue::Cycles:
        return QColor(120, 40, 160);
    case TrendValue::PulseCount:
        return QColor(0, 128, 110);
    }
    return Qt::black;
}

std::vector<TrendValue> TrendPlot::shownValues() const
{
    std::vector<TrendValue> values{m_primary};
    if (m_showOthers)
        for (int v = 0; v < TrendValueCount; ++v)
            if (TrendValue(v) != m_primary)
                values.push_back(TrendValue(v));
    return values;
}

QRect TrendPlot::plotArea() const
{
    return QRect(LeftMargin, TopMargin, std::max(1, width() - LeftMargin - RightMargin),
                 std::max(1, height() - TopMargin - TimeAxisHeight - 2 * BandHeight - PanelGap));
}

QRect TrendPlot::bandsArea() const
{
    const QRect plot = plotArea();
    return QRect(plot.left(), plot.bottom() + 1 + PanelGap, plot.width(), 2 * BandHeight);
}

std::vector<TrendPlot::Panel> TrendPlot::panels() const
{
    const QRect plot = plotArea();
    const std::vector<TrendValue> values = shownValues();
    std::vector<Panel> out;
    if (values.size() == 1) {
        out.push_back({values[0], plot});
        return out;
    }
    // The chosen value takes about half the height, the others share the rest.
    const int others = int(values.size()) - 1;
    const int usable = plot.height() - others * PanelGap;
    const int primaryHeight = usable / 2;
    const int otherHeight = (usable - primaryHeight) / others;
    int y = plot.top();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int h = i == 0 ? primaryHeight : otherHeight;
        out.push_back({values[i], QRect(plot.left(), y, plot.width(), std::max(1, h))});
        y += h + PanelGap;
    }
    return out;
}

std::int64_t TrendPlot::timeAtX(int x) const
{
    const QRect plot = plotArea();
    const double f = double(x - plot.left()) / plot.width();
    return m_t0 + std::int64_t(std::floor(f * double(m_t1 - m_t0)));
}

QString TrendPlot::formatValue(TrendValue value, double x) const
{
    if (value == TrendValue::Position || value == TrendValue::Speed)
        return FormatFixed(x, m_decimalPlaces, m_separator);
    return FormatGeneral(x, 15, m_separator);
}

QString TrendPlot::readingAt(int x) const
{
    const QRect plot = plotArea();
    if (x < plot.left() || x > plot.right())
        return {};
    const std::int64_t t = timeAtX(x);
    QString text = TrendTr(TrendText::Time, m_language) + QStringLiteral(" ")
                   + QDateTime::fromMSecsSinceEpoch(m_wallAtZero + t).toString(QStringLiteral("HH:mm:ss.zzz"));
    std::uint64_t i = m_buffer ? m_buffer->atOrBefore(t) : 0;
    const bool have = m_buffer && i != m_buffer->endIndex() && t - m_buffer->timeAt(i) <= MaxJoinGapMs;
    for (TrendValue v : shownValues()) {
        text += QStringLiteral("   ") + TrendValueName(v, m_language) + QStringLiteral(": ");
        text += have ? formatValue(v, m_buffer->valueAt(v, i)) : QStringLiteral("-");
    }
    if (have) {
        const std::uint8_t io = m_buffer->ioAt(i);
        text += QStringLiteral("   PK1 ") + ((io & MeasurementSnapshot::Pk1Bit) ? QStringLiteral("ON") : QStringLiteral("OFF"));
        text += QStringLiteral("   PK2 ") + ((io & MeasurementSnapshot::Pk2Bit) ? QStringLiteral("ON") : QStringLiteral("OFF"));
    }
    return text;
}

void TrendPlot::paintEvent(QPaintEvent *)
{
    // The frame is drawn into an image of our own: the curves' bars are
    // written straight into its pixels (below), everything else with a painter.
    if (m_frame.size() != size())
        m_frame = QImage(size(), QImage::Format_RGB32);
    m_frame.fill(Qt::white);

    align();
    std::vector<PanelFrame> frames;
    for (const Panel &panel : panels())
        frames.push_back(layOut(panel));
    m_paintedNewest = newestColumns();

    {
        QPainter p(&m_frame);
        p.setFont(font());
        paintTimeAxis(p, bandsArea());
        for (const PanelFrame &f : frames)
            paintGrid(p, f);
        // The bands come from the chosen value's columns: the panels and the
        // bands share the plot's width.
        paintBands(p, bandsArea(), frames.front().columns);
    }
    for (const PanelFrame &f : frames)
        fillBars(f);
    {
        QPainter p(&m_frame);
        p.setFont(font());
        for (const PanelFrame &f : frames)
            paintMarks(p, f);
        if (!m_buffer || m_buffer->lowerBound(m_t0) >= m_buffer->lowerBound(m_t1)) {
            p.setPen(AxisTextColour);
            p.drawText(plotArea(), Qt::AlignCenter, TrendTr(TrendText::NoData, m_language));
        }
        if (m_cursorX >= plotArea().left() && m_cursorX <= plotArea().right()) {
            p.setPen(QPen(QColor(40, 40, 40), 1, Qt::DashLine));
            p.drawLine(m_cursorX, plotArea().top(), m_cursorX, bandsArea().bottom());
        }
    }
    QPainter(this).drawImage(0, 0, m_frame);
}

TrendPlot::PanelFrame TrendPlot::layOut(const Panel &panel) const
{
    PanelFrame f;
    f.panel = panel;
    const QRect &a = panel.area;
    if (m_buffer)
        f.columns = DecimateTrend(*m_buffer, panel.value, m_t0, m_t1, a.width());
    f.range = AutoRange(f.columns);
    const double scale = (a.height() - 1) / (f.range.hi - f.range.lo);
    const auto yOf = [&](double v) {
        return std::clamp(int(std::lround(a.top() + (f.range.hi - v) * scale)), a.top(), a.bottom());
    };

    // Each column is a one-pixel-wide bar from its minimum to its maximum,
    // stretched to touch its neighbour's bar so the curve stays connected;
    // columns left empty between close samples (up to MaxJoinGapMs apart)
    // get a line.
    f.top.assign(f.columns.size(), 1);
    f.bottom.assign(f.columns.size(), 0); // top > bottom: no bar
    std::int64_t lastTime = 0;
    int last = -1, lastTop = 0, lastBottom = 0;
    for (std::size_t c = 0; c < f.columns.size(); ++c) {
        const TrendSummary &s = f.columns[c];
        const int x = a.left() + int(c);
        if (s.nonFinite)
            f.marks.append(QLine(x, a.top(), x, a.top() + 4));
        if (s.empty())
            continue;
        if (!s.hasValue || (last >= 0 && m_buffer->timeAt(s.from) - lastTime > MaxJoinGapMs))
            last = -1;
        if (!s.hasValue)
            continue;
        const int top = yOf(s.max), bottom = yOf(s.min);
        f.top[c] = top;
        f.bottom[c] = bottom;
        if (last == int(c) - 1) {
            f.top[c] = std::min(top, lastBottom);
            f.bottom[c] = std::max(bottom, lastTop);
        } else if (last >= 0) {
            f.joins.append(QLine(a.left() + last, (lastTop + lastBottom) / 2, x, (top + bottom) / 2));
        }
        last = int(c);
        lastTop = top;
        lastBottom = bottom;
        lastTime = m_buffer->timeAt(s.to - 1);
    }
    return f;
}

void TrendPlot::paintGrid(QPainter &p, const PanelFrame &f) const
{
    const QRect &a = f.panel.area;
    const double scale = (a.height() - 1) / (f.range.hi - f.range.lo);
    const QFontMetrics fm(p.font());
    const int maxTicks = std::max(1, a.height() / (fm.height() + 8));
    const double step = NiceStep(f.range.hi - f.range.lo, maxTicks);
    p.setPen(GridColour);
    p.drawRect(a.adjusted(0, 0, -1, -1));
    for (double v = std::ceil(f.range.lo / step) * step; v <= f.range.hi; v += step) {
        const double shown = std::abs(v) < step * 1e-6 ? 0.0 : v;
        const int y = int(std::lround(a.top() + (f.range.hi - shown) * scale));
        p.setPen(GridColour);
        p.drawLine(a.left(), y, a.right(), y);
        p.setPen(AxisTextColour);
        // Kept inside the panel, so labels of neighbouring panels never meet.
        const int labelTop = std::clamp(y - fm.height() / 2, a.top(), std::max(a.top(), a.bottom() + 1 - fm.height()));
        p.drawText(QRect(0, labelTop, LeftMargin - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   FormatGeneral(shown, 6, m_separator));
    }
}

void TrendPlot::fillBars(const PanelFrame &f)
{
    // Row by row through the image's memory: a painter would fill a
    // one-pixel span per row of every bar, several times slower.
    const QRect &a = f.panel.area;
    const QRgb colour = colourOf(f.panel.value).rgb();
    const int x0 = a.left();
    const int n = std::min(int(f.columns.size()), m_frame.width() - x0);
    const int yEnd = std::min(a.bottom(), m_frame.height() - 1);
    const int *top = f.top.data();
    const int *bottom = f.bottom.data();
    for (int y = a.top(); y <= yEnd; ++y) {
        auto *line = reinterpret_cast<QRgb *>(m_frame.scanLine(y)) + x0;
        for (int c = 0; c < n; ++c)
            if (top[c] <= y && y <= bottom[c])
                line[c] = colour;
    }
}

void TrendPlot::paintMarks(QPainter &p, const PanelFrame &f) const
{
    const QColor colour = colourOf(f.panel.value);
    p.setPen(QPen(colour, 1.0));
    p.drawLines(f.joins);
    // INF or NAN in a column: a red tick at the panel's top.
    if (!f.marks.isEmpty()) {
        p.setPen(NonFiniteColour);
        p.drawLines(f.marks);
    }
    // The value's name in the panel's corner.
    p.setPen(colour);
    p.drawText(f.panel.area.adjusted(6, 2, -6, -2), Qt::AlignLeft | Qt::AlignTop,
               TrendValueName(f.panel.value, m_language));
}

void TrendPlot::paintBands(QPainter &p, const QRect &area, const std::vector<TrendSummary> &columns) const
{
    const QColor on = fromBgr(ColourYellowGreen);
    const QColor switching = on.lighter(150);
    const std::uint8_t bits[2] = {MeasurementSnapshot::Pk1Bit, MeasurementSnapshot::Pk2Bit};
    for (int row = 0; row < 2; ++row) {
        const QRect r(area.left(), area.top() + row * BandHeight, area.width(), BandHeight - 2);
        p.fillRect(r, QColor(245, 245, 245));
        p.setPen(AxisTextColour);
        p.drawText(QRect(0, r.top() - 2, LeftMargin - 6, BandHeight + 2), Qt::AlignRight | Qt::AlignVCenter,
                   row == 0 ? QStringLiteral("PK1") : QStringLiteral("PK2"));
        // Runs of columns in one state as one rectangle each: on throughout
        // in full colour, switching within the column in a lighter tint.
        const auto state = [&](int c) {
            if (c >= int(columns.size()))
                return 0;
            const TrendSummary &s = columns[std::size_t(c)];
            return (s.ioAll & bits[row]) ? 2 : (s.ioAny & bits[row]) ? 1 : 0;
        };
        int start = 0;
        for (int c = 1; c <= int(columns.size()); ++c) {
            const int was = state(start);
            if (c < int(columns.size()) && state(c) == was)
                continue;
            if (was)
                p.fillRect(QRect(r.left() + start, r.top(), c - start, r.height()), was == 2 ? on : switching);
            start = c;
        }
    }
}

void TrendPlot::paintTimeAxis(QPainter &p, const QRect &bands) const
{
    const QRect plot = plotArea();
    const QFontMetrics fm(p.font());
    const std::int64_t span = m_t1 - m_t0;
    static constexpr std::int64_t steps[] = {1000,   2000,   5000,    10000,   15000,   30000,   60000,
                                             120000, 300000, 600000,  900000,  1800000, 3600000, 7200000};
    const int maxTicks = std::max(1, plot.width() / (fm.horizontalAdvance(QStringLiteral("00:00:00")) + 24));
    std::int64_t step = steps[std::size(steps) - 1];
    for (std::int64_t s : steps) {
        if (span / s <= maxTicks) {
            step = s;
            break;
        }
    }
    const QString format = step >= 60000 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss");
    // Ticks on round clock times.
    const std::int64_t wall0 = m_wallAtZero + m_t0;
    const std::int64_t offset = QDateTime::fromMSecsSinceEpoch(wall0).offsetFromUtc() * 1000LL;
    std::int64_t tick = ((wall0 + offset) / step + 1) * step - offset;
    const int y = bands.bottom() + 2;
    for (; tick <= m_wallAtZero + m_t1; tick += step) {
        const int x = plot.left() + int(double(tick - wall0) / double(span) * plot.width());
        p.setPen(GridColour);
        p.drawLine(x, plot.top(), x, plot.bottom());
        p.setPen(AxisTextColour);
        const QString label = QDateTime::fromMSecsSinceEpoch(tick).toString(format);
        const int w = fm.horizontalAdvance(label);
        p.drawText(QRect(x - w / 2 - 2, y + 3, w + 4, fm.height()), Qt::AlignCenter, label);
    }
}

QString TrendPlot::cursorReading() const
{
    return m_cursorX < 0 ? QString() : readingAt(m_cursorX);
}

void TrendPlot::mouseMoveEvent(QMouseEvent *event)
{
    m_cursorX = int(event->position().x());
    update();
    emit cursorMoved(readingAt(m_cursorX));
}

void TrendPlot::leaveEvent(QEvent *)
{
    m_cursorX = -1;
    update();
    emit cursorMoved(QString());
}

} // namespace norvik
