#include "core/Colours.h"
#include "core/NumberFormat.h"
#include "support/WindowFixture.h"
#include "views/measure/MeasurePage.h"
#include "trend/TrendHistory.h"
#include "trend/TrendTexts.h"
#include "views/trend/TrendPlot.h"
#include "views/trend/TrendWindow.h"
#include "views/widgets/MessageBox.h"

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QWheelEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

using namespace norvik;
using norvik::test::WindowFixture;

Q_DECLARE_METATYPE(TrendValue)

namespace {

// Right-clicks a display of the shown window through the window system's
// event path (press -> context menu event -> the page's menu) and picks the
// menu's entry with the mouse.
QMenu *rightClick(WindowFixture &f, const char *display)
{
    auto *w = f.find<QWidget>(display);
    if (!w)
        return nullptr;
    const QPoint at = w->mapTo(f.window.get(), w->rect().center());
    QTest::mouseClick(f.window->windowHandle(), Qt::RightButton, {}, at);
    QMenu *menu = nullptr;
    (void)QTest::qWaitFor([&] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    });
    return menu;
}

void pick(QMenu *menu, int index)
{
    QAction *action = menu->actions().at(index);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// The window shown and attached, ready for right clicks.
struct Shown : WindowFixture
{
    explicit Shown(Options o = {})
        : WindowFixture(o)
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(waitConnected());
    }
};

// A trend window filled with three minutes at 100 samples per second on a
// clock that stands at 180 s: position i/100 (with one NAN), speed 250, PK1 on
// in the third minute.
TrendWindow *prefilled(WindowFixture &f)
{
    TrendWindow *t = f.window->measurePage().openTrend(TrendValue::Position);
    t->setClock([] { return std::int64_t(180000); });
    for (int i = 0; i <= 18000; ++i) {
        MeasurementSnapshot s;
        s.Position = i == 15000 ? std::numeric_limits<float>::quiet_NaN() : float(i) / 100.0f;
        s.Speed = 250.0f;
        s.Cycles = float(i / 1000);
        s.PulseCount = float(i);
        s.IoState = i >= 12000 ? MeasurementSnapshot::Pk1Bit : 0;
        t->buffer().append(std::int64_t(i) * 10, s);
    }
    t->setSpan(TrendWindow::Span::OneMinute);
    t->refresh();
    return t;
}

QStringList csvLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    QStringList lines = QString::fromLatin1(all).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class tst_TrendWindow : public QObject
{
    Q_OBJECT
private slots:
    void rightClickOpensTheTrend_data();
    void rightClickOpensTheTrend();
    void everyReportReachesTheTrend();
    void exportsHoldWhatIsPlotted();
    void failedExportIsReported();
    void languageSwitchRetitlesTheOpenWindow();
    void cursorPauseAndBands();
    void historyLivesFromTheStart();
    void firstViewHoldsTheData_data();
    void firstViewHoldsTheData();
    void zoomPanSelectAndLive();
    void keyboardOpensAndMovesTheCursor();
    void fixedAxis();
    void fixedAxisLimitsInTheWrongOrder_data();
    void fixedAxisLimitsInTheWrongOrder();
    void spanBoxTellsTheZoomedSpan_data();
    void spanBoxTellsTheZoomedSpan();
    void accessibleWindowAndPlot();
    void cursorLineFollowsTheView_data();
    void cursorLineFollowsTheView();
    void statisticsInTheDisplaysForm();
    void exportTellsAxisSelectionAndSettings();
    void closedByKeysAndButton_data();
    void closedByKeysAndButton();
    void trendKeyFromAnywhereInTheWindow_data();
    void trendKeyFromAnywhereInTheWindow();
    void listsFitAfterALanguageSwitch();
};

void tst_TrendWindow::rightClickOpensTheTrend_data()
{
    // clang-format off
    QTest::addColumn<QString>("display");
    QTest::addColumn<TrendValue>("value");
    QTest::addColumn<QString>("title");
    QTest::newRow("position") << "LED_display" << TrendValue::Position << QString::fromUtf8("Wykres - Pozycja");
    QTest::newRow("speed") << "SpeedDisplay" << TrendValue::Speed << QString::fromUtf8("Wykres - Prędkość");
    QTest::newRow("cycles") << "CycleDisplay" << TrendValue::Cycles << QString::fromUtf8("Wykres - Licznik cykli");
    QTest::newRow("pulses") << "RealCntDisplay" << TrendValue::PulseCount
                            << QString::fromUtf8("Wykres - Licznik impulsów");
    // clang-format on
}

void tst_TrendWindow::rightClickOpensTheTrend()
{
    QFETCH(QString, display);
    QFETCH(TrendValue, value);
    QFETCH(QString, title);

    Shown f;
    QVERIFY(!f.window->measurePage().trendWindow());
    QMenu *menu = rightClick(f, display.toLatin1().constData());
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().front()->text(), QStringLiteral("Wykres"));
    pick(menu, 0);

    TrendWindow *trend = nullptr;
    QTRY_VERIFY((trend = f.window->measurePage().trendWindow()) && trend->isVisible());
    QVERIFY(trend->isWindow());
    QCOMPARE(trend->primary(), value);
    QCOMPARE(trend->windowTitle(), title);
    // Resizable, unlike the main window.
    QVERIFY(trend->minimumSize() != trend->maximumSize());
    trend->resize(1100, 700);
    QTRY_COMPARE(trend->size(), QSize(1100, 700));

    // A second right click raises the same window on the other value.
    const char *other = display == QLatin1String("SpeedDisplay") ? "CycleDisplay" : "SpeedDisplay";
    menu = rightClick(f, other);
    QVERIFY(menu);
    pick(menu, 0);
    QTRY_VERIFY(trend->primary() != value);
    QCOMPARE(f.window->measurePage().trendWindow(), trend);

    // Closing drops the window; the feed goes on without it.
    trend->close();
    QTRY_VERIFY(!f.window->measurePage().trendWindow());
    f.window->measurePage().RecordingTick();
}

void tst_TrendWindow::everyReportReachesTheTrend()
{
    Shown f;
    TrendWindow *trend = f.window->measurePage().openTrend(TrendValue::Speed);
    // Far more reports than display ticks in the time they take: each one
    // must land in the trend, in order.
    constexpr int Reports = 300;
    for (int i = 0; i < Reports; ++i) {
        MeasurementSnapshot s;
        s.Speed = float(i);
        s.IoState = std::uint8_t(i % 4);
        f.counter->injectMeasurement(s);
    }
    QTRY_COMPARE(trend->buffer().size(), std::size_t(Reports));
    for (int i = 0; i < Reports; ++i) {
        QCOMPARE(trend->buffer().valueAt(TrendValue::Speed, std::uint64_t(i)), float(i));
        QCOMPARE(trend->buffer().ioAt(std::uint64_t(i)), std::uint8_t(i % 4));
    }
    for (std::uint64_t i = 1; i < Reports; ++i)
        QVERIFY(trend->buffer().timeAt(i) >= trend->buffer().timeAt(i - 1));
}

