/*
 * Tests the trend window as a user meets it: opened from a display's context menu, fed by reports,
 * exported, retitled on a language switch, read with the cursor and paused. The tests build a
 * fixture with the main window and reach the trend through the measurement page. Some inject
 * reports through the counter; others put a computed three-minute record straight into the buffer
 * and stop the clock, so expected fields and pixels can be worked out from a sample's index.
 * Exports take their file name from a preset dialog answer, which has to be set before the button
 * is clicked.
 */
#include "core/Colours.h"
#include "core/NumberFormat.h"
#include "support/WindowFixture.h"
#include "views/measure/MeasurePage.h"
#include "views/trend/TrendPlot.h"
#include "views/trend/TrendWindow.h"
#include "views/widgets/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

using namespace norvik;
using norvik::test::WindowFixture;

// Lets the data table carry a TrendValue inside a QVariant, which addColumn and QFETCH use. The
// macro has to stand outside any namespace.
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
    // The click goes to the native window, so the display's centre has to be given in that
    // window's coordinates.
    const QPoint at = w->mapTo(f.window.get(), w->rect().center());
    QTest::mouseClick(f.window->windowHandle(), Qt::RightButton, {}, at);
    QMenu *menu = nullptr;
    (void)QTest::qWaitFor([&] {
        // The menu comes up through the event loop, so the popup is looked up again on each pass.
        // If none appears before the wait times out, the result stays null and the caller's
        // QVERIFY reports it.
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    });
    return menu;
}

void pick(QMenu *menu, int index)
{
    // The index must name an existing entry, as at() does no recovery from a bad one. The entry's
    // own geometry gives the click position, so it holds for any text length or style.
    QAction *action = menu->actions().at(index);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// The window shown and attached, ready for right clicks.
struct Shown : WindowFixture
{
    // A failing QVERIFY in here returns from the constructor, not from the test that made the
    // object; the failure is recorded and the test body still runs.
    explicit Shown(Options o = {})
        : WindowFixture(o)
    {
        // Showing comes first: it creates the native window that rightClick sends its clicks to.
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
    // The stopped clock equals the last sample's time, 18000 * 10 ms, so the plotted span does not
    // depend on how long the test takes.
    t->setClock([] { return std::int64_t(180000); });
    for (int i = 0; i <= 18000; ++i) {
        MeasurementSnapshot s;
        // Sample 15000 lies at 150 s, the middle of the last minute. The CSV test looks for it as
        // NAN, and the cursor test points at it.
        s.Position = i == 15000 ? std::numeric_limits<float>::quiet_NaN() : float(i) / 100.0f;
        s.Speed = 250.0f;
        s.Cycles = float(i / 1000);
        s.PulseCount = float(i);
        // The switch falls on sample 12000, at 120 s: 11999 is the last sample with PK1 off. The
        // CSV and band tests both check this edge.
        s.IoState = i >= 12000 ? MeasurementSnapshot::Pk1Bit : 0;
        t->buffer().append(std::int64_t(i) * 10, s);
    }
    t->setSpan(TrendWindow::Span::OneMinute);
    t->refresh();
    return t;
}

// Gives the file's lines without their CR LF. An unreadable file gives an empty list, so a caller
// can poll until an export has finished.
QStringList csvLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    QStringList lines = QString::fromLatin1(all).split(QStringLiteral("\r\n"));
    // Text that ends in CR LF splits into one empty piece too many; dropping it makes the size the
    // true line count.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Each test builds its own fixture, so no window or buffer passes from one to the next. The
// function with the _data suffix supplies the rows for the test of the same name.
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
};

void tst_TrendWindow::rightClickOpensTheTrend_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<TrendValue>("value");
    QTest::addColumn<QString>("title");
    QTest::newRow("position") << "LED_display" << TrendValue::Position << QString::fromUtf8("Wykres - Pozycja");
    QTest::newRow("speed") << "SpeedDisplay" << TrendValue::Speed << QString::fromUtf8("Wykres - Prędkość");
    QTest::newRow("cycles") << "CycleDisplay" << TrendValue::Cycles << QString::fromUtf8("Wykres - Licznik cykli");
    QTest::newRow("pulses") << "RealCntDisplay" << TrendValue::PulseCount
                            << QString::fromUtf8("Wykres - Licznik impulsów");
}

