#pragma once

#include "trend/TrendBuffer.h"
#include "trend/TrendDecimation.h"
#include "trend/TrendHistory.h"

#include <QImage>
#include <QLine>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace norvik {

// The trend's drawing, painted by hand: one panel per shown value (the chosen
// one large, the others small below it) sharing one time axis, and the relay
// outputs PK1/PK2 as bands along the bottom with their legend. Each panel
// draws its value's minimum and maximum per pixel column, on an axis that
// fits what is shown (or the chosen value's fixed axis). The pointer, or the
// arrow keys, move the cursor: a line across the panels, a mark on every curve
// and a reading of time and values (cursorMoved). A drag selects a range, the
// wheel asks for a zoom, Shift+wheel and a middle drag for a pan; the window
// decides what is shown.
class TrendPlot : public QWidget
{
    Q_OBJECT
public:
    explicit TrendPlot(QWidget *parent = nullptr);

    void setBuffer(const TrendBuffer *buffer);
    // The span to show, in the buffer's ms. What is drawn is this span
    // widened to whole-millisecond pixel columns aligned on their width
    // (spanStart, spanEnd): it holds the whole span and at most two columns
    // more.
    void setSpan(std::int64_t t0, std::int64_t t1);
    void setPrimary(TrendValue value);
    void setShowOthers(bool on);
    void setLanguage(int language);
    void setNumberFormat(QChar decimalSeparator, int decimalPlaces);
    // The speed's unit, shown with its panel's name ("X/Sek").
    void setSpeedUnit(const QString &unit);
    // Where the counter's speed unit, divider or offset changed: a line
    // across the panels with the codes of what changed.
    void setSettingsMarks(const std::vector<TrendSettingsMark> *marks);
    // The clock time of the buffer's time 0, ms since the epoch.
    void setWallAtZero(std::int64_t ms) { m_wallAtZero = ms; }
    // The chosen value's axis fixed by hand; nullopt: fitted to the data.
    void setFixedRange(std::optional<TrendRange> range);
    std::optional<TrendRange> fixedRange() const { return m_fixedRange; }
    // Whether a value of the chosen one in the span drawn lies off its fixed
    // axis (drawn at the axis's edge, with the off-scale strip).
    bool offScale() const;
    // The axis the chosen value's panel would fit to what is shown (as drawn:
    // its ends on whole steps).
    TrendRange fittedRange() const;

    // How long the drawn span of an asked length is.
    std::int64_t drawnLength(std::int64_t askedLength) const;
    std::int64_t spanStart() const { return m_t0; }
    std::int64_t spanEnd() const { return m_t1; }
    std::vector<TrendValue> shownValues() const;
    // Where the curves go: the panels' common width, from x = left().
    QRect plotArea() const;
    // The relay bands below the panels, one row per output.
    QRect bandsArea() const;
    int bandRowHeight() const;
    // The panels as laid out now, the chosen value's first.
    std::vector<std::pair<TrendValue, QRect>> panelAreas() const;
    std::int64_t timeAtX(int x) const;
    int xAtTime(std::int64_t t) const;
    // What the cursor reads at x (time, then each shown value).
    QString readingAt(int x) const;
    // The reading at the cursor; empty when there is no cursor.
    QString cursorReading() const;
    int cursorX() const { return m_cursorX; }
    // The selected range in the buffer's ms ([first, second)), if any.
    std::optional<std::pair<std::int64_t, std::int64_t>> selection() const { return m_selection; }
    void clearSelection();

    // A panel's value axis: its ends, and its ticks a round step apart (1, 2
    // or 5 times a power of ten, or half of such a step when fewer than three
    // ticks fit and the half is a whole number of minStep), never finer than
    // minStep (1 for whole numbers), with room
    // for a label of labelHeight on each tick. A fitted axis is widened to
    // whole steps, so its ends are ticks; a fixed axis keeps its ends.
    struct ValueAxis
    {
        TrendRange range;
        double step = 1.0;
        int decimals = 0; // that the step needs
        std::vector<double> ticks;
    };
    static ValueAxis valueAxis(const TrendRange &data, int axisHeight, int labelHeight, double minStep, bool fixed);
    // A tick's label: as many digits as the step needs, no more.
    static QString tickText(double value, const ValueAxis &axis, QChar decimalSeparator);
    // For tests: the axis of a panel and the pixel rows of its ends as drawn.
    struct PanelAxis
    {
        ValueAxis axis;
        int top = 0; // the row of axis.range.hi
        int bottom = 0; // the row of axis.range.lo
    };
    PanelAxis panelAxis(TrendValue value) const;