void tst_TrendWindow::exportsHoldWhatIsPlotted()
{
    WindowFixture::Options o;
    o.decimalSeparator = QLatin1Char(',');
    Shown f(o);
    f.window->state().DecimalPlaces = 2;
    TrendWindow *trend = prefilled(f);
    trend->show();
    QVERIFY(QTest::qWaitForWindowExposed(trend));

    // CSV through the button: the last minute only (120 s .. 180 s, widened
    // to whole pixel columns), with the recording file's separators and
    // formats.
    const std::int64_t t0 = trend->plot()->spanStart(), t1 = trend->plot()->spanEnd();
    QVERIFY(t0 <= 120000 && t0 > 118000 && t1 >= 180000 && t1 < 182000);
    const int firstSample = int(t0 + 9) / 10, lastSample = std::min(18000, int(t1) / 10);
    const QString csv = f.dir.filePath(QStringLiteral("trend.csv"));
    FileDialog::setNextFileName(csv);
    QSignalSpy exported(trend, &TrendWindow::csvExported);
    QTest::mouseClick(trend->findChild<QPushButton *>(QStringLiteral("TrendExportCsv")), Qt::LeftButton);
    QTRY_COMPARE(exported.size(), 1);
    QCOMPARE(exported.front().at(1).toBool(), true);
    const QStringList lines = csvLines(csv);
    QCOMPARE(lines.size(), 1 + lastSample - firstSample + 1);
    QCOMPARE(lines.front(), QStringLiteral("Data;Czas;Nr;PK1;PK2;Pozycja;Predkosc;Licznik cykli;Licznik impulsow;"));
    const QStringList first = lines.at(1).split(QLatin1Char(';'));
    QCOMPARE(first.size(), 10);
    QCOMPARE(first.at(2), QString::number(firstSample));
    QCOMPARE(lines.at(1 + 12000 - firstSample).split(QLatin1Char(';')).mid(2),
             (QStringList{"12000", "HI", "LO", "120,00", "250,00", "12", "12000", ""}));
    QCOMPARE(lines.at(1 + 11999 - firstSample).split(QLatin1Char(';')).mid(2, 4),
             (QStringList{"11999", "LO", "LO", "119,99"}));
    QCOMPARE(lines.at(1 + 15000 - firstSample).split(QLatin1Char(';')).at(5), QStringLiteral("NAN"));
    QCOMPARE(lines.back().split(QLatin1Char(';')).mid(2),
             (QStringList{"18000", "HI", "LO", "180,00", "250,00", "18", "18000", ""}));
    // Clock times advance by the samples' 10 ms.
    const auto clock = [](const QString &line) {
        const QStringList t = line.split(QLatin1Char(';')).at(1).split(QLatin1Char(':'));
        return ((t[0].toLongLong() * 60 + t[1].toLongLong()) * 60 + t[2].toLongLong()) * 1000 + t[3].toLongLong();
    };
    const qint64 gap = clock(lines.back()) - clock(lines.at(1));
    const qint64 want = (lastSample - firstSample) * 10;
    QVERIFY2(gap == want || gap == want - 86400000, qPrintable(QString::number(gap)));

    // PNG through the button: a caption (title, date and time range, span)
    // above the picture of the plot as it is drawn.
    const QString png = f.dir.filePath(QStringLiteral("trend.png"));
    FileDialog::setNextFileName(png);
    QTest::mouseClick(trend->findChild<QPushButton *>(QStringLiteral("TrendExportPng")), Qt::LeftButton);
    QImage saved(png);
    QVERIFY(!saved.isNull());
    const QImage drawn = trend->plot()->grab().toImage().convertToFormat(saved.format());
    QCOMPARE(saved.width(), drawn.width());
    QVERIFY(saved.height() > drawn.height() + 30);
    const int header = saved.height() - drawn.height();
    QVERIFY(saved.copy(0, header, drawn.width(), drawn.height()) == drawn);
    int inked = 0;
    for (int y = 0; y < header; ++y)
        for (int x = 0; x < saved.width(); ++x)
            inked += (saved.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    QVERIFY2(inked > 200, "no caption");
    const QStringList caption = trend->exportCaption();
    QVERIFY(caption.size() >= 6);
    QCOMPARE(caption.at(0), QStringLiteral("Wykres - Pozycja"));
    const QString wallStart =
        QDateTime::fromMSecsSinceEpoch(trend->wallAtZero() + t0).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(caption.at(1).startsWith(wallStart), qPrintable(caption.at(1) + " / " + wallStart));
    QCOMPARE(caption.at(2), QStringLiteral("Zakres: 1 min"));
    QCOMPARE(caption.at(3), QString::fromUtf8("Oś Y dopasowana do pomiarów"));
    QVERIFY2(caption.at(4).startsWith(QStringLiteral("DP 2, OFFS ")), qPrintable(caption.at(4)));
    QVERIFY2(
        QRegularExpression(QString::fromUtf8("^Widoczne - Pozycja: min \\d+,\\d\\d, maks 180,00, średnia \\d+,\\d\\d$"))
            .match(caption.at(5))
            .hasMatch(),
        qPrintable(caption.at(5)));
    int curve = 0;
    const QRgb colour = TrendPlot::colourOf(TrendValue::Position).rgb();
    for (int y = 0; y < saved.height(); ++y)
        for (int x = 0; x < saved.width(); ++x)
            curve += (saved.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    QVERIFY2(curve > saved.width() / 2, "the curve is not in the picture");

    // Cancelled dialog: nothing written.
    QFile::remove(csv);
    FileDialog::setNextFileName(QString());
    QTest::mouseClick(trend->findChild<QPushButton *>(QStringLiteral("TrendExportCsv")), Qt::LeftButton);
    QTest::qWait(50);
    QVERIFY(!QFile::exists(csv));

    // The window closed while its export runs: the file is still written whole.
    trend->setSpan(TrendWindow::Span::All);
    trend->startCsvExport(csv);
    trend->close();
    QTRY_VERIFY(!f.window->measurePage().trendWindow());
    QTRY_COMPARE(csvLines(csv).size(), 1 + 18001);
}

void tst_TrendWindow::failedExportIsReported()
{
    Shown f;
    TrendWindow *trend = prefilled(f);
    MessageBox::clearShown();
    const QString path = f.dir.filePath(QStringLiteral("no/such/folder/trend.csv"));
    FileDialog::setNextFileName(path);
    QTest::mouseClick(trend->findChild<QPushButton *>(QStringLiteral("TrendExportCsv")), Qt::LeftButton);
    QTRY_COMPARE(MessageBox::shown().size(), 1);
    QVERIFY2(MessageBox::shown().front().text.contains(path), qPrintable(MessageBox::shown().front().text));
    QCOMPARE(MessageBox::shown().front().icon, QMessageBox::Critical);
}

void tst_TrendWindow::languageSwitchRetitlesTheOpenWindow()
{
    Shown f;
    QMenu *menu = rightClick(f, "SpeedDisplay");
    QVERIFY(menu);
    pick(menu, 0);
    TrendWindow *trend = nullptr;
    QTRY_VERIFY((trend = f.window->measurePage().trendWindow()));
    QCOMPARE(trend->windowTitle(), QString::fromUtf8("Wykres - Prędkość"));

    // The language selector, with the keyboard.
    auto *selector = f.find<QComboBox>("siLangCombo1");
    selector->setFocus();
    QTest::keyClick(selector, Qt::Key_Down);
    QCOMPARE(selector->currentIndex(), 1);

    QCOMPARE(trend->windowTitle(), QStringLiteral("Trend - Speed"));
    QCOMPARE(trend->findChild<QPushButton *>(QStringLiteral("TrendPauseButton"))->text(), QStringLiteral("Pause"));
    QCOMPARE(trend->findChild<QCheckBox *>(QStringLiteral("TrendOthersCheck"))->text(), QStringLiteral("Other values"));
    QCOMPARE(trend->findChild<QComboBox *>(QStringLiteral("TrendSpanCombo"))->itemText(3), QStringLiteral("All"));
    QCOMPARE(trend->findChild<QComboBox *>(QStringLiteral("TrendValueCombo"))->itemText(3),
             QStringLiteral("Pulse counter"));
    // The menu speaks the new language too.
    menu = rightClick(f, "LED_display");
    QVERIFY(menu);
    QCOMPARE(menu->actions().front()->text(), QStringLiteral("Trend"));
    menu->close();

    QTest::keyClick(selector, Qt::Key_Up);
    QCOMPARE(trend->windowTitle(), QString::fromUtf8("Wykres - Prędkość"));
}

void tst_TrendWindow::cursorPauseAndBands()
{
    Shown f;
    TrendWindow *trend = prefilled(f);
    trend->show();
    QVERIFY(QTest::qWaitForWindowExposed(trend));
    TrendPlot *plot = trend->plot();
    const QRect area = plot->plotArea();

    // The cursor reads the sample at the pointer: the last minute spans the
    // plot, so its middle is 150 s, where position is NAN.
    const int middle = area.left() + area.width() / 2;
    const QPoint at(middle, area.center().y());
    QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    auto *label = trend->findChild<QLabel *>(QStringLiteral("TrendCursorLabel"));
    QTRY_VERIFY(label->text().contains(QStringLiteral("Pozycja: ")));
    const std::int64_t t = plot->timeAtX(middle);
    // (the drawn span is the minute widened to whole columns)
    const std::int64_t column = (plot->spanEnd() - plot->spanStart()) / area.width();
    QVERIFY(std::abs(t - (plot->spanStart() + plot->spanEnd()) / 2) <= column);
    QVERIFY(t > 149000 && t < 151000);
    const std::uint64_t i = trend->buffer().atOrBefore(t);
    const QString position = QStringLiteral("Pozycja: ")
        + FormatFixed(trend->buffer().valueAt(TrendValue::Position, i), 0, QLatin1Char('.'));
    QVERIFY2(label->text().contains(position), qPrintable(label->text() + " / " + position));
    QVERIFY(label->text().contains(QStringLiteral("PK1 ON")));
    // The pointer leaves: no cursor line, no reading.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(plot, &leave);
    QVERIFY(label->text().isEmpty());

    // Paused, the span stays where it was while time runs on; resumed, it follows.
    std::int64_t now = 180000;
    trend->setClock([&now] { return now; });
    QTest::mouseClick(trend->findChild<QPushButton *>(QStringLiteral("TrendPauseButton")), Qt::LeftButton);
    QVERIFY(trend->paused());
    QCOMPARE(trend->findChild<QPushButton *>(QStringLiteral("TrendPauseButton"))->text(), QString::fromUtf8("Wznów"));
    const std::int64_t pausedEnd = plot->spanEnd();
    now = 200000;
    trend->refresh();
    QCOMPARE(plot->spanEnd(), pausedEnd);
    QTest::mouseClick(trend->findChild<QPushButton *>(QStringLiteral("TrendPauseButton")), Qt::LeftButton);
    trend->refresh();
    QVERIFY(plot->spanEnd() >= 200000 && plot->spanEnd() < 201000);
    now = 180000;
    trend->refresh();

    // PK1 went on at 120 s and stays on; PK2 never does. The PK1 band is
    // lit in full colour exactly from the switch on, the PK2 band nowhere,
    // over a minute and over ten.
    const QRgb lit = fromBgr(ColourYellowGreen).rgb() & 0xFFFFFF;
    const int y1 = area.bottom() + 12, y2 = y1 + 11;
    for (TrendWindow::Span span : {TrendWindow::Span::OneMinute, TrendWindow::Span::TenMinutes}) {
        trend->setSpan(span);
        const QImage image = plot->grab().toImage();
        const std::int64_t column = (plot->spanEnd() - plot->spanStart()) / area.width();
        int litColumns = 0;
        for (int x = area.left(); x <= area.right(); ++x) {
            const std::int64_t t = plot->timeAtX(x);
            QVERIFY((image.pixel(x, y2) & 0xFFFFFF) != lit);
            if (t >= 120000 && t + column <= 180000) {
                QCOMPARE(image.pixel(x, y1) & 0xFFFFFF, lit);
                ++litColumns;
            } else if (t + column <= 120000 || t > 180000) {
                QVERIFY2((image.pixel(x, y1) & 0xFFFFFF) != lit, qPrintable(QString::number(t)));
            }
        }
        QVERIFY(litColumns > 10);
    }
}

namespace {

void wheel(QWidget *w, QPoint at, QPoint angle, Qt::KeyboardModifiers modifiers = {})
{
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

void drag(QWidget *w, Qt::MouseButton button, QPoint from, QPoint to)
{
    QTest::mousePress(w, button, {}, from);
    QTest::mouseMove(w, (from + to) / 2);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, button, {}, to);
}

} // namespace

// Reports that came before the window opened are in it, and closing it keeps
// them for the next time.
void tst_TrendWindow::historyLivesFromTheStart()
{
    Shown f;
    for (int i = 0; i < 40; ++i) {
        MeasurementSnapshot s;
        s.Speed = float(1000 + i);
        f.counter->injectMeasurement(s);
    }
    TrendHistory &history = f.window->measurePage().trendHistory();
    QTRY_COMPARE(history.buffer().size(), std::size_t(40));
    TrendWindow *trend = f.window->measurePage().openTrend(TrendValue::Speed);
    QCOMPARE(trend->buffer().size(), std::size_t(40));
    QCOMPARE(trend->buffer().valueAt(TrendValue::Speed, 0), 1000.0f);
    const auto [first, end] = trend->shownSamples();
    QCOMPARE(end - first, std::uint64_t(40));

    trend->close();
    QTRY_VERIFY(!f.window->measurePage().trendWindow());
    MeasurementSnapshot more;
    more.Speed = 2000.0f;
    f.counter->injectMeasurement(more);
    QTRY_COMPARE(history.buffer().size(), std::size_t(41));
    trend = f.window->measurePage().openTrend(TrendValue::Speed);
    QCOMPARE(trend->buffer().size(), std::size_t(41));
    QCOMPARE(trend->buffer().valueAt(TrendValue::Speed, 40), 2000.0f);
}

void tst_TrendWindow::firstViewHoldsTheData_data()
{
    // clang-format off
    QTest::addColumn<int>("ageSeconds");
    QTest::addColumn<int>("span");
    QTest::newRow("none") << 0 << int(TrendWindow::Span::OneMinute);
    QTest::newRow("30 s") << 30 << int(TrendWindow::Span::OneMinute);
    QTest::newRow("5 min") << 300 << int(TrendWindow::Span::TenMinutes);
    QTest::newRow("50 min") << 3000 << int(TrendWindow::Span::OneHour);
    QTest::newRow("2 h") << 7200 << int(TrendWindow::Span::All);
    // clang-format on
}

// The first view reaches back to the oldest report kept.
void tst_TrendWindow::firstViewHoldsTheData()
{
    QFETCH(int, ageSeconds);
    QFETCH(int, span);
    WindowFixture f;
    TrendHistory &history = f.window->measurePage().trendHistory();
    constexpr std::int64_t now = 10'000'000;
    history.setClock([] { return now; });
    if (ageSeconds > 0)
        for (std::int64_t t = now - ageSeconds * 1000LL; t <= now; t += 1000)
            history.buffer().append(t, MeasurementSnapshot{});
    TrendWindow *trend = f.window->measurePage().openTrend(TrendValue::Position);
    QCOMPARE(int(trend->span()), span);
    QVERIFY(trend->plot()->spanEnd() >= now);
    if (ageSeconds > 0)
        QVERIFY(trend->plot()->spanStart() <= now - ageSeconds * 1000LL);
}

// Mouse on the plot: the wheel zooms around the pointer, Shift+wheel and a
// middle drag pan, a drag selects a range whose statistics are shown, and
// "Live" brings back the newest minute.
void tst_TrendWindow::zoomPanSelectAndLive()
{
    Shown f;
    f.window->state().DecimalPlaces = 2;
    TrendWindow *trend = prefilled(f);
    trend->show();
    QVERIFY(QTest::qWaitForWindowExposed(trend));
    TrendPlot *plot = trend->plot();
    const QRect area = plot->plotArea();
    auto *live = trend->findChild<QPushButton *>(QStringLiteral("TrendLiveButton"));
    auto *stats = trend->findChild<QLabel *>(QStringLiteral("TrendStatsLabel"));
    QVERIFY(!trend->paused());
    QVERIFY(!live->isEnabled());
    // The shown span's statistics (position = time / 1000 s; one NAN skipped).
    QVERIFY2(stats->text().startsWith(QString::fromUtf8("Widoczne - Pozycja: min 1")), qPrintable(stats->text()));
    QVERIFY(stats->text().contains(QStringLiteral("maks 180.00")));

    // Wheel up at a quarter of the width: in by a fifth, that time stays put.
    const int x = area.left() + area.width() / 4;
    const std::int64_t anchor = plot->timeAtX(x);
    const std::int64_t column = (plot->spanEnd() - plot->spanStart()) / area.width();
    wheel(plot, QPoint(x, area.center().y()), QPoint(0, 120));
    QVERIFY(trend->paused());
    QVERIFY(live->isEnabled());
    QVERIFY(std::abs(trend->shownLength() - 48000) <= 2 * column);
    QVERIFY2(std::abs(plot->timeAtX(x) - anchor) <= 2 * column, qPrintable(QString::number(plot->timeAtX(x) - anchor)));

    // Paused, time runs on but the view stays.
    std::int64_t now = 180000;
    trend->setClock([&now] { return now; });
    const std::int64_t end = plot->spanEnd();
    now = 190000;
    trend->refresh();
    QCOMPARE(plot->spanEnd(), end);

    // Shift+wheel up: a tenth of the span earlier.
    wheel(plot, QPoint(x, area.center().y()), QPoint(0, 120), Qt::ShiftModifier);
    QVERIFY(std::abs(plot->spanEnd() - (end - 4800)) <= 2 * column);
    // A middle drag to the right by 100 px: the view goes back by 100 columns.
    const std::int64_t before = plot->spanEnd();
    const std::int64_t perPixel = (plot->spanEnd() - plot->spanStart()) / area.width();
    drag(plot, Qt::MiddleButton, QPoint(x, area.center().y()), QPoint(x + 100, area.center().y()));
    QVERIFY2(std::abs(before - plot->spanEnd() - 100 * perPixel) <= 2 * perPixel,
             qPrintable(QString::number(before - plot->spanEnd())));

    // A drag selects a range: its statistics below the shown span's.
    const int a = area.left() + 100, b = area.left() + 300;
    drag(plot, Qt::LeftButton, QPoint(a, area.center().y()), QPoint(b, area.center().y()));
    const auto selection = plot->selection();
    QVERIFY(selection);
    QVERIFY(std::abs(selection->first - plot->timeAtX(a)) <= perPixel);
    QVERIFY(std::abs(selection->second - plot->timeAtX(b)) <= perPixel);
    QVERIFY(selection->second < 150000); // left of the NAN
    // Position i / 100 at time i * 10 ms: min, max and mean of the samples inside.
    const std::int64_t i0 = (selection->first + 9) / 10, i1 = (selection->second + 9) / 10 - 1;
    const QString want =
        QString::fromUtf8("Zaznaczone - Pozycja: min %1, maks %2, średnia %3")
            .arg(FormatFixed(i0 / 100.0, 2, QLatin1Char('.')), FormatFixed(i1 / 100.0, 2, QLatin1Char('.')),
                 FormatFixed((i0 + i1) / 200.0, 2, QLatin1Char('.')));
    QVERIFY2(stats->text().contains(want), qPrintable(stats->text() + " / " + want));

    // Zoom to it: the view is the selection.
    auto *zoom = trend->findChild<QPushButton *>(QStringLiteral("TrendZoomButton"));
    QVERIFY(zoom->isEnabled());
    QTest::mouseClick(zoom, Qt::LeftButton);
    QVERIFY(std::abs(trend->shownLength() - (selection->second - selection->first)) <= 1);
    QVERIFY(std::abs(plot->spanStart() - selection->first) <= 2 * perPixel);
    QVERIFY(!plot->selection());
    QVERIFY(!zoom->isEnabled());

    // Live: the newest minute again, following time.
    QTest::mouseClick(live, Qt::LeftButton);
    QVERIFY(!trend->paused());
    QCOMPARE(trend->shownLength(), std::int64_t(60000));
    QVERIFY(plot->spanEnd() >= now && plot->spanEnd() < now + 1000);
}

// The keyboard alone: a display takes focus, the menu key or Shift+F10
// opens its menu (which shows the shortcut), Ctrl+T opens the trend, and
// there the arrow keys move the cursor, which marks each curve.
void tst_TrendWindow::keyboardOpensAndMovesTheCursor()
{
    Shown f;
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    auto *display = f.find<QWidget>("SpeedDisplay");
    display->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(display->hasFocus());

    for (const auto &[key, modifiers] : {std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)},
                                         std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()}}) {
        QTest::keyClick(display, key, modifiers);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) && menu->isVisible());
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().front()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
        menu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }
    QVERIFY(!f.window->measurePage().trendWindow());

    QTest::keyClick(display, Qt::Key_T, Qt::ControlModifier);
    TrendWindow *trend = nullptr;
    QTRY_VERIFY((trend = f.window->measurePage().trendWindow()) && trend->isVisible());
    QCOMPARE(trend->primary(), TrendValue::Speed);
    QVERIFY(QTest::qWaitForWindowActive(trend));
    QTRY_VERIFY(trend->plot()->hasFocus());

    // A ramp to put the cursor on.
    trend->setClock([] { return std::int64_t(60000); });
    for (int i = 0; i <= 6000; ++i) {
        MeasurementSnapshot s;
        s.Speed = float(i);
        trend->buffer().append(std::int64_t(i) * 10, s);
    }
    trend->setSpan(TrendWindow::Span::OneMinute);
    trend->refresh();
    TrendPlot *plot = trend->plot();
    const QRect area = plot->plotArea();
    const int x = area.left() + area.width() / 2;
    QImage before = plot->grab().toImage();
    const QRgb curve = TrendPlot::colourOf(TrendValue::Speed).rgb() & 0xFFFFFF;

    auto *label = trend->findChild<QLabel *>(QStringLiteral("TrendCursorLabel"));
    QTest::keyClick(plot, Qt::Key_Left);
    QCOMPARE(plot->cursorX(), area.right());
    QTest::keyClick(plot, Qt::Key_Home);
    QCOMPARE(plot->cursorX(), area.left());
    QTest::keyClick(plot, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(plot->cursorX(), area.left() + 10);
    while (plot->cursorX() < x)
        QTest::keyClick(plot, Qt::Key_Right);
    QCOMPARE(plot->cursorX(), x);
    QVERIFY(label->text().startsWith(QStringLiteral("Czas ")));
    const std::uint64_t i = trend->buffer().atOrBefore(plot->timeAtX(x));
    QVERIFY2(label->text().contains(QString::fromUtf8("Prędkość: ") + FormatFixed(float(i), 0, QLatin1Char('.'))),
             qPrintable(label->text()));

    // The mark: a ring with a white middle where the curve crosses the cursor.
    int top = -1, bottom = -1;
    const QRect panel = plot->panelAreas().front().second;
    for (int y = panel.top() + 1; y < panel.bottom(); ++y)
        if ((before.pixel(x, y) & 0xFFFFFF) == curve) {
            top = top < 0 ? y : top;
            bottom = y;
        }
    QVERIFY(top >= 0);
    const QImage after = plot->grab().toImage();
    const int middle = (top + bottom) / 2;
    QCOMPARE(after.pixel(x, middle) & 0xFFFFFF, QRgb(0xFFFFFF));
    int ring = 0;
    for (int dx = -5; dx <= 5; ++dx)
        for (int dy = -5; dy <= 5; ++dy)
            ring += (after.pixel(x + dx, middle + dy) & 0xFFFFFF) != (before.pixel(x + dx, middle + dy) & 0xFFFFFF);
    QVERIFY(ring > 12);
}

