#include "core/Colours.h"
#include "core/MeasurementSnapshot.h"
#include "trend/TrendBuffer.h"
#include "trend/TrendDecimation.h"
#include "trend/TrendHistory.h"
#include "views/trend/TrendPlot.h"

#include <QFontMetrics>
#include <QSet>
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
    void axisTicksAreRoundAndApart_data();
    void axisTicksAreRoundAndApart();
    void valuesOffTheFixedAxisAreMarked();
    void switchingRelayIsNotDrawnAsOn();
    void settingsChangesAreMarked();
    void fittedAxesOfCountsStartAtZero_data();
    void fittedAxesOfCountsStartAtZero();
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

void tst_TrendPlot::axisTicksAreRoundAndApart_data()
{
    // clang-format off
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<int>("height"); // of the axis, in px
    QTest::addColumn<int>("labelHeight");
    QTest::addColumn<double>("minStep");
    QTest::addColumn<bool>("fixed");
    // A constant 250 gets the band 225..275; small panels at the default
    // font and at a large desktop font.
    QTest::newRow("constant, small panel") << 225.0 << 275.0 << 37 << 14 << 0.001 << false;
    QTest::newRow("constant, large font") << 225.0 << 275.0 << 46 << 19 << 0.001 << false;
    QTest::newRow("noise") << 249.85 << 250.35 << 40 << 14 << 0.001 << false;
    QTest::newRow("ramp") << -9.0 << 189.0 << 60 << 14 << 1.0 << false;
    QTest::newRow("awkward span") << 0.0 << 1.9 << 50 << 16 << 0.01 << false;
    QTest::newRow("large numbers") << 1.0e6 << 1.0e6 + 37.0 << 40 << 14 << 1.0 << false;
    QTest::newRow("tall panel") << 0.0 << 1000.0 << 380 << 14 << 1.0 << false;
    QTest::newRow("top label crowded") << 61000.0 << 142600.0 << 120 << 16 << 0.01 << false;
    QTest::newRow("after a zoom") << -44816.3 << 944991.0 << 150 << 14 << 0.001 << false;
    QTest::newRow("cycles, whole steps") << -0.1 << 2.1 << 200 << 14 << 1.0 << false;
    QTest::newRow("cycles, small panel") << -0.1 << 3.1 << 30 << 14 << 1.0 << false;
    QTest::newRow("fixed +-20000") << -20000.0 << 20000.0 << 150 << 14 << 1.0 << true;
    QTest::newRow("fixed, awkward ends") << -3.7 << 12.2 << 100 << 14 << 0.1 << true;
    QTest::newRow("one decimal: no 0.25 step") << 0.0 << 0.52 << 40 << 14 << 0.1 << false;
    QTest::newRow("counts: no 2.5 step") << 0.0 << 5.2 << 40 << 14 << 1.0 << false;
    // clang-format on
}