    static QColor colourOf(TrendValue value);
    // The strip that marks values off the fixed axis; the line of a change
    // of the counter's settings.
    static QColor offScaleColour();
    static QColor settingsMarkColour();

signals:
    void cursorMoved(const QString &reading);
    // Zoom the time axis by `factor` (below 1: in) keeping `anchor` in place.
    void zoomRequested(std::int64_t anchor, double factor);
    // Move the shown span by deltaMs (positive: later).
    void panRequested(std::int64_t deltaMs);
    void selectionChanged();
    void zoomToSelectionRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Panel
    {
        TrendValue value;
        QRect area;
    };
    // One panel's frame: its columns, its axis and its curve laid out in pixels.
    struct PanelFrame
    {
        Panel panel;
        std::vector<TrendSummary> columns;
        TrendRange range;
        ValueAxis axis;
        int axisTop = 0, axisBottom = 0; // the rows of range.hi and range.lo
        QRect title; // the value's name, above the curve when the panel has room
        std::vector<signed char> off; // per column: 1 above the axis, -1 below, 2 both
        std::vector<int> top, bottom; // the bar of each column
        QList<QLine> joins; // across empty columns
        QList<QLine> marks; // INF or NAN in a column
        int yOf(double v) const;
    };
    std::vector<Panel> panels() const;
    int leftMargin() const;
    // The least height of a panel: room for three labels on its axis.
    int smallestPanelHeight() const;
    void updateMinimumHeight();
    int timeAxisHeight() const;
    int legendHeight() const;
    bool align();
    std::vector<TrendSummary> newestColumns() const;
    bool newestChanged() const;
    // fitted: the chosen value's axis fitted to the data even when fixed.
    PanelFrame layOut(const Panel &panel, bool fitted = false) const;
    void paintGrid(QPainter &p, const PanelFrame &f) const;
    void fillBars(const PanelFrame &f);
    void paintMarks(QPainter &p, const PanelFrame &f) const;
    void paintCursor(QPainter &p, const std::vector<PanelFrame> &frames) const;
    void paintBands(QPainter &p, const QRect &area, const std::vector<TrendSummary> &columns) const;
    void paintLegend(QPainter &p) const;
    void paintTimeAxis(QPainter &p, const QRect &area) const;
    QString formatValue(TrendValue value, double x) const;
    QString panelTitle(TrendValue value) const;
    void paintOffScale(QPainter &p, const PanelFrame &f) const;
    void paintSettingsMarks(QPainter &p) const;
    // The reading at the cursor changes with the span, the values shown and
    // the language: cursorMoved tells the new one.
    void cursorReadingChanged();
    // The sample the cursor reads at x, or endIndex() when none is near.
    std::uint64_t sampleAtX(int x) const;
    void moveCursor(int x);

    const TrendBuffer *m_buffer = nullptr;
    std::int64_t m_askedT0 = -60000;
    std::int64_t m_askedT1 = 0;
    std::int64_t m_t0 = -60000; // drawn
    std::int64_t m_t1 = 0;
    std::vector<TrendSummary> m_paintedNewest;
    std::int64_t m_wallAtZero = 0;
    TrendValue m_primary = TrendValue::Speed;
    bool m_showOthers = true;
    int m_language = 1;
    QChar m_separator = QLatin1Char('.');
    int m_decimalPlaces = 0;
    std::optional<TrendRange> m_fixedRange;
    QString m_speedUnit;
    const std::vector<TrendSettingsMark> *m_settingsMarks = nullptr;
    int m_cursorX = -1;
    std::optional<std::pair<std::int64_t, std::int64_t>> m_selection;
    int m_dragFromX = -1; // left button down: a selection starts here
    int m_panFromX = -1; // middle button down: a pan starts here
    QImage m_frame;
};

} // namespace norvik