// The chosen value's axis fixed by hand and back to automatic.
void tst_TrendWindow::fixedAxis()
{
    Shown f;
    TrendWindow *trend = prefilled(f);
    trend->show();
    QVERIFY(QTest::qWaitForWindowExposed(trend));
    auto *check = trend->findChild<QCheckBox *>(QStringLiteral("TrendFixedAxisCheck"));
    auto *from = trend->findChild<QDoubleSpinBox *>(QStringLiteral("TrendAxisFrom"));
    auto *to = trend->findChild<QDoubleSpinBox *>(QStringLiteral("TrendAxisTo"));
    QVERIFY(!from->isEnabled());
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
    QVERIFY(check->isChecked());
    QVERIFY(from->isEnabled() && to->isEnabled());
    // Filled with the axis as it was: the last minute's 120 .. 180 and a
    // margin, to whole steps.
    QVERIFY2(from->value() < 120.0 && from->value() >= 100.0, qPrintable(QString::number(from->value())));
    QVERIFY2(to->value() > 180.0 && to->value() <= 200.0, qPrintable(QString::number(to->value())));

    to->setValue(1000.0);
    from->setValue(0.0);
    QVERIFY(trend->plot()->fixedRange());
    QCOMPARE(trend->plot()->fixedRange()->hi, 1000.0);
    // 120 .. 180 of 0 .. 1000: the curve keeps to the lowest fifth.
    const QRect panel = trend->plot()->panelAreas().front().second;
    const QRgb colour = TrendPlot::colourOf(TrendValue::Position).rgb() & 0xFFFFFF;
    QImage image = trend->plot()->grab().toImage();
    int high = 0, low = 0;
    for (int y = panel.top() + 20; y <= panel.bottom(); ++y)
        for (int x = panel.left() + panel.width() / 3; x <= panel.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == colour)
                ++(y < panel.bottom() - panel.height() / 4 ? high : low);
    QCOMPARE(high, 0);
    QVERIFY(low > 0);

    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
    QVERIFY(!trend->plot()->fixedRange());
    QVERIFY(!from->isEnabled());
}

