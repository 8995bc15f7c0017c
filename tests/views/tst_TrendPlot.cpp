#include "trend/TrendBuffer.h"
#include "trend/TrendDecimation.h"
#include "views/trend/TrendPlot.h"

#include <QFontMetrics>
#include <QImage>
#include <QTest>

using namespace norvik;

namespace {

// Two minutes at 100 samples per second ending at time 0, every value
// constant: each curve is a flat line through the middle of its panel, and
// a minute's span is full from its first pixel column.
void fillFlatMinute(TrendBuffer &buffer)
{
    for (int i = -6000; i <= 6000; ++i) {
        MeasurementSnapshot s;
        s.Position = 10.0f;
        s.Speed = 250.0f;
        s.Cycles = 3.0f;
        s.PulseCount = 7.0f;
        buffer.append(std::int64_t(i - 6000) * 10, s);
    }
}

bool isColour(QRgb pixel, const QColor &colour)
{
    return (pixel & 0xFFFFFF) == (colour.rgb() & 0xFFFFFF);
}

} // namespace

class tst_TrendPlot : public QObject
{
    Q_OBJECT
private slots:
    void flatCurveHasNoBarAtTheLeftEdge_data();
    void flatCurveHasNoBarAtTheLeftEdge();
    void everyTallPanelHasThreeLabels_data();
    void everyTallPanelHasThreeLabels();
    void rowsFollowTheFont_data();
    void rowsFollowTheFont();
};

void tst_TrendPlot::flatCurveHasNoBarAtTheLeftEdge_data()
{
    // clang-format off
    QTest::addColumn<bool>("others");
    QTest::newRow("one panel") << false;
    QTest::newRow("four panels") << true;
    // clang-format on
}

// With the minute full, the first pixel column holds samples like every
// other: it must be a dot on the line, not a bar from the panel's top.
void tst_TrendPlot::flatCurveHasNoBarAtTheLeftEdge()
{
    QFETCH(bool, others);
    TrendBuffer buffer;
    fillFlatMinute(buffer);
    TrendPlot plot;
    plot.resize(800, 500);
    plot.setBuffer(&buffer);
    plot.setPrimary(TrendValue::Speed);
    plot.setShowOthers(others);
    plot.setSpan(-60000, 0);
    const QImage image = plot.grab().toImage();
    const QRect area = plot.plotArea();

    for (TrendValue v : plot.shownValues()) {
        const QColor colour = TrendPlot::colourOf(v);
        // Curve pixels per column of the plot area (panel names are drawn in
        // the same colour, so only columns right of them are compared with
        // the first).
        int firstColumn = 0, widest = 0;
        QVERIFY(!DecimateTrend(buffer, v, plot.spanStart(), plot.spanEnd(), area.width()).front().empty());
        for (int y = area.top(); y <= area.bottom(); ++y)
            firstColumn += isColour(image.pixel(area.left(), y), colour);
        for (int x = area.left() + area.width() / 2; x <= area.right(); ++x) {
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                n += isColour(image.pixel(x, y), colour);
            widest = std::max(widest, n);
        }
        QVERIFY2(widest >= 1, "no curve drawn");
        QVERIFY2(
            firstColumn <= widest,
            qPrintable(
                QStringLiteral("first column has %1 curve pixels, others at most %2").arg(firstColumn).arg(widest)));
    }
}

void tst_TrendPlot::everyTallPanelHasThreeLabels_data()
{
    // clang-format off
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("labelHeight");
    // A constant 250 gets the band 225..275; small panels at the default
    // font and at a large desktop font.
    QTest::newRow("constant, 60 px") << 225.0 << 275.0 << 60 << 14;
    QTest::newRow("constant, 60 px, large font") << 225.0 << 275.0 << 60 << 19;
    QTest::newRow("noise, 64 px") << 249.85 << 250.35 << 64 << 14;
    QTest::newRow("ramp, 85 px") << -9.0 << 189.0 << 85 << 14;
    QTest::newRow("awkward span, 70 px") << 0.0 << 1.9 << 70 << 16;
    QTest::newRow("large numbers, 60 px") << 1.0e6 << 1.0e6 + 37.0 << 60 << 14;
    QTest::newRow("tall panel") << 0.0 << 1000.0 << 400 << 14;
    // clang-format on
}

// Every panel of 60 px or more names at least three values on its axis, and
// its labels never overlap.
void tst_TrendPlot::everyTallPanelHasThreeLabels()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(int, height);
    QFETCH(int, labelHeight);
    const std::vector<double> ticks = TrendPlot::valueTicks(TrendRange{lo, hi}, height, labelHeight);
    QVERIFY2(ticks.size() >= 3, qPrintable(QString::number(ticks.size())));
    const double pixelsPerUnit = (height - 1) / (hi - lo);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        QVERIFY(ticks[i] >= lo - 1e-9 * std::abs(lo) && ticks[i] <= hi + 1e-9 * std::abs(hi));
        if (i > 0)
            QVERIFY2(std::abs(ticks[i] - ticks[i - 1]) * pixelsPerUnit >= labelHeight,
                     qPrintable(QStringLiteral("%1 and %2 overlap").arg(ticks[i - 1]).arg(ticks[i])));
    }
}

void tst_TrendPlot::rowsFollowTheFont_data()
{
    // clang-format off
    QTest::addColumn<int>("pixelSize");
    QTest::newRow("11 px") << 11;
    QTest::newRow("16 px") << 16;
    QTest::newRow("22 px") << 22;
    // clang-format on
}

// A larger desktop font makes the relay rows and their labels larger: the
// PK1 and PK2 labels keep a row each and the time labels stay in the widget.
void tst_TrendPlot::rowsFollowTheFont()
{
    QFETCH(int, pixelSize);
    TrendBuffer buffer;
    fillFlatMinute(buffer);
    TrendPlot plot;
    QFont font = plot.font();
    font.setPixelSize(pixelSize);
    plot.setFont(font);
    plot.resize(700, 420);
    plot.setBuffer(&buffer);
    plot.setSpan(-60000, 0);
    const QFontMetrics fm(font);
    QVERIFY(plot.bandRowHeight() >= fm.height());
    const QRect bands = plot.bandsArea();
    QCOMPARE(bands.height(), 2 * plot.bandRowHeight());
    QVERIFY(bands.top() > plot.plotArea().bottom());
    // Time labels and the legend below the bands, inside the widget.
    QVERIFY(bands.bottom() + 2 * fm.height() <= plot.height());
    // Axis labels fit the margin.
    QVERIFY(plot.plotArea().left() >= fm.horizontalAdvance(QStringLiteral("-1.23457E6")) + 6);
    // The panels keep their minimum share.
    for (const auto &[value, area] : plot.panelAreas())
        QVERIFY2(area.height() >= 1, qPrintable(QString::number(int(value))));
}

QTEST_MAIN(tst_TrendPlot)
#include "tst_TrendPlot.moc"
