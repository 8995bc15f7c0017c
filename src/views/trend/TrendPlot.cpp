#include "views/trend/TrendPlot.h"

#include "core/Colours.h"
#include "core/NumberFormat.h"
#include "core/ReadingText.h"
#include "views/trend/TrendAccessible.h"
#include "trend/TrendTexts.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace norvik {

namespace {
constexpr int MinLeftMargin = 74; // value labels
constexpr int RightMargin = 12;
constexpr int TopMargin = 8;
constexpr int PanelGap = 6;
constexpr int MinSelectionPx = 3; // a shorter drag is a click
constexpr int MinAxisLabels = 3; // what every panel's axis has room for
// Samples further apart than this are not joined by a line: the counter was
// away or silent in between.
constexpr std::int64_t MaxJoinGapMs = 1000;

const QColor GridColour(225, 225, 225);
const QColor AxisTextColour(70, 70, 70);
const QColor NonFiniteColour(200, 30, 30);
const QColor LabelBackground(255, 255, 255, 225);
const QColor SelectionColour(0, 110, 220, 45);
const QColor OffScaleColour(220, 0, 0);
const QColor SettingsMarkColour(150, 0, 150);
constexpr int OffScaleStrip = 4; // px
// A relay that switched within a column: stripes, never a solid run.
constexpr Qt::BrushStyle SwitchingPattern = Qt::BDiagPattern;
} // namespace