void tst_TrendWindow::fixedAxisLimitsInTheWrongOrder_data()
{
    // clang-format off
    QTest::addColumn<double>("from"); // typed into "from", then
    QTest::addColumn<double>("to");   // into "to", over 250 .. 340
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("taken");
    QTest::newRow("in order") << 100.0 << 400.0 << 1 << true;
    QTest::newRow("reversed, Polish") << 300.0 << 200.0 << 1 << false;
    QTest::newRow("reversed, English") << 300.0 << 200.0 << 2 << false;
    QTest::newRow("equal") << 300.0 << 300.0 << 2 << false;
    // clang-format on
}

// Limits that make no axis are refused in words under the boxes, naming the
// axis that stays; limits in order take the axis and drop the note.
void tst_TrendWindow::fixedAxisLimitsInTheWrongOrder()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, language);
    QFETCH(bool, taken);
    Shown f;
    TrendWindow *trend = prefilled(f);
    trend->setLanguage(language);
    trend->show();
    QVERIFY(QTest::qWaitForWindowExposed(trend));
    auto *check = trend->findChild<QCheckBox *>(QStringLiteral("TrendFixedAxisCheck"));
    auto *fromBox = trend->findChild<QDoubleSpinBox *>(QStringLiteral("TrendAxisFrom"));
    auto *toBox = trend->findChild<QDoubleSpinBox *>(QStringLiteral("TrendAxisTo"));
    auto *note = trend->findChild<QLabel *>(QStringLiteral("TrendAxisLimitNote"));
    QVERIFY(note);
    check->click();
    toBox->setValue(340.0);
    fromBox->setValue(250.0);
    QVERIFY(!note->isVisible());
    fromBox->setValue(from);
    toBox->setValue(to);
    const TrendRange shown = *trend->plot()->fixedRange();
    if (taken) {
        QCOMPARE(shown.lo, from);
        QCOMPARE(shown.hi, to);
        QVERIFY(!note->isVisible());
        return;
    }
    // The axis keeps the last limits that made one, and the note says which.
    QCOMPARE(shown.lo, from < 340.0 ? from : 250.0);
    QCOMPARE(shown.hi, 340.0);
    QVERIFY(note->isVisible());
    QVERIFY2(note->text().contains(QStringLiteral("%1").arg(shown.lo)) && note->text().contains(QStringLiteral("340")),
             qPrintable(note->text()));
    QVERIFY2(note->text().startsWith(language == 2 ? QStringLiteral("\"From\" must be less")
                                                   : QString::fromUtf8("Wartość \"od\" musi")),
             qPrintable(note->text()));
    // Put right, the note goes.
    toBox->setValue(from + 10.0);
    QCOMPARE(trend->plot()->fixedRange()->hi, from + 10.0);
    QVERIFY(!note->isVisible());
}

