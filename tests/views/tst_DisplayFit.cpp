// The four displays of the measurement page never cut a number: whatever the
// value and the number of decimals, every character of the text lies inside
// the display, and a number that fits keeps the display's own font.
#include "core/NumberFormat.h"
#include "support/MeasurePageBench.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <limits>

using namespace norvik;

namespace {

using PageBench = test::MeasurePageBench;

// The least gap between the digits and either edge of a display.
constexpr int EdgeGap = 3;

// Where the text is painted: right-aligned in the label, its indent from the
// right edge, as wide as its advance in the label's present font; it keeps a
// gap to both edges.
QString cutText(QLabel *display)
{
    const int width = QFontMetrics(display->font()).horizontalAdvance(display->text());
    const int height = QFontMetrics(display->font()).height();
    if (display->indent() < EdgeGap)
        return QStringLiteral("%1: indent %2").arg(display->objectName()).arg(display->indent());
    if (width + display->indent() + EdgeGap > display->contentsRect().width()
        || height > display->contentsRect().height())
        return QStringLiteral("%1 \"%2\" needs %3 x %4, has %5 x %6")
            .arg(display->objectName(), display->text())
            .arg(width)
            .arg(height)
            .arg(display->contentsRect().width())
            .arg(display->contentsRect().height());
    return {};
}

constexpr float Infinity = std::numeric_limits<float>::infinity();

} // namespace

class tst_DisplayFit : public QObject
{
    Q_OBJECT
private slots:
    void everyDigitVisible_data();
    void everyDigitVisible();
    void fittingNumberKeepsTheDesignedFont();
};

void tst_DisplayFit::everyDigitVisible_data()
{
    // clang-format off
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("decimals");
    const QList<std::pair<const char *, float>> values = {
        {"250", 250.0f},           {"100299 (OFFS 99999 + 300)", 100299.0f},
        {"-100299", -100299.0f},
        {"-99999.9", -99999.9f},   {"999999", 999999.0f},
        {"1234567 (scientific)", 1234567.0f}, {"-1e-20", -1e-20f},
        {"0.1 as a float", 0.1f},  {"-INF", -Infinity},
    };
    for (const auto &[name, value] : values)
        for (int dp = 0; dp <= 4; ++dp)
            QTest::addRow("%s, DP %d", name, dp) << value << dp;
    // clang-format on
}

void tst_DisplayFit::everyDigitVisible()
{
    QFETCH(float, value);
    QFETCH(int, decimals);
    PageBench bench;
    // The value in every display at once; the cycle and pulse counters use the
    // long general format, the position and speed the fixed one.
    bench.show(value, value, value, value, decimals);

    const QString fixed = FormatFixed(value, std::uint8_t(decimals), QLatin1Char('.'));
    const QString general = FormatGeneral(value, 15, QLatin1Char('.'));
    const std::pair<const char *, QString> expected[] = {
        {"LED_display", fixed}, {"SpeedDisplay", fixed}, {"CycleDisplay", general}, {"RealCntDisplay", general}};
    for (const auto &[name, text] : expected) {
        QLabel *display = bench.display(name);
        QVERIFY(display);
        QCOMPARE(display->text(), text);
        const QString problem = cutText(display);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

void tst_DisplayFit::fittingNumberKeepsTheDesignedFont()
{
    PageBench bench;
    QLabel *speed = bench.display("SpeedDisplay");
    QLabel *position = bench.display("LED_display");

    bench.show(0, 0, 0, 0, 0);
    QCOMPARE(speed->font().pixelSize(), 40);
    QCOMPARE(position->font().pixelSize(), 93);
    const QFont designedSpeed = speed->font();
    const QFont designedPosition = position->font();

    // Too wide: narrower or smaller than designed.
    bench.show(-100299.0f, 250.0f, 0, 0, 4);
    QVERIFY(speed->font() != designedSpeed);
    QVERIFY2(position->font() != designedPosition, qPrintable(position->text()));

    // Fits again: the designed font, not the last fitted one.
    bench.show(12.0f, 3.0f, 0, 0, 0);
    QCOMPARE(speed->text(), QStringLiteral("3"));
    QCOMPARE(speed->font(), designedSpeed);
    QCOMPARE(position->font(), designedPosition);
}

QTEST_MAIN(tst_DisplayFit)
#include "tst_DisplayFit.moc"
