#pragma once

#include "views/trend/TrendBuffer.h"
#include "views/trend/TrendDecimation.h"

#include <QImage>
#include <QLine>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace norvik {

// The trend's drawing, painted by hand: one panel per shown value (the chosen
// one large, the others small below it) sharing one time axis, and the relay
// outputs PK1/PK2 as bands along the bottom. Each panel draws its value's
// minimum and maximum per pixel column, on an axis that fits what is shown.
// The pointer is the cursor: a line across the panels and a reading of time
// and values (cursorMoved).
class TrendPlot : public QWidget
{
    Q_OBJECT
public:
    explicit TrendPlot(QWidget *parent = nullptr);

    void setBuffer(const TrendBuffer *buffer);
    // The span to show, in the buffer's ms. What is drawn is this span
    // widened to whole-millisecond pixel columns aligned on their width
    // (spanStart, spanEnd): at most a column longer at each end.
    void setSpan(std::int64_t t0, std::int64_t t1);
    void setPrimary(TrendValue value);
    void setShowOthers(bool on);
    void setLanguage(int language);
    void setNumberFormat(QChar decimalSeparator, int decimalPlaces);
    // The clock time of the buffer's time 0, ms since the epoch.
    void setWallAtZero(std::int64_t ms) { m_wallAtZero = ms; }

    std::int64_t spanStart() const { return m_t0; }
    std::int64_t spanEnd() const { return m_t1; }
    std::vector<TrendValue> shownValues() const;
    // Where the curves go: the panels' common width, from x = left().
    QRect plotArea() const;
    std::int64_t timeAtX(int x) const;
    // What the cursor reads at x (time, then each shown value).
    QString readingAt(int x) const;
    // The reading at the pointer; empty when the pointer is not on the plot.
    QString cursorReading() const;

    static QColor colourOf(TrendValue value);

signals:
    void cursorMoved(const QString &reading);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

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
        std::vector<int> top, bottom; // the bar of each column
        QList<QLine> joins;           // across empty columns
        QList<QLine> marks;           // INF or NAN in a column
    };
    std::vector<Panel> panels() const;
    bool align();
    std::vector<TrendSummary> newestColumns() const;
    bool newestChanged() const;
    PanelFrame layOut(const Panel &panel) const;
    void paintGrid(QPainter &p, const PanelFrame &f) const;
    void fillBars(const PanelFrame &f);
    void paintMarks(QPainter &p, const PanelFrame &f) const;
    QRect bandsArea() const;
    void paintBands(QPainter &p, const QRect &area, const std::vector<TrendSummary> &columns) const;
    void paintTimeAxis(QPainter &p, const QRect &area) const;
    QString formatValue(TrendValue value, double x) const;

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
    int m_cursorX = -1;
    QImage m_frame;
};

} // namespace norvik