void tst_TrendWindow::spanBoxTellsTheZoomedSpan_data()
{
    // clang-format off
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("text");
    QTest::newRow("to half") << 0.5 << QStringLiteral("5 min");
    QTest::newRow("to 5 min 7 s") << 0.512 << QStringLiteral("5 min 7 s");
    QTest::newRow("out to 20 min") << 2.0 << QStringLiteral("20 min");
    // clang-format on
}

// After a zoom the span box reads the span shown, as the chart's own
// description does; a chosen span or Live brings the box's entries back.
void tst_TrendWindow::spanBoxTellsTheZoomedSpan()
{
    QFETCH(double, factor);
    QFETCH(QString, text);
    Shown f;
    TrendWindow *trend = prefilled(f);
    trend->setSpan(TrendWindow::Span::TenMinutes);
    trend->show();
    QVERIFY(QTest::qWaitForWindowExposed(trend));
    auto *box = trend->findChild<QComboBox *>(QStringLiteral("TrendSpanCombo"));
    QCOMPARE(box->currentText(), QStringLiteral("10 min"));
    trend->zoom(trend->now(), factor);
    QCOMPARE(box->currentText(), text);
    QCOMPARE(TrendSpanText(trend->shownLength(), 1), text);
    QVERIFY2(trend->plot()->accessibleDescription().contains(QStringLiteral("Zakres ") + text + QLatin1Char('.')),
             qPrintable(trend->plot()->accessibleDescription()));
    // A pan keeps the zoomed length in the box.
    trend->pan(-1000);
    QCOMPARE(box->currentText(), text);
    trend->goLive();
    QCOMPARE(box->currentText(), QStringLiteral("10 min"));
    QCOMPARE(box->count(), 4);
    trend->zoom(trend->now(), factor);
    trend->setSpan(TrendWindow::Span::OneMinute);
    QCOMPARE(box->currentText(), QStringLiteral("1 min"));
    QCOMPARE(box->count(), 4);
}

