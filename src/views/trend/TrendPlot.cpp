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
    m_t0 = t0;
    m_t1 = std::max(t1, t0 + 1);
    update();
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
    m_separator = decimalSeparator;
    m_decimalPlaces = decimalPlaces;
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
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setFont(font());

    paintTimeAxis(p, bandsArea());
    const std::vector<Panel> list = panels();
    for (std::size_t i = 0; i < list.size(); ++i)
        paintPanel(p, list[i], i == 0);
    paintBands(p, bandsArea());

    if (!m_buffer || m_buffer->lowerBound(m_t0) >= m_buffer->lowerBound(m_t1)) {
        p.setPen(AxisTextColour);
        p.drawText(plotArea(), Qt::AlignCenter, TrendTr(TrendText::NoData, m_language));
    }

    if (m_cursorX >= plotArea().left() && m_cursorX <= plotArea().right()) {
        p.setPen(QPen(QColor(40, 40, 40), 1, Qt::DashLine));
        p.drawLine(m_cursorX, plotArea().top(), m_cursorX, bandsArea().bottom());
    }
}

void TrendPlot::paintPanel(QPainter &p, const Panel &panel, bool primary) const
{
    const QRect &a = panel.area;
    std::vector<TrendSummary> columns;
    if (m_buffer)
        columns = DecimateTrend(*m_buffer, panel.value, m_t0, m_t1, a.width());
    const TrendRange range = AutoRange(columns);
    const double scale = (a.height() - 1) / (range.hi - range.lo);
    const auto yOf = [&](double v) { return a.top() + (range.hi - v) * scale; };

    // Grid and value labels.
    const QFontMetrics fm(p.font());
    const int maxTicks = std::max(1, a.height() / (fm.height() + 8));
    const double step = NiceStep(range.hi - range.lo, maxTicks);
    p.setPen(GridColour);
    p.drawRect(a.adjusted(0, 0, -1, -1));
    for (double v = std::ceil(range.lo / step) * step; v <= range.hi; v += step) {
        const double shown = std::abs(v) < step * 1e-6 ? 0.0 : v;
        const int y = int(std::lround(yOf(shown)));
        p.setPen(GridColour);
        p.drawLine(a.left(), y, a.right(), y);
        p.setPen(AxisTextColour);
        p.drawText(QRect(0, y - fm.height() / 2, LeftMargin - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   FormatGeneral(shown, 6, m_separator));
    }

    // The curve: a vertical stroke from minimum to maximum per column, joined
    // to the neighbours while the samples follow each other closely.
    const QColor colour = colourOf(panel.value);
    p.save();
    p.setClipRect(a);
    p.setPen(QPen(colour, primary ? 1.5 : 1.0));
    p.setRenderHint(QPainter::Antialiasing, false);
    QPolygonF line;
    std::int64_t lastTime = 0;
    double lastY = 0;
    const auto flush = [&] {
        if (line.size() == 1)
            p.drawPoint(line.front());
        else if (line.size() > 1)
            p.drawPolyline(line);
        line.clear();
    };
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const TrendSummary &s = columns[c];
        if (s.nonFinite) {
            p.save();
            p.setPen(NonFiniteColour);
            p.drawLine(a.left() + int(c), a.top(), a.left() + int(c), a.top() + 4);
            p.restore();
        }
        if (s.empty())
            continue;
        if (!s.hasValue) {
            flush();
            continue;
        }
        if (!line.isEmpty() && m_buffer->timeAt(s.from) - lastTime > MaxJoinGapMs)
            flush();
        const double x = a.left() + double(c) + 0.5;
        const double yMax = yOf(s.max), yMin = yOf(s.min);
        if (std::abs(yMax - yMin) < 0.5) {
            line << QPointF(x, (yMax + yMin) / 2);
        } else if (line.isEmpty() || std::abs(lastY - yMax) < std::abs(lastY - yMin)) {
            line << QPointF(x, yMax) << QPointF(x, yMin);
        } else {
            line << QPointF(x, yMin) << QPointF(x, yMax);
        }
        lastY = line.back().y();
        lastTime = m_buffer->timeAt(s.to - 1);
    }
    flush();
    p.restore();

    // The value's name in the panel's corner.
    p.setPen(colour);
    p.drawText(a.adjusted(6, 2, -6, -2), Qt::AlignLeft | Qt::AlignTop, TrendValueName(panel.value, m_language));
}

void TrendPlot::paintBands(QPainter &p, const QRect &area) const
{
    const QColor on = fromBgr(ColourYellowGreen);
    const QFontMetrics fm(p.font());
    std::vector<TrendSummary> columns;
    if (m_buffer)
        columns = DecimateTrend(*m_buffer, m_primary, m_t0, m_t1, area.width());
    const std::uint8_t bits[2] = {MeasurementSnapshot::Pk1Bit, MeasurementSnapshot::Pk2Bit};
    for (int row = 0; row < 2; ++row) {
        const QRect r(area.left(), area.top() + row * BandHeight, area.width(), BandHeight - 2);
        p.fillRect(r, QColor(245, 245, 245));
        p.setPen(AxisTextColour);
        p.drawText(QRect(0, r.top() - 2, LeftMargin - 6, BandHeight + 2), Qt::AlignRight | Qt::AlignVCenter,
                   row == 0 ? QStringLiteral("PK1") : QStringLiteral("PK2"));
        // Runs of lit columns as one rectangle each.
        int start = -1;
        for (int c = 0; c <= int(columns.size()); ++c) {
            const bool lit = c < int(columns.size()) && (columns[std::size_t(c)].ioAny & bits[row]);
            if (lit && start < 0)
                start = c;
            if (!lit && start >= 0) {
                p.fillRect(QRect(r.left() + start, r.top(), c - start, r.height()), on);
                start = -1;
            }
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
        p.drawLine(x, y, x, y + 3);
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