// Ticks are whole multiples of a round step (1, 2 or 5 times a power of ten;
// 2.5 only where it is a whole number of the value's steps), never finer than
// the values (whole counts get whole steps), far
// enough apart for their labels, and each label reads differently. A fitted
// axis ends on ticks around the data; a fixed one keeps its ends.
void tst_TrendPlot::axisTicksAreRoundAndApart()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(int, height);
    QFETCH(int, labelHeight);
    QFETCH(double, minStep);
    QFETCH(bool, fixed);
    const TrendPlot::ValueAxis axis = TrendPlot::valueAxis(TrendRange{lo, hi}, height, labelHeight, minStep, fixed);
    const double step = axis.step;
    QVERIFY2(step >= minStep * (1 - 1e-9), qPrintable(QString::number(step)));
    QVERIFY2(std::abs(step / minStep - std::round(step / minStep)) < 1e-6 * step / minStep,
             qPrintable(QString::number(step)));
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    QVERIFY2(std::abs(mantissa - 1) < 1e-6 || std::abs(mantissa - 2) < 1e-6 || std::abs(mantissa - 2.5) < 1e-6
                 || std::abs(mantissa - 5) < 1e-6,
             qPrintable(QString::number(step)));
    QVERIFY(!axis.ticks.empty());
    const double span = axis.range.hi - axis.range.lo;
    QSet<QString> labels;
    for (std::size_t i = 0; i < axis.ticks.size(); ++i) {
        const double t = axis.ticks[i];
        QVERIFY2(std::abs(t / step - std::round(t / step)) < 1e-6, qPrintable(QString::number(t, 'g', 17)));
        QVERIFY(t >= axis.range.lo - 1e-9 * span && t <= axis.range.hi + 1e-9 * span);
        if (i > 0)
            QVERIFY2((t - axis.ticks[i - 1]) * height / span >= labelHeight + 2,
                     qPrintable(QStringLiteral("%1 and %2 overlap").arg(axis.ticks[i - 1]).arg(t)));
        labels.insert(TrendPlot::tickText(t, axis, QLatin1Char('.')));
    }
    QCOMPARE(labels.size(), qsizetype(axis.ticks.size()));
    if (fixed) {
        QCOMPARE(axis.range.lo, lo);
        QCOMPARE(axis.range.hi, hi);
    } else {
        QVERIFY(axis.range.lo <= lo && axis.range.hi >= hi);
        // Too short for two labels a step apart: one, on a round number.
        if (axis.ticks.size() == 1) {
            QVERIFY(height < 2 * (labelHeight + 2));
            return;
        }
        QCOMPARE(axis.ticks.front(), axis.range.lo);
        QVERIFY(std::abs(axis.ticks.back() - axis.range.hi) <= 1e-9 * span);
        if (height >= 2 * (labelHeight + 2))
            QVERIFY2(axis.ticks.size() >= 3, qPrintable(QString::number(axis.ticks.size())));
    }
}

// A fixed axis of +-20000 with a real -99865 (and a 80000) in the span: the
// curve is held at the axis's edge and a red strip outside that edge marks
// every column that left it, in the window and in what is exported.
void tst_TrendPlot::valuesOffTheFixedAxisAreMarked()
{
    TrendBuffer buffer;
    for (int i = 0; i <= 6000; ++i) {
        const std::int64_t t = std::int64_t(i - 6000) * 10;
        MeasurementSnapshot s;
        s.Speed = t >= -40000 && t < -20000 ? -99865.0f : t >= -55000 && t < -50000 ? 80000.0f : 1000.0f;
        buffer.append(t, s);
    }
    TrendPlot plot;
    plot.resize(800, 400);
    plot.setBuffer(&buffer);
    plot.setPrimary(TrendValue::Speed);
    plot.setShowOthers(false);
    plot.setSpan(-60000, 0);
    plot.setFixedRange(TrendRange{-20000, 20000});
    QVERIFY(plot.offScale());
    const QImage image = plot.grab().toImage();
    const TrendPlot::PanelAxis axis = plot.panelAxis(TrendValue::Speed);
    const QColor red = TrendPlot::offScaleColour();
    const QColor curve = TrendPlot::colourOf(TrendValue::Speed);
    const auto stripBelow = [&](int x) { return isColour(image.pixel(x, axis.bottom + 2), red); };
    const auto stripAbove = [&](int x) { return isColour(image.pixel(x, axis.top - 2), red); };

    const int low = plot.xAtTime(-30000), high = plot.xAtTime(-52000), inside = plot.xAtTime(-10000);
    QVERIFY(stripBelow(low) && !stripAbove(low));
    QVERIFY(isColour(image.pixel(low, axis.bottom), curve)); // held at the edge
    QVERIFY(stripAbove(high) && !stripBelow(high));
    QVERIFY(!stripAbove(inside) && !stripBelow(inside));

    // An axis wide enough: nothing off scale, no strip.
    plot.setFixedRange(TrendRange{-200000, 200000});
    QVERIFY(!plot.offScale());
    const QImage wide = plot.grab().toImage();
    const TrendPlot::PanelAxis wideAxis = plot.panelAxis(TrendValue::Speed);
    QVERIFY(!isColour(wide.pixel(low, wideAxis.bottom + 2), red));
    plot.setFixedRange(std::nullopt);
    QVERIFY(!plot.offScale());
}