// Runs once per display: opens the trend from the menu, checks title and value, then switches the
// open window to another value and closes it.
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
    // The assignment sits inside the condition so that each retry fetches the pointer afresh and
    // the last one stays in trend for the checks below.
    QTRY_VERIFY((trend = f.window->measurePage().trendWindow()) && trend->isVisible());
    QVERIFY(trend->isWindow());
    QCOMPARE(trend->primary(), value);
    QCOMPARE(trend->windowTitle(), title);
    // Resizable, unlike the main window.
    QVERIFY(trend->minimumSize() != trend->maximumSize());
    trend->resize(1100, 700);
    // The window system may apply a resize later, hence the retry.
    QTRY_COMPARE(trend->size(), QSize(1100, 700));

    // A second right click raises the same window on the other value.
    const char *other = display == QLatin1String("SpeedDisplay") ? "CycleDisplay" : "SpeedDisplay";
    // The speed row goes on to the cycles, the other rows to the speed, so the second value
    // differs from the first in each row.
    menu = rightClick(f, other);
    QVERIFY(menu);
    pick(menu, 0);
    QTRY_VERIFY(trend->primary() != value);
    QCOMPARE(f.window->measurePage().trendWindow(), trend);

    // Closing drops it; the feed goes on without it.
    trend->close();
    // From here on trend must not be used, as the page has let go of the window.
    QTRY_VERIFY(!f.window->measurePage().trendWindow());
    f.window->measurePage().FeedTrend();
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
        // The I/O state runs through 0, 1, 2, 3 while the speed counts up, so a lost, doubled or
        // swapped report shows as a mismatch at its index.
        s.IoState = std::uint8_t(i % 4);
        f.counter->injectMeasurement(s);
    }
    QTRY_COMPARE(trend->buffer().size(), std::size_t(Reports));
    for (int i = 0; i < Reports; ++i) {
        QCOMPARE(trend->buffer().valueAt(TrendValue::Speed, std::uint64_t(i)), float(i));
        QCOMPARE(trend->buffer().ioAt(std::uint64_t(i)), std::uint8_t(i % 4));
    }
    // Equal times are allowed, since many reports can arrive within the same millisecond.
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
    // Widening may move each end outwards by less than two seconds, never inwards.
    QVERIFY(t0 <= 120000 && t0 > 118000 && t1 >= 180000 && t1 < 182000);
    // Samples are 10 ms apart, so the first index is rounded up and the last down. A start of
    // 119985 ms gives 119994 / 10 = 11999, the first sample not before it. The cap is the last
    // sample there is.
    const int firstSample = int(t0 + 9) / 10, lastSample = std::min(18000, int(t1) / 10);
    const QString csv = f.dir.filePath(QStringLiteral("trend.csv"));
    FileDialog::setNextFileName(csv);
    // The spy has to exist before the click, or an early signal would be missed.
    QSignalSpy exported(trend, &TrendWindow::csvExported);
    QTest::mouseClick(trend->findChild<QPushButton *>(QStringLiteral("TrendExportCsv")), Qt::LeftButton);
    QTRY_COMPARE(exported.size(), 1);
    QCOMPARE(exported.front().at(1).toBool(), true);
    const QStringList lines = csvLines(csv);
    // One header plus both end samples: with 11950 to 18000 that is 1 + 6051 lines.
    QCOMPARE(lines.size(), 1 + lastSample - firstSample + 1);
    QCOMPARE(lines.front(), QStringLiteral("Data;Czas;Nr;PK1;PK2;Pozycja;Predkosc;Licznik cykli;Licznik impulsow;"));
    const QStringList first = lines.at(1).split(QLatin1Char(';'));
    // Nine fields, each closed by a semicolon, split into ten pieces with the last one empty.
    QCOMPARE(first.size(), 10);
    QCOMPARE(first.at(2), QString::number(firstSample));
    QCOMPARE(lines.at(1 + 12000 - firstSample).split(QLatin1Char(';')).mid(2),
             (QStringList{"12000", "HI", "LO", "120,00", "250,00", "12", "12000", ""}));
    QCOMPARE(lines.at(1 + 11999 - firstSample).split(QLatin1Char(';')).mid(2, 4),
             (QStringList{"11999", "LO", "LO", "119,99"}));
    QCOMPARE(lines.at(1 + 15000 - firstSample).split(QLatin1Char(';')).at(5), QStringLiteral("NAN"));
    QCOMPARE(lines.back().split(QLatin1Char(';')).mid(2), (QStringList{"18000", "HI", "LO", "180,00", "250,00", "18", "18000", ""}));
    // Clock times advance by the samples' 10 ms.
    const auto clock = [](const QString &line) {
        const QStringList t = line.split(QLatin1Char(';')).at(1).split(QLatin1Char(':'));
        // Turns hours, minutes, seconds and milliseconds into milliseconds of the day:
        // 05:06:08:508 gives 18368508.
        return ((t[0].toLongLong() * 60 + t[1].toLongLong()) * 60 + t[2].toLongLong()) * 1000 + t[3].toLongLong();
    };
    const qint64 gap = clock(lines.back()) - clock(lines.at(1));
    const qint64 want = (lastSample - firstSample) * 10;
    // The time field starts again at midnight. From 23:59:30:000 to 00:00:30:500 the difference is
    // -86339500, which is the wanted 60500 less one day.
    QVERIFY2(gap == want || gap == want - 86400000, qPrintable(QString::number(gap)));

    // PNG through the button: the picture of the plot as it is drawn.
    const QString png = f.dir.filePath(QStringLiteral("trend.png"));
    FileDialog::setNextFileName(png);
    QTest::mouseClick(trend->findChild<QPushButton *>(QStringLiteral("TrendExportPng")), Qt::LeftButton);
    // Read straight after the click with no wait, so the PNG has to be on disk by the time the
    // click returns.
    QImage saved(png);
    QVERIFY(!saved.isNull());
    // QImage compares images of different formats as unequal, so the grab is first brought to the
    // format the PNG was loaded in.
    const QImage drawn = trend->plot()->grab().toImage().convertToFormat(saved.format());
    QCOMPARE(saved.size(), drawn.size());
    QVERIFY(saved == drawn);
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
    // There is no signal for something that does not happen, so the test gives a late write a
    // short time to show itself.
    QTest::qWait(50);
    QVERIFY(!QFile::exists(csv));

    // The window closed while its export runs: the file is still written whole.
    trend->setSpan(TrendWindow::Span::All);
    trend->startCsvExport(csv);
    trend->close();
    QTRY_VERIFY(!f.window->measurePage().trendWindow());
    // With the window gone there is no signal left to wait for, so the file itself is polled until
    // it holds the header and samples 0 to 18000.
    QTRY_COMPARE(csvLines(csv).size(), 1 + 18001);
}