// A screen reader meets a window (not a filler) and a chart with a name and a
// summary: the span, the last value, min and max, in the active language.
void tst_TrendWindow::accessibleWindowAndPlot()
{
    Shown f;
    f.window->state().DecimalPlaces = 1;
    TrendWindow *trend = prefilled(f);
    trend->show();
    QVERIFY(QTest::qWaitForWindowExposed(trend));
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(trend);
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Wykres - Pozycja"));
    QAccessibleInterface *plot = QAccessible::queryAccessibleInterface(trend->plot());
    QVERIFY(plot);
    QCOMPARE(plot->role(), QAccessible::Chart);
    QCOMPARE(plot->text(QAccessible::Name), QStringLiteral("Wykres: Pozycja"));
    // The last minute: position 120 .. 180 (the span widened by up to a column).
    QString summary = plot->text(QAccessible::Description);
    QVERIFY2(summary.startsWith(QString::fromUtf8("Pozycja. Zakres 1 min. Ostatnia wartość 180.0, min 11")),
             qPrintable(summary));
    QVERIFY2(summary.endsWith(QStringLiteral("maks 180.0.")), qPrintable(summary));
    // The plot is the window's child in the tree.
    bool found = false;
    for (int i = 0; i < window->childCount(); ++i)
        found = found || window->child(i)->object() == trend->plot();
    QVERIFY(found);
    // The lists are read with their entries.
    QCOMPARE(QAccessible::queryAccessibleInterface(trend->findChild<QComboBox *>(QStringLiteral("TrendSpanCombo")))
                 ->text(QAccessible::Name),
             QStringLiteral("Zakres: 1 min"));
    QCOMPARE(QAccessible::queryAccessibleInterface(trend->findChild<QComboBox *>(QStringLiteral("TrendValueCombo")))
                 ->text(QAccessible::Name),
             QStringLiteral("Wykres: Pozycja"));
    // The readouts under the plot take the focus on a click: each has a name.
    const auto nameOf = [trend](const char *label) {
        return QAccessible::queryAccessibleInterface(trend->findChild<QLabel *>(QLatin1String(label)))
            ->text(QAccessible::Name);
    };
    QCOMPARE(nameOf("TrendCursorLabel"), QStringLiteral("Odczyt kursora"));
    QCOMPARE(nameOf("TrendStatsLabel"), QStringLiteral("Statystyka"));

    auto *selector = f.find<QComboBox>("siLangCombo1");
    selector->setCurrentIndex(1);
    emit selector->activated(1);
    QCOMPARE(plot->text(QAccessible::Name), QStringLiteral("Trend: Position"));
    QCOMPARE(nameOf("TrendCursorLabel"), QStringLiteral("Cursor reading"));
    QCOMPARE(nameOf("TrendStatsLabel"), QStringLiteral("Statistics"));
    summary = plot->text(QAccessible::Description);
    QVERIFY2(summary.startsWith(QStringLiteral("Position. Span 1 min. Last value 180.0, min 11")), qPrintable(summary));
    // Follows the data: ten minutes, and a new last value.
    trend->buffer().append(180000, [] {
        MeasurementSnapshot s;
        s.Position = 7.5f;
        return s;
    }());
    trend->setSpan(TrendWindow::Span::TenMinutes);
    summary = plot->text(QAccessible::Description);
    QVERIFY2(summary.startsWith(QStringLiteral("Position. Span 10 min. Last value 7.5, min 0.0, max 180.0")),
             qPrintable(summary));
}