// Ten minutes of PK1 switching every half second and PK2 on throughout:
// every column of PK1 switched, drawn in stripes (never the solid colour that
// means on); PK2 solid.
void tst_TrendPlot::switchingRelayIsNotDrawnAsOn()
{
    TrendBuffer buffer(70000);
    for (int i = 0; i <= 60000; ++i) {
        MeasurementSnapshot s;
        s.IoState = MeasurementSnapshot::Pk2Bit | ((i / 50) % 2 ? MeasurementSnapshot::Pk1Bit : 0);
        buffer.append(std::int64_t(i - 60000) * 10, s);
    }
    TrendPlot plot;
    plot.resize(800, 400);
    plot.setBuffer(&buffer);
    plot.setSpan(-600000, 0);
    const QImage image = plot.grab().toImage();
    const QRect bands = plot.bandsArea();
    const QColor on = fromBgr(ColourYellowGreen);
    const int rows[2] = {bands.top() + plot.bandRowHeight() / 2, bands.top() + plot.bandRowHeight() * 3 / 2};
    int pk1On = 0, pk1Marked = 0, pk2On = 0, width = 0;
    for (int x = bands.left() + 10; x < bands.right() - 10; ++x, ++width) {
        for (int y = rows[0] - 2; y <= rows[0] + 2; ++y) {
            pk1On += isColour(image.pixel(x, y), on);
            pk1Marked += !isColour(image.pixel(x, y), QColor(245, 245, 245));
        }
        pk2On += isColour(image.pixel(x, rows[1]), on);
    }
    QCOMPARE(pk1On, 0);
    QVERIFY2(pk1Marked > width / 2, qPrintable(QString::number(pk1Marked))); // stripes throughout
    QCOMPARE(pk2On, width);
}

// A change of the speed's unit, the divider or the offset is marked where it
// happened; the first settings are no change, nor is the same again.
void tst_TrendPlot::settingsChangesAreMarked()
{
    std::int64_t now = -90000;
    TrendHistory history;
    history.setClock([&now] { return now; });
    for (int i = 0; i <= 6000; ++i) {
        MeasurementSnapshot s;
        s.Speed = i < 3000 ? 10.0f : 600.0f;
        history.buffer().append(std::int64_t(i - 6000) * 10, s);
    }
    history.noteSettings({0, QStringLiteral("1"), QStringLiteral("0")});
    QVERIFY(history.marks().empty());
    now = -30000;
    history.noteSettings({1, QStringLiteral("1"), QStringLiteral("0")});
    history.noteSettings({1, QStringLiteral("1"), QStringLiteral("0")});
    now = -10000;
    history.noteSettings({1, QStringLiteral("2"), QStringLiteral("5")});
    QCOMPARE(history.marks().size(), std::size_t(2));
    QCOMPARE(history.marks()[0].time, std::int64_t(-30000));
    QCOMPARE(history.marks()[0].changes, unsigned(TrendSettingsMark::SpeedUnit));
    QCOMPARE(history.marks()[1].changes, unsigned(TrendSettingsMark::Divider | TrendSettingsMark::Offset));

    TrendPlot plot;
    plot.resize(800, 400);
    plot.setBuffer(&history.buffer());
    plot.setSettingsMarks(&history.marks());
    plot.setSpan(-60000, 0);
    const QImage image = plot.grab().toImage();
    const QColor mark = TrendPlot::settingsMarkColour();
    for (std::int64_t t : {std::int64_t(-30000), std::int64_t(-10000)}) {
        int n = 0;
        const int x = plot.xAtTime(t);
        for (int y = plot.plotArea().top(); y <= plot.plotArea().bottom(); ++y)
            n += isColour(image.pixel(x, y), mark);
        QVERIFY2(n > plot.plotArea().height() / 4, qPrintable(QString::number(n)));
    }
    int elsewhere = 0;
    for (int y = plot.plotArea().top(); y <= plot.plotArea().bottom(); ++y)
        elsewhere += isColour(image.pixel(plot.xAtTime(-45000), y), mark);
    QCOMPARE(elsewhere, 0);
}