TrendPlot::TrendPlot(QWidget *parent)
    : QWidget(parent)
{
    InstallTrendAccessibility();
    setObjectName(QStringLiteral("TrendPlot"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    updateMinimumHeight();
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int TrendPlot::leftMargin() const
{
    // Room for the widest axis label the plot writes (six digits and an exponent).
    return std::max(MinLeftMargin, fontMetrics().horizontalAdvance(QStringLiteral("-8.88888E-88")) + 10);
}

int TrendPlot::smallestPanelHeight() const
{
    // Three labels a label and its gap apart, half a label above and below.
    const int labelHeight = fontMetrics().height();
    return MinAxisLabels * (labelHeight + 2) + labelHeight + 2;
}

void TrendPlot::updateMinimumHeight()
{
    // Four panels of the smallest height, the relay rows, the time axis and
    // the legend: a larger font asks for a taller plot, never for fewer labels.
    const int panelsHeight = TrendValueCount * smallestPanelHeight() + (TrendValueCount - 1) * PanelGap;
    setMinimumSize(320, TopMargin + panelsHeight + PanelGap + 2 * bandRowHeight() + timeAxisHeight() + legendHeight());
}

int TrendPlot::bandRowHeight() const
{
    return fontMetrics().height() + 3;
}

int TrendPlot::timeAxisHeight() const
{
    return fontMetrics().height() + 8;
}

int TrendPlot::legendHeight() const
{
    return fontMetrics().height() + 6;
}

void TrendPlot::changeEvent(QEvent *event)
{
    // A new font moves the margins and rows: the columns follow.
    if (event->type() == QEvent::FontChange) {
        updateMinimumHeight();
        align();
    }
    QWidget::changeEvent(event);
}

void TrendPlot::setFixedRange(std::optional<TrendRange> range)
{
    if (range && !(range->hi > range->lo))
        range.reset();
    m_fixedRange = range;
    update();
}

TrendRange TrendPlot::fittedRange() const
{
    // The axis as drawn when fitted: widened to whole steps.
    const std::vector<Panel> all = panels();
    if (!m_buffer || all.empty())
        return {};
    return layOut(all.front(), true).range;
}

void TrendPlot::clearSelection()
{
    if (!m_selection)
        return;
    m_selection.reset();
    update();
    emit selectionChanged();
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
    if (align() || newestChanged()) {
        update();
        cursorReadingChanged();
    }
}

bool TrendPlot::align()
{
    // Whole-millisecond columns on multiples of their width: a column once
    // complete keeps its samples, so the picture moves on a column at a time
    // instead of trembling under every tick.
    const std::int64_t columns = plotArea().width();
    const std::int64_t width = drawnLength(m_askedT1 - m_askedT0) / columns;
    std::int64_t end = m_askedT1 >= 0 ? (m_askedT1 + width - 1) / width * width : -(-m_askedT1 / width * width);
    const std::int64_t start = end - width * columns;
    const bool moved = start != m_t0 || end != m_t1;
    m_t0 = start;
    m_t1 = end;
    return moved;
}

std::int64_t TrendPlot::drawnLength(std::int64_t askedLength) const
{
    // One column to spare: the end moves up to a column later to its
    // boundary, and the start must still reach back to the asked start.
    const std::int64_t columns = plotArea().width();
    const std::int64_t spare = std::max<std::int64_t>(1, columns - 1);
    return columns * std::max<std::int64_t>(1, (askedLength + spare - 1) / spare);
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
    cursorReadingChanged();
}

void TrendPlot::setPrimary(TrendValue value)
{
    m_primary = value;
    update();
    cursorReadingChanged();
}

void TrendPlot::setShowOthers(bool on)
{
    m_showOthers = on;
    update();
    cursorReadingChanged();
}

void TrendPlot::setLanguage(int language)
{
    m_language = language;
    update();
    cursorReadingChanged();
}

void TrendPlot::setSpeedUnit(const QString &unit)
{
    if (unit == m_speedUnit)
        return;
    m_speedUnit = unit;
    update();
}

void TrendPlot::setSettingsMarks(const std::vector<TrendSettingsMark> *marks)
{
    m_settingsMarks = marks;
    update();
}

void TrendPlot::cursorReadingChanged()
{
    // One source for the cursor's marks and its line: both read the sample
    // under the cursor's column in the span as it is now.
    if (m_cursorX >= 0)
        emit cursorMoved(readingAt(m_cursorX));
}

void TrendPlot::setNumberFormat(QChar decimalSeparator, int decimalPlaces)
{
    if (decimalSeparator == m_separator && decimalPlaces == m_decimalPlaces)
        return;
    m_separator = decimalSeparator;
    m_decimalPlaces = decimalPlaces;
    update();
    cursorReadingChanged();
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

QColor TrendPlot::offScaleColour()
{
    return OffScaleColour;
}

QColor TrendPlot::settingsMarkColour()
{
    return SettingsMarkColour;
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
    const int left = leftMargin();
    return QRect(
        left, TopMargin, std::max(1, width() - left - RightMargin),
        std::max(1, height() - TopMargin - PanelGap - 2 * bandRowHeight() - timeAxisHeight() - legendHeight()));
}

QRect TrendPlot::bandsArea() const
{
    const QRect plot = plotArea();
    return QRect(plot.left(), plot.bottom() + 1 + PanelGap, plot.width(), 2 * bandRowHeight());
}

std::vector<std::pair<TrendValue, QRect>> TrendPlot::panelAreas() const
{
    std::vector<std::pair<TrendValue, QRect>> out;
    for (const Panel &p : panels())
        out.emplace_back(p.value, p.area);
    return out;
}

int TrendPlot::xAtTime(std::int64_t t) const
{
    const QRect plot = plotArea();
    return plot.left() + int(std::floor(double(t - m_t0) * plot.width() / double(m_t1 - m_t0)));
}

TrendPlot::ValueAxis TrendPlot::valueAxis(const TrendRange &data, int axisHeight, int labelHeight, double minStep,
                                          bool fixed)
{
    ValueAxis axis;
    axis.range = data;
    const double span = data.hi - data.lo;
    if (!(span > 0.0) || !std::isfinite(span) || axisHeight < 1)
        return axis;
    const double minGap = labelHeight + 2;
    // Whole steps around the data; a value a rounding error past a step
    // counts as on it.
    const double slack = span * 1e-9;
    const auto rangeFor = [&](double step) {
        if (fixed)
            return data;
        double lo = std::floor(data.lo / step) * step, hi = std::ceil(data.hi / step) * step;
        if (lo + step <= data.lo + slack)
            lo += step;
        if (hi - step >= data.hi - slack)
            hi -= step;
        return TrendRange{lo, hi};
    };
    const auto gapOf = [&](double step, const TrendRange &r) { return step * axisHeight / (r.hi - r.lo); };
    // From a decade below the step that would just fit, up the 1-2-5 ladder
    // to the first step whose labels have room.
    double power = std::pow(10.0, std::floor(std::log10(span * minGap / axisHeight)) - 1.0);
    double step = 0.0;
    TrendRange range = data;
    double largest = 0.0;
    // Up to the first step as long as the whole span: two such ticks are a
    // whole axis apart.
    for (int i = 0; i < 64 && largest < span; ++i) {
        const double candidate = (i % 3 == 0 ? 1.0 : i % 3 == 1 ? 2.0 : 5.0) * power * std::pow(10.0, i / 3);
        if (candidate < minStep * (1.0 - 1e-9))
            continue;
        largest = candidate;
        range = rangeFor(candidate);
        if (gapOf(candidate, range) >= minGap * (1.0 - 1e-9)) {
            step = candidate;
            break;
        }
    }
    if (!(step > 0.0)) {
        // An axis too short for two labels: one, on the round number
        // nearest its middle, on the axis as it is.
        range = data;
        const auto lower = [](double s) {
            const double power = std::pow(10.0, std::floor(std::log10(s) + 1e-9));
            const double mantissa = std::round(s / power);
            return mantissa >= 5.0 ? 2.0 * power : mantissa >= 2.0 ? power : 0.5 * power;
        };
        for (step = std::max(largest, minStep); step >= minStep * (1.0 - 1e-9); step = lower(step)) {
            const double middle = std::round((data.lo + data.hi) / 2.0 / step) * step;
            if (middle >= data.lo && middle <= data.hi) {
                axis.ticks = {middle == 0.0 ? 0.0 : middle};
                break;
            }
        }
        axis.step = step;
        return axis;
    }
    const auto ticksFor = [&](double s) {
        std::vector<double> ticks;
        const double first = std::ceil(range.lo / s - 1e-9), last = std::floor(range.hi / s + 1e-9);
        for (double k = first; k <= last; k += 1.0)
            ticks.push_back(k == 0.0 ? 0.0 : k * s);
        return ticks;
    };
    axis.ticks = ticksFor(step);
    // Half the step (0.5, 1, 2.5 times a power of ten) when it gives a short
    // axis its third label, and only when it is a whole number of the
    // value's own steps: no 2.5 on a count, no 0.25 for one decimal.
    const double half = step / 2.0;
    const bool halfIsWhole = std::abs(half / minStep - std::round(half / minStep)) <= 1e-6 * (half / minStep);
    if (axis.ticks.size() < 3 && half >= minStep * (1.0 - 1e-9) && halfIsWhole
        && gapOf(half, range) >= minGap * (1.0 - 1e-9)) {
        step /= 2.0;
        axis.ticks = ticksFor(step);
    }
    axis.range = range;
    axis.step = step;
    axis.decimals = 0;
    while (axis.decimals < 12) {
        const double scaled = step * std::pow(10.0, axis.decimals);
        if (std::abs(scaled - std::round(scaled)) <= 1e-6 * scaled)
            break;
        ++axis.decimals;
    }
    return axis;
}

QString TrendPlot::tickText(double value, const ValueAxis &axis, QChar decimalSeparator)
{
    // Enough significant digits for the integer part and the step's
    // decimals: neighbouring ticks never read the same.
    const double largest = std::max(std::abs(axis.range.lo), std::abs(axis.range.hi));
    const int integerDigits = largest >= 1.0 ? int(std::floor(std::log10(largest))) + 1 : 1;
    return FormatGeneral(value, std::clamp(integerDigits + axis.decimals, 1, 12), decimalSeparator);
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
    // The chosen value takes about half the height, the others share the
    // rest; each of them keeps room for three labels on its axis while the
    // chosen one keeps at least as much.
    const int others = int(values.size()) - 1;
    const int usable = plot.height() - others * PanelGap;
    const int otherHeight =
        std::min(std::max((usable - usable / 2) / others, smallestPanelHeight()), usable / (others + 1));
    const int primaryHeight = usable - others * otherHeight;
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
    return ReadingText(value, x, m_decimalPlaces, m_separator);
}

std::uint64_t TrendPlot::sampleAtX(int x) const
{
    if (!m_buffer)
        return 0;
    const std::int64_t t = timeAtX(x);
    const std::uint64_t i = m_buffer->atOrBefore(t);
    return i != m_buffer->endIndex() && t - m_buffer->timeAt(i) <= MaxJoinGapMs ? i : m_buffer->endIndex();
}

QString TrendPlot::readingAt(int x) const
{
    const QRect plot = plotArea();
    if (x < plot.left() || x > plot.right())
        return {};
    const std::int64_t t = timeAtX(x);
    QString text = TrendTr(TrendText::Time, m_language) + QStringLiteral(" ")
        + QDateTime::fromMSecsSinceEpoch(m_wallAtZero + t).toString(QStringLiteral("HH:mm:ss.zzz"));
    const std::uint64_t i = sampleAtX(x);
    const bool have = m_buffer && i != m_buffer->endIndex();
    for (TrendValue v : shownValues()) {
        text += QStringLiteral("   ") + TrendValueName(v, m_language) + QStringLiteral(": ");
        text += have ? formatValue(v, m_buffer->valueAt(v, i)) : QStringLiteral("-");
    }
    if (have) {
        const std::uint8_t io = m_buffer->ioAt(i);
        text += QStringLiteral("   PK1 ")
            + ((io & MeasurementSnapshot::Pk1Bit) ? QStringLiteral("ON") : QStringLiteral("OFF"));
        text += QStringLiteral("   PK2 ")
            + ((io & MeasurementSnapshot::Pk2Bit) ? QStringLiteral("ON") : QStringLiteral("OFF"));
    }
    return text;
}

void TrendPlot::paintEvent(QPaintEvent *)
{
    // The frame is drawn into an image of our own at the screen's pixel
    // ratio (sharp text and lines on a HiDPI screen): the curves' bars are
    // written straight into its pixels (below), everything else with a painter.
    const qreal dpr = devicePixelRatioF();
    const QSize device = (QSizeF(size()) * dpr).toSize();
    if (m_frame.size() != device || m_frame.devicePixelRatio() != dpr) {
        m_frame = QImage(device, QImage::Format_RGB32);
        m_frame.setDevicePixelRatio(dpr);
    }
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
        p.setRenderHint(QPainter::Antialiasing, false);
        for (const PanelFrame &f : frames) {
            paintMarks(p, f);
            paintOffScale(p, f);
        }
        paintSettingsMarks(p);
        if (m_selection) {
            const int x0 = std::max(plotArea().left(), xAtTime(m_selection->first));
            const int x1 = std::min(plotArea().right() + 1, xAtTime(m_selection->second));
            if (x1 > x0)
                p.fillRect(QRect(x0, plotArea().top(), x1 - x0, bandsArea().bottom() - plotArea().top() + 1),
                           SelectionColour);
        }
        if (!m_buffer || m_buffer->lowerBound(m_t0) >= m_buffer->lowerBound(m_t1)) {
            p.setPen(AxisTextColour);
            p.drawText(plotArea(), Qt::AlignCenter, TrendTr(TrendText::NoData, m_language));
        }
        paintLegend(p);
        paintCursor(p, frames);
    }
    QPainter(this).drawImage(0, 0, m_frame);
}

int TrendPlot::PanelFrame::yOf(double v) const
{
    // Values off the axis stay at its edge (the off-scale strip tells them).
    const double scale = (axisBottom - axisTop) / (range.hi - range.lo);
    const double y = axisTop + (range.hi - v) * scale;
    if (!(y > axisTop))
        return axisTop;
    return y >= axisBottom ? axisBottom : int(std::lround(y));
}

QString TrendPlot::panelTitle(TrendValue value) const
{
    const QString name = TrendValueName(value, m_language);
    return value == TrendValue::Speed && !m_speedUnit.isEmpty()
        ? name + QStringLiteral(" [") + m_speedUnit + QLatin1Char(']')
        : name;
}

TrendPlot::PanelAxis TrendPlot::panelAxis(TrendValue value) const
{
    for (const Panel &panel : panels())
        if (panel.value == value) {
            const PanelFrame f = layOut(panel);
            return {f.axis, f.axisTop, f.axisBottom};
        }
    return {};
}

bool TrendPlot::offScale() const
{
    const std::vector<Panel> all = panels();
    if (!m_fixedRange || all.empty())
        return false;
    const PanelFrame f = layOut(all.front());
    return std::any_of(f.off.begin(), f.off.end(), [](signed char o) { return o != 0; });
}

TrendPlot::PanelFrame TrendPlot::layOut(const Panel &panel, bool fitted) const
{
    PanelFrame f;
    f.panel = panel;
    const QRect &a = panel.area;
    if (m_buffer)
        f.columns = DecimateTrend(*m_buffer, panel.value, m_t0, m_t1, a.width());
    // The name on a row of its own above the curve where the panel has room;
    // half a label's height above and below the axis, so the labels of its
    // ends sit on their lines.
    const QFontMetrics fm(font());
    const int labelHeight = fm.height();
    f.title = QRect(a.left() + 6, a.top() + 1, fm.horizontalAdvance(panelTitle(panel.value)), labelHeight);
    // The name takes a row of its own only where the axis below it keeps room
    // for three labels; a smaller panel writes it over the curve's corner.
    const int bottomPad = (labelHeight + 1) / 2;
    const int topPad = a.height() - (labelHeight + 2) - bottomPad >= MinAxisLabels * (labelHeight + 2)
        ? labelHeight + 2
        : (labelHeight + 1) / 2;
    f.axisTop = a.top() + topPad;
    f.axisBottom = std::max(f.axisTop, a.bottom() - bottomPad);
    const bool fixed = !fitted && panel.value == m_primary && m_fixedRange;
    const bool counts = panel.value == TrendValue::Cycles || panel.value == TrendValue::PulseCount;
    const double minStep = counts ? 1.0 : std::pow(10.0, -m_decimalPlaces);
    f.axis =
        valueAxis(fixed ? *m_fixedRange : AutoRange(f.columns), f.axisBottom - f.axisTop, labelHeight, minStep, fixed);
    f.range = f.axis.range;
    const auto yOf = [&](double v) { return f.yOf(v); };
    f.off.assign(f.columns.size(), 0);
    if (fixed)
        for (std::size_t c = 0; c < f.columns.size(); ++c) {
            const TrendSummary &s = f.columns[c];
            if (!s.hasValue)
                continue;
            const bool above = s.max > f.range.hi, below = s.min < f.range.lo;
            f.off[c] = static_cast<signed char>(above && below ? 2 : above ? 1 : below ? -1 : 0);
        }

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
        if (last >= 0 && last == int(c) - 1) {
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
    const QFontMetrics fm(p.font());
    const int left = leftMargin();
    p.setPen(GridColour);
    p.drawRect(a.adjusted(0, 0, -1, -1));
    for (double v : f.axis.ticks) {
        // Each label centred on its line: the axis leaves half a label's
        // height free at its ends.
        const int y = f.yOf(v);
        p.setPen(GridColour);
        p.drawLine(a.left(), y, a.right(), y);
        p.setPen(AxisTextColour);
        p.drawText(QRect(0, y - fm.height() / 2, left - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   tickText(v, f.axis, m_separator));
    }
}

void TrendPlot::fillBars(const PanelFrame &f)
{
    // Row by row through the image's memory: a painter would fill a
    // one-pixel span per row of every bar, several times slower. A logical
    // pixel covers dpr x dpr device pixels.
    const QRect &a = f.panel.area;
    const QRgb colour = colourOf(f.panel.value).rgb();
    const qreal dpr = m_frame.devicePixelRatio();
    const int n = int(f.columns.size());
    std::vector<int> x0(std::size_t(n) + 1);
    for (int c = 0; c <= n; ++c)
        x0[std::size_t(c)] = std::min(m_frame.width(), int(std::floor((a.left() + c) * dpr)));
    const int yBegin = int(std::floor(a.top() * dpr));
    const int yEnd = std::min(int(std::floor((a.bottom() + 1) * dpr)), m_frame.height());
    const int *top = f.top.data();
    const int *bottom = f.bottom.data();
    for (int dy = yBegin; dy < yEnd; ++dy) {
        const int y = int(dy / dpr);
        auto *line = reinterpret_cast<QRgb *>(m_frame.scanLine(dy));
        for (int c = 0; c < n; ++c)
            if (top[c] <= y && y <= bottom[c])
                for (int dx = x0[std::size_t(c)]; dx < x0[std::size_t(c) + 1]; ++dx)
                    line[dx] = colour;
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
    // The value's name in the panel's corner, on a background of its own
    // (on a small panel the curve may reach up to it).
    p.fillRect(f.title.adjusted(-3, 0, 3, 0).intersected(f.panel.area.adjusted(1, 1, -1, -1)), LabelBackground);
    p.setPen(colour);
    p.drawText(f.title, Qt::AlignLeft | Qt::AlignVCenter, panelTitle(f.panel.value));
}

void TrendPlot::paintOffScale(QPainter &p, const PanelFrame &f) const
{
    // Columns whose values lie beyond the fixed axis: a strip just outside
    // the axis's end they left by, so a curve held at the edge never reads as
    // a steady value there.
    const QRect &a = f.panel.area;
    const int n = int(f.off.size());
    for (int side : {1, -1}) {
        const int y0 = side > 0 ? std::max(a.top(), f.axisTop - OffScaleStrip) : f.axisBottom + 1;
        const int y1 = side > 0 ? f.axisTop - 1 : std::min(a.bottom(), f.axisBottom + OffScaleStrip);
        const auto hit = [&](int c) { return c < n && (f.off[std::size_t(c)] == side || f.off[std::size_t(c)] == 2); };
        for (int c = 0; c < n;) {
            if (!hit(c)) {
                ++c;
                continue;
            }
            int end = c;
            while (hit(end))
                ++end;
            const QRect strip(a.left() + c, std::min(y0, y1), end - c, std::abs(y1 - y0) + 1);
            p.fillRect(strip.height() >= 2 ? strip : strip.adjusted(0, side > 0 ? 0 : -2, 0, side > 0 ? 2 : 0),
                       OffScaleColour);
            c = end;
        }
    }
}

void TrendPlot::paintSettingsMarks(QPainter &p) const
{
    if (!m_settingsMarks)
        return;
    const QRect plot = plotArea();
    const QFontMetrics fm(p.font());
    for (const TrendSettingsMark &mark : *m_settingsMarks) {
        if (mark.time < m_t0 || mark.time >= m_t1)
            continue;
        const int x = xAtTime(mark.time);
        p.setPen(QPen(SettingsMarkColour, 1, Qt::DashLine));
        p.drawLine(x, plot.top(), x, bandsArea().bottom());
        QStringList codes;
        if (mark.changes & TrendSettingsMark::SpeedUnit)
            codes << QStringLiteral("SPD");
        if (mark.changes & TrendSettingsMark::Divider)
            codes << QStringLiteral("DIV");
        if (mark.changes & TrendSettingsMark::Offset)
            codes << QStringLiteral("OFFS");
        const QString text = codes.join(QLatin1Char(' '));
        const int w = fm.horizontalAdvance(text) + 6;
        const int left = x + 3 + w <= plot.right() ? x + 3 : x - 3 - w;
        const QRect box(left, plot.bottom() - fm.height(), w, fm.height());
        p.fillRect(box, LabelBackground);
        p.setPen(SettingsMarkColour);
        p.drawText(box, Qt::AlignCenter, text);
    }
}

void TrendPlot::paintCursor(QPainter &p, const std::vector<PanelFrame> &frames) const
{
    const QRect plot = plotArea();
    if (m_cursorX < plot.left() || m_cursorX > plot.right())
        return;
    p.setPen(QPen(QColor(40, 40, 40), 1, Qt::DashLine));
    p.drawLine(m_cursorX, plot.top(), m_cursorX, bandsArea().bottom());
    const std::uint64_t i = sampleAtX(m_cursorX);
    if (!m_buffer || i == m_buffer->endIndex())
        return;
    // Every curve's value at the cursor: a ring on the curve and the number
    // beside it, on the side with room.
    p.setRenderHint(QPainter::Antialiasing, true);
    const QFontMetrics fm(p.font());
    for (const PanelFrame &f : frames) {
        const float v = m_buffer->valueAt(f.panel.value, i);
        if (!std::isfinite(v))
            continue;
        const int y = f.yOf(v);
        const QColor colour = colourOf(f.panel.value);
        p.setPen(QPen(colour, 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(m_cursorX + 0.5, y + 0.5), 3.5, 3.5);
        const QString text = formatValue(f.panel.value, v);
        const int w = fm.horizontalAdvance(text) + 6;
        const int x = m_cursorX + 8 + w <= plot.right() ? m_cursorX + 8 : m_cursorX - 8 - w;
        const QRect box(x, std::clamp(y - fm.height() / 2, f.panel.area.top(), f.panel.area.bottom() - fm.height()), w,
                        fm.height());
        p.setPen(Qt::NoPen);
        p.setBrush(LabelBackground);
        p.drawRect(box);
        p.setPen(colour.darker(130));
        p.drawText(box, Qt::AlignCenter, text);
    }
    p.setBrush(Qt::NoBrush);
    p.setRenderHint(QPainter::Antialiasing, false);
}

void TrendPlot::paintLegend(QPainter &p) const
{
    // What the relay bands' two colours mean, below the time axis.
    const QFontMetrics fm(p.font());
    const QColor on = fromBgr(ColourYellowGreen);
    const int y = bandsArea().bottom() + 1 + timeAxisHeight();
    const int swatchH = std::max(6, fm.ascent() - 2);
    int x = plotArea().left();
    const std::pair<QBrush, TrendText> items[] = {{QBrush(on), TrendText::BandOn},
                                                  {QBrush(on.darker(140), SwitchingPattern), TrendText::BandSwitching}};
    for (const auto &[brush, text] : items) {
        const QRect swatch(x, y + (legendHeight() - swatchH) / 2, 2 * swatchH, swatchH);
        p.fillRect(swatch, QColor(245, 245, 245));
        p.fillRect(swatch, brush);
        p.setPen(GridColour.darker(130));
        p.drawRect(swatch.adjusted(0, 0, -1, -1));
        const QString label = QStringLiteral("PK: ") + TrendTr(text, m_language);
        const int w = fm.horizontalAdvance(label);
        p.setPen(AxisTextColour);
        p.drawText(QRect(swatch.right() + 6, y, w + 2, legendHeight()), Qt::AlignLeft | Qt::AlignVCenter, label);
        x = swatch.right() + 6 + w + 3 * fm.averageCharWidth();
    }
    // The date of the time axis at its right end (both when it crosses midnight).
    const QDate first = QDateTime::fromMSecsSinceEpoch(m_wallAtZero + m_t0).date();
    const QDate last = QDateTime::fromMSecsSinceEpoch(m_wallAtZero + m_t1 - 1).date();
    QString date = first.toString(Qt::ISODate);
    if (last != first)
        date += QString::fromUtf8(" \u2013 ") + last.toString(Qt::ISODate);
    const int w = fm.horizontalAdvance(date);
    if (plotArea().right() - w > x) {
        p.setPen(AxisTextColour);
        p.drawText(QRect(plotArea().right() - w, y, w + 1, legendHeight()), Qt::AlignRight | Qt::AlignVCenter, date);
    }
}

void TrendPlot::paintBands(QPainter &p, const QRect &area, const std::vector<TrendSummary> &columns) const
{
    const QColor on = fromBgr(ColourYellowGreen);
    const QColor switching = on.darker(140);
    const std::uint8_t bits[2] = {MeasurementSnapshot::Pk1Bit, MeasurementSnapshot::Pk2Bit};
    const int rowHeight = bandRowHeight();
    for (int row = 0; row < 2; ++row) {
        const QRect r(area.left(), area.top() + row * rowHeight, area.width(), rowHeight - 2);
        p.fillRect(r, QColor(245, 245, 245));
        p.setPen(AxisTextColour);
        p.drawText(QRect(0, r.top(), leftMargin() - 6, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                   row == 0 ? QStringLiteral("PK1") : QStringLiteral("PK2"));
        // Runs of columns in one state as one rectangle each: on throughout
        // in full colour, switching within the column in stripes (a relay
        // that keeps switching never reads as on).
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
            if (was == 2)
                p.fillRect(QRect(r.left() + start, r.top(), c - start, r.height()), on);
            else if (was == 1)
                p.fillRect(QRect(r.left() + start, r.top(), c - start, r.height()),
                           QBrush(switching, SwitchingPattern));
            start = c;
        }
    }
}

void TrendPlot::paintTimeAxis(QPainter &p, const QRect &bands) const
{
    const QRect plot = plotArea();
    const QFontMetrics fm(p.font());
    const std::int64_t span = m_t1 - m_t0;
    static constexpr std::int64_t steps[] = {1000,   2000,   5000,   10000,  15000,   30000,   60000,
                                             120000, 300000, 600000, 900000, 1800000, 3600000, 7200000};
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
        // Whole, also at the widget's edges.
        const int left = std::clamp(x - w / 2 - 2, 0, std::max(0, width() - w - 4));
        p.drawText(QRect(left, y + 2, w + 4, fm.height()), Qt::AlignCenter, label);
    }
}

QString TrendPlot::cursorReading() const
{
    return m_cursorX < 0 ? QString() : readingAt(m_cursorX);
}

void TrendPlot::moveCursor(int x)
{
    m_cursorX = x;
    update();
    emit cursorMoved(readingAt(m_cursorX));
}

void TrendPlot::mousePressEvent(QMouseEvent *event)
{
    const int x = int(event->position().x());
    if (event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ShiftModifier))
        m_dragFromX = x;
    else if (event->button() == Qt::MiddleButton
             || (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier)))
        m_panFromX = x;
    else
        QWidget::mousePressEvent(event);
}

void TrendPlot::mouseMoveEvent(QMouseEvent *event)
{
    const int x = int(event->position().x());
    if (m_panFromX >= 0) {
        // The data follows the pointer: dragging right shows earlier times.
        const std::int64_t delta = timeAtX(m_panFromX) - timeAtX(x);
        m_panFromX = x;
        if (delta)
            emit panRequested(delta);
    } else if (m_dragFromX >= 0 && std::abs(x - m_dragFromX) >= MinSelectionPx) {
        const QRect plot = plotArea();
        const int a = std::clamp(std::min(x, m_dragFromX), plot.left(), plot.right() + 1);
        const int b = std::clamp(std::max(x, m_dragFromX), plot.left(), plot.right() + 1);
        m_selection = std::make_pair(timeAtX(a), timeAtX(b));
    }
    moveCursor(x);
}

void TrendPlot::mouseReleaseEvent(QMouseEvent *event)
{
    const int x = int(event->position().x());
    if (event->button() == Qt::LeftButton && m_dragFromX >= 0) {
        const bool dragged = std::abs(x - m_dragFromX) >= MinSelectionPx;
        m_dragFromX = -1;
        if (dragged)
            emit selectionChanged();
        else
            clearSelection();
        update();
    }
    if (event->button() == Qt::MiddleButton || event->button() == Qt::LeftButton)
        m_panFromX = -1;
}

void TrendPlot::mouseDoubleClickEvent(QMouseEvent *event)
{
    const std::int64_t t = timeAtX(int(event->position().x()));
    if (m_selection && t >= m_selection->first && t < m_selection->second)
        emit zoomToSelectionRequested();
    else
        QWidget::mouseDoubleClickEvent(event);
}

void TrendPlot::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    const bool pan = delta.x() != 0 || (event->modifiers() & Qt::ShiftModifier);
    const int steps = pan ? (delta.x() != 0 ? delta.x() : delta.y()) : delta.y();
    if (steps == 0)
        return;
    if (pan) {
        // A notch moves a tenth of the span; up or left goes back in time.
        emit panRequested(-std::int64_t(double(m_t1 - m_t0) * 0.1 * steps / 120.0));
    } else {
        // A notch up zooms in by a fifth around the time under the pointer.
        emit zoomRequested(timeAtX(int(event->position().x())), std::pow(0.8, steps / 120.0));
    }
    event->accept();
}

void TrendPlot::keyPressEvent(QKeyEvent *event)
{
    const QRect plot = plotArea();
    const int step = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    const int from = m_cursorX >= plot.left() && m_cursorX <= plot.right() ? m_cursorX : -1;
    switch (event->key()) {
    case Qt::Key_Left:
        moveCursor(from < 0 ? plot.right() : std::max(plot.left(), from - step));
        break;
    case Qt::Key_Right:
        moveCursor(from < 0 ? plot.right() : std::min(plot.right(), from + step));
        break;
    case Qt::Key_Home:
        moveCursor(plot.left());
        break;
    case Qt::Key_End:
        moveCursor(plot.right());
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        emit zoomRequested(from < 0 ? (m_t0 + m_t1) / 2 : timeAtX(from), 0.5);
        break;
    case Qt::Key_Minus:
        emit zoomRequested(from < 0 ? (m_t0 + m_t1) / 2 : timeAtX(from), 2.0);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_selection)
            emit zoomToSelectionRequested();
        break;
    case Qt::Key_Escape:
        if (m_selection)
            clearSelection();
        else
            event->ignore();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TrendPlot::leaveEvent(QEvent *)
{
    m_cursorX = -1;
    update();
    emit cursorMoved(QString());
}

} // namespace norvik

#include "moc_TrendPlot.cpp"