// The lists are as wide as their longest entry in the language switched to,
// also when the window was first shown in the other one.
void tst_TrendWindow::listsFitAfterALanguageSwitch()
{
    Shown f;
    auto *selector = f.find<QComboBox>("siLangCombo1");
    selector->setCurrentIndex(1);
    emit selector->activated(1);
    TrendWindow *trend = f.window->measurePage().openTrend(TrendValue::PulseCount);
    QVERIFY(QTest::qWaitForWindowExposed(trend));
    for (int language : {0, 1, 0}) {
        selector->setCurrentIndex(language);
        emit selector->activated(language);
        for (const char *name : {"TrendSpanCombo", "TrendValueCombo"}) {
            auto *combo = trend->findChild<QComboBox *>(QLatin1String(name));
            const QFontMetrics fm(combo->font());
            for (int i = 0; i < combo->count(); ++i) {
                const int needed = fm.horizontalAdvance(combo->itemText(i)) + 20;
                QTRY_VERIFY2(
                    combo->width() >= needed,
                    qPrintable(QStringLiteral("%1 %2 < %3").arg(combo->itemText(i)).arg(combo->width()).arg(needed)));
            }
        }
    }
}

void tst_TrendWindow::cursorLineFollowsTheView_data()
{
    // clang-format off
    QTest::addColumn<QString>("action");
    QTest::newRow("wheel zoom") << QStringLiteral("zoom");
    QTest::newRow("pan") << QStringLiteral("pan");
    QTest::newRow("zoom to selection") << QStringLiteral("selection");
    // clang-format on
}

// The cursor stays on its pixel column while the view changes under it: the
// line below the plot reads what its marks show there now (one source), not
// the time and values from before.
void tst_TrendWindow::cursorLineFollowsTheView()
{
    QFETCH(QString, action);
    Shown f;
    TrendWindow *trend = prefilled(f);
    trend->show();
    QVERIFY(QTest::qWaitForWindowExposed(trend));
    TrendPlot *plot = trend->plot();
    auto *line = trend->findChild<QLabel *>(QStringLiteral("TrendCursorLabel"));
    const QRect area = plot->plotArea();
    const QPoint at(area.left() + area.width() * 2 / 3, area.top() + 20);
    if (action == QLatin1String("selection")) {
        drag(plot, Qt::LeftButton, QPoint(area.left() + area.width() / 4, at.y()), at);
    } else {
        QTest::mouseMove(plot, at - QPoint(5, 0)); // a move to where the pointer is already is dropped
        QTest::mouseMove(plot, at);
    }
    QCOMPARE(plot->cursorX(), at.x());
    const QString before = line->text();
    QCOMPARE(before, plot->readingAt(at.x()));
    const std::int64_t timeBefore = plot->timeAtX(at.x());

    if (action == QLatin1String("zoom"))
        wheel(plot, QPoint(area.left() + area.width() / 3, at.y()), QPoint(0, 120));
    else if (action == QLatin1String("pan"))
        wheel(plot, at, QPoint(0, 240), Qt::ShiftModifier);
    else
        QTest::keyClick(plot, Qt::Key_Return);
    QVERIFY(trend->paused());
    QCOMPARE(plot->cursorX(), at.x());
    QVERIFY(plot->timeAtX(at.x()) != timeBefore);
    QCOMPARE(line->text(), plot->readingAt(at.x()));
    QVERIFY(line->text() != before);
    // The time it reads is the cursor's column's.
    const QString clock = QDateTime::fromMSecsSinceEpoch(trend->wallAtZero() + plot->timeAtX(at.x()))
                              .toString(QStringLiteral("HH:mm:ss.zzz"));
    QVERIFY2(line->text().contains(clock), qPrintable(line->text() + " / " + clock));
}

// Minimum, maximum and mean as the displays show the value: counts whole,
// positions and every mean in the counter's decimals, never a double's 15
// digits.
void tst_TrendWindow::statisticsInTheDisplaysForm()
{
    Shown f;
    f.window->state().DecimalPlaces = 3;
    TrendWindow *trend = prefilled(f);
    auto *stats = trend->findChild<QLabel *>(QStringLiteral("TrendStatsLabel"));
    trend->setPrimary(TrendValue::Cycles);
    trend->refresh();
    // Cycles 11 or 12 .. 18 over the last minute, whole as on the display; a
    // mean between, in the counter's 3 decimals.
    const auto matches = [stats](const char *pattern) {
        return QRegularExpression(QString::fromUtf8(pattern)).match(stats->text()).hasMatch();
    };
    QVERIFY2(matches("^Widoczne - Licznik cykli: min 1[12], maks 18, średnia 14\\.\\d{3}$"), qPrintable(stats->text()));
    trend->setPrimary(TrendValue::Position);
    trend->refresh();
    QVERIFY2(matches("^Widoczne - Pozycja: min 11\\d\\.\\d{3}, maks 180\\.000, średnia 14\\d\\.\\d{3}$"),
             qPrintable(stats->text()));
}