void tst_TrendWindow::failedExportIsReported()
{
    Shown f;
    TrendWindow *trend = prefilled(f);
    // The list of shown boxes is static and may hold entries from earlier; emptied here, its one
    // entry must come from this export.
    MessageBox::clearShown();
    // Opening a file for writing does not create missing folders, so this export fails at the
    // open.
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
    // The down key moves a closed combo box on by one entry, just as a user would do it.
    QTest::keyClick(selector, Qt::Key_Down);
    QCOMPARE(selector->currentIndex(), 1);

    // Compared without a retry: the open window has to be retitled before the key click returns.
    QCOMPARE(trend->windowTitle(), QStringLiteral("Trend - Speed"));
    QCOMPARE(trend->findChild<QPushButton *>(QStringLiteral("TrendPauseButton"))->text(), QStringLiteral("Pause"));
    QCOMPARE(trend->findChild<QCheckBox *>(QStringLiteral("TrendOthersCheck"))->text(), QStringLiteral("Other values"));
    QCOMPARE(trend->findChild<QComboBox *>(QStringLiteral("TrendSpanCombo"))->itemText(3),
             QStringLiteral("All since opened"));
    QCOMPARE(trend->findChild<QComboBox *>(QStringLiteral("TrendValueCombo"))->itemText(3),
             QStringLiteral("Pulse counter"));
    // The menu speaks the new language too.
    menu = rightClick(f, "LED_display");
    QVERIFY(menu);
    QCOMPARE(menu->actions().front()->text(), QStringLiteral("Trend"));
    // Closed without a choice, so the trend stays on the speed and can be checked against its
    // first title below.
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
    // One pixel covers 60000 / width ms, so the middle may miss 150 s by about that much: 101 ms
    // at a width of 600.
    QVERIFY(std::abs(t - 150000) <= 60000 / area.width() + 1);
    // The expected reading comes from the time the plot itself gives for this pixel. At 150040 ms
    // it is sample 15004, shown as 150 without decimals; from 150000 to 150009 ms it is the NAN.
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
    // The clock now reads a local variable, so the test moves time on by assigning to it.
    trend->setClock([&now] { return now; });
    QTest::mouseClick(trend->findChild<QPushButton *>(QStringLiteral("TrendPauseButton")), Qt::LeftButton);
    QVERIFY(trend->paused());
    // The button names what the next click will do, not the present state.
    QCOMPARE(trend->findChild<QPushButton *>(QStringLiteral("TrendPauseButton"))->text(), QString::fromUtf8("Wznów"));
    const std::int64_t pausedEnd = plot->spanEnd();
    now = 200000;
    // An explicit refresh with the clock 20 s ahead: an unpaused plot would move its end here.
    trend->refresh();
    QCOMPARE(plot->spanEnd(), pausedEnd);
    QTest::mouseClick(trend->findChild<QPushButton *>(QStringLiteral("TrendPauseButton")), Qt::LeftButton);
    trend->refresh();
    QVERIFY(plot->spanEnd() >= 200000 && plot->spanEnd() < 201000);
    // Back to the time of the last sample, so that the one-minute span below again covers 120 s to
    // 180 s.
    now = 180000;
    trend->refresh();

    // PK1 went on at 120 s and stays on; PK2 never does. The PK1 band is
    // lit in full colour exactly from the switch on, the PK2 band nowhere,
    // over a minute and over ten.
    const QRgb lit = fromBgr(ColourYellowGreen).rgb() & 0xFFFFFF;
    // One pixel row inside each band, counted down from the lower edge of the plot area; the
    // colour mask drops alpha.
    const int y1 = area.bottom() + 12, y2 = y1 + 11;
    for (TrendWindow::Span span : {TrendWindow::Span::OneMinute, TrendWindow::Span::TenMinutes}) {
        trend->setSpan(span);
        const QImage image = plot->grab().toImage();
        // The time one pixel column covers: at a width of 600 about 100 ms over a minute and 1000
        // ms over ten.
        const std::int64_t column = (plot->spanEnd() - plot->spanStart()) / area.width();
        int litColumns = 0;
        for (int x = area.left(); x <= area.right(); ++x) {
            const std::int64_t t = plot->timeAtX(x);
            QVERIFY((image.pixel(x, y2) & 0xFFFFFF) != lit);
            // Columns wholly within 120 s to 180 s must be lit, those wholly before the switch or
            // after the last sample must not. A column across an edge is left unchecked: at 1000
            // ms each, one starting at 119500 holds both states.
            if (t >= 120000 && t + column <= 180000) {
                QCOMPARE(image.pixel(x, y1) & 0xFFFFFF, lit);
                ++litColumns;
            } else if (t + column <= 120000 || t > 180000) {
                QVERIFY2((image.pixel(x, y1) & 0xFFFFFF) != lit, qPrintable(QString::number(t)));
            }
        }
        // Without this the loop would also pass if no column had met the lit condition.
        QVERIFY(litColumns > 10);
    }
}

QTEST_MAIN(tst_TrendWindow)
#include "tst_TrendWindow.moc"