void tst_TrendPlot::fittedAxesOfCountsStartAtZero_data()
{
    // clang-format off
    QTest::addColumn<double>("position"); // each value rises from 0 to this
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("cycles");
    QTest::addColumn<double>("pulses");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("pixelSize"); // 0: the default font
    const struct { const char *name; double position, speed, cycles, pulses; int decimals; } series[] = {
        {"pulses to 7700", 250.0, 12.5, 3.0, 7700.0, 0},
        {"slow start", 3.0, 0.4, 1.0, 9.0, 1},
        {"all at rest", 0.0, 0.0, 0.0, 0.0, 0},
        {"large counts", 99999.0, 1234.567, 20000.0, 999999.0, 3},
        {"tenths", 1.9, 0.7, 2.0, 17.0, 1},
    };
    for (const auto &s : series)
        for (int px : {0, 16, 22})
            QTest::addRow("%s, %s", s.name, px ? qPrintable(QStringLiteral("%1 px").arg(px)) : "default font")
                << s.position << s.speed << s.cycles << s.pulses << s.decimals << px;
    // clang-format on
}

// Values that never go below zero are drawn on axes that start at zero,
// not on a margin rounded out to a negative step; and every panel, the
// smallest at the plot's least size included, keeps three labelled ticks at
// the default and at a large font.
void tst_TrendPlot::fittedAxesOfCountsStartAtZero()
{
    QFETCH(double, position);
    QFETCH(double, speed);
    QFETCH(double, cycles);
    QFETCH(double, pulses);
    QFETCH(int, decimals);
    QFETCH(int, pixelSize);
    TrendBuffer buffer;
    for (int i = 0; i <= 6000; ++i) {
        const double f = i / 6000.0;
        MeasurementSnapshot s;
        s.Position = float(position * f);
        s.Speed = float(speed * f);
        s.Cycles = float(std::floor(cycles * f));
        s.PulseCount = float(std::floor(pulses * f));
        buffer.append(std::int64_t(i - 6000) * 10, s);
    }
    TrendPlot plot;
    if (pixelSize) {
        QFont font = plot.font();
        font.setPixelSize(pixelSize);
        plot.setFont(font);
    }
    plot.setNumberFormat(QLatin1Char('.'), decimals);
    plot.resize(plot.minimumSize());
    plot.setBuffer(&buffer);
    plot.setSpan(-60000, 0);
    QCOMPARE(plot.panelAreas().size(), std::size_t(TrendValueCount));
    const int labelHeight = QFontMetrics(plot.font()).height();
    for (const auto &[value, area] : plot.panelAreas()) {
        const TrendPlot::PanelAxis axis = plot.panelAxis(value);
        const QString what = QStringLiteral("value %1, panel %2 px, axis %3..%4, step %5, %6 ticks")
                                 .arg(int(value))
                                 .arg(area.height())
                                 .arg(axis.axis.range.lo)
                                 .arg(axis.axis.range.hi)
                                 .arg(axis.axis.step)
                                 .arg(axis.axis.ticks.size());
        QVERIFY2(axis.axis.range.lo >= 0.0, qPrintable(what));
        QVERIFY2(axis.axis.ticks.size() >= 3, qPrintable(what));
        QVERIFY2(axis.axis.ticks.front() >= 0.0, qPrintable(what));
        // Labels apart (a rounding error apart counts as apart) and inside the panel.
        QVERIFY2(axis.axis.step * (axis.bottom - axis.top) / (axis.axis.range.hi - axis.axis.range.lo)
                     >= (labelHeight + 2) * (1.0 - 1e-9),
                 qPrintable(what));
        QVERIFY2(axis.top - labelHeight / 2 >= area.top() && axis.bottom + (labelHeight + 1) / 2 <= area.bottom() + 1,
                 qPrintable(what));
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
    // The panels keep their minimum share; each axis leaves half a label's
    // height inside its panel at both ends, so every label sits on its line
    // and no label reaches into the next panel.
    for (const auto &[value, area] : plot.panelAreas()) {
        QVERIFY2(area.height() >= 1, qPrintable(QString::number(int(value))));
        const TrendPlot::PanelAxis axis = plot.panelAxis(value);
        if (!axis.axis.ticks.empty()) {
            QVERIFY(axis.top - fm.height() / 2 >= area.top());
            QVERIFY(axis.bottom + (fm.height() + 1) / 2 <= area.bottom() + 1);
        }
    }
}

QTEST_MAIN(tst_TrendPlot)
#include "tst_TrendPlot.moc"