// The PNG's caption says how the Y axis was set (fixed, and that values left
// it), the counter's DP, OFFS and DIV, the statistics of what is shown and of
// the selection, and what the blue band is. Each export offers a name of its
// own: the title and the time.
void tst_TrendWindow::exportTellsAxisSelectionAndSettings()
{
    Shown f;
    f.window->state().DecimalPlaces = 2;
    TrendWindow *trend = prefilled(f);
    trend->show();
    QVERIFY(QTest::qWaitForWindowExposed(trend));
    trend->setFixedAxis(TrendRange{0.0, 150.0});
    TrendPlot *plot = trend->plot();
    const QRect area = plot->plotArea();
    drag(plot, Qt::LeftButton, QPoint(area.left() + 10, area.top() + 10), QPoint(area.left() + 60, area.top() + 10));
    QVERIFY(plot->selection());

    const QStringList caption = trend->exportCaption();
    const QString all = caption.join(QLatin1Char('\n'));
    QVERIFY2(caption.contains(QString::fromUtf8("Stała oś Y: od 0.00 do 150.00")), qPrintable(all));
    QVERIFY2(caption.contains(QString::fromUtf8("Wartości poza osią Y: zaznaczone czerwonym paskiem na jej krawędzi")),
             qPrintable(all));
    // The simulated counter's settings, as its configuration report gave them.
    QVERIFY2(all.contains(QRegularExpression(QStringLiteral("^DP 2, OFFS [-0-9.]+, DIV [0-9.]+$"),
                                             QRegularExpression::MultilineOption)),
             qPrintable(all));
    QVERIFY2(all.contains(QString::fromUtf8("\nZaznaczone - Pozycja: min ")), qPrintable(all));
    QVERIFY2(caption.back().startsWith(QString::fromUtf8("Niebieskie tło: zaznaczony zakres ")), qPrintable(all));

    if (const QString shots = qEnvironmentVariable("NORVIK_SHOTS"); !shots.isEmpty()) {
        QCoreApplication::processEvents(); // the statistics' lines laid out
        trend->exportImage().save(QDir(shots).filePath(QStringLiteral("trend-export-fixed-axis.png")));
        trend->grab().save(QDir(shots).filePath(QStringLiteral("trend-window.png")));
    }

    // Off the axis no more: the note goes.
    trend->setFixedAxis(TrendRange{0.0, 1000.0});
    QVERIFY(!trend->exportCaption().join(QLatin1Char('\n')).contains(QString::fromUtf8("poza osią")));

    const QString name = trend->defaultExportName(QStringLiteral("png"));
    const QString stamp = QDateTime::fromMSecsSinceEpoch(trend->wallAtZero() + trend->now())
                              .toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    QCOMPARE(name, QStringLiteral("Wykres - Pozycja ") + stamp + QStringLiteral(".png"));
    trend->setClock([] { return std::int64_t(181000); });
    QVERIFY(trend->defaultExportName(QStringLiteral("png")) != name);
}

void tst_TrendWindow::closedByKeysAndButton_data()
{
    // clang-format off
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc") << QStringLiteral("esc");
    QTest::newRow("Ctrl+W") << QStringLiteral("ctrl+w");
    QTest::newRow("Close button") << QStringLiteral("button");
    // clang-format on
}

// Esc (once a selection is dropped), Ctrl+W and the Close button close the
// trend window; its data stays.
void tst_TrendWindow::closedByKeysAndButton()
{
    QFETCH(QString, how);
    Shown f;
    TrendWindow *trend = prefilled(f);
    trend->show();
    trend->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(trend));
    TrendPlot *plot = trend->plot();
    QTRY_VERIFY(plot->hasFocus());
    if (how == QLatin1String("esc")) {
        const QRect area = plot->plotArea();
        drag(plot, Qt::LeftButton, QPoint(area.left() + 10, area.top() + 10),
             QPoint(area.left() + 60, area.top() + 10));
        QTest::keyClick(plot, Qt::Key_Escape);
        QVERIFY(!plot->selection());
        QVERIFY(trend->isVisible());
        QTest::keyClick(plot, Qt::Key_Escape);
    } else if (how == QLatin1String("ctrl+w")) {
        QTest::keyClick(trend->findChild<QWidget *>(QStringLiteral("TrendSpanCombo")), Qt::Key_W, Qt::ControlModifier);
    } else {
        auto *close = trend->findChild<QPushButton *>(QStringLiteral("TrendCloseButton"));
        QVERIFY(close);
        QCOMPARE(close->text(), QStringLiteral("Zamknij"));
        QTest::mouseClick(close, Qt::LeftButton);
    }
    QTRY_VERIFY(!f.window->measurePage().trendWindow());
    TrendWindow *again = f.window->measurePage().openTrend(TrendValue::Position);
    QVERIFY(again->buffer().size() > 18000 - 1);
}

void tst_TrendWindow::trendKeyFromAnywhereInTheWindow_data()
{
    // clang-format off
    QTest::addColumn<QString>("control");
    QTest::newRow("Refresh") << QStringLiteral("Button_Refresh");
    QTest::newRow("language box") << QStringLiteral("siLangCombo1");
    QTest::newRow("tab bar") << QString();
    QTest::newRow("settings page") << QStringLiteral("Edit_P1");
    // clang-format on
}

// Ctrl+T opens the trend from any control of the window, not only from
// inside the measurement page, also while another page is shown; Shift+F10 on a display opens its menu with the
// entry selected, so Return opens it.
void tst_TrendWindow::trendKeyFromAnywhereInTheWindow()
{
    QFETCH(QString, control);
    Shown f;
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    QWidget *w = control.isEmpty() ? static_cast<QWidget *>(f.window->findChild<QTabBar *>())
                                   : f.window->findChild<QWidget *>(control);
    QVERIFY(w);
    if (control == QLatin1String("Edit_P1"))
        f.find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    w->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w->hasFocus());
    QTest::keyClick(w, Qt::Key_T, Qt::ControlModifier);
    TrendWindow *trend = nullptr;
    QTRY_VERIFY((trend = f.window->measurePage().trendWindow()) && trend->isVisible());
    trend->close();
    QTRY_VERIFY(!f.window->measurePage().trendWindow());

    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    auto *display = f.find<QWidget>("CycleDisplay");
    display->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(display->hasFocus());
    QTest::keyClick(display, Qt::Key_F10, Qt::ShiftModifier);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) && menu->isVisible());
    QCOMPARE(menu->activeAction(), menu->actions().front());
    QTest::keyClick(menu, Qt::Key_Return);
    QTRY_VERIFY((trend = f.window->measurePage().trendWindow()) && trend->isVisible());
    QCOMPARE(trend->primary(), TrendValue::Cycles);
}

QTEST_MAIN(tst_TrendWindow)
#include "tst_TrendWindow.moc"
