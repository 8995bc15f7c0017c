/*
 * Tests the main window against a simulated counter: its state after start, connecting, losing and
 * regaining the counter, the effect of stored settings, errors during start-up and the colours as
 * painted. The window tests build a WindowFixture, whose options must be filled in first because
 * the window reads its settings while it is being built. They then look at named widgets, the
 * window's state or the reports written to the counter. Link changes arrive through the event
 * loop, so those checks wait and retry. The full stop test needs no window.
 */
#include "app/TForm1.h"
#include "support/WindowFixture.h"
#include "views/widgets/ErrorDisplay.h"
#include "views/widgets/MessageBox.h"
#include "views/widgets/StatusBar.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <optional>

using namespace norvik;
using norvik::test::WindowFixture;

class tst_MainWindow : public QObject
{
    Q_OBJECT
private slots:
    // The log of shown boxes is shared by the tests, so it is emptied before each one; otherwise a
    // box from an earlier test would upset the checks on its size.
    void init() { MessageBox::clearShown(); }

    void startsAsDesigned()
    {
        WindowFixture f;
        TForm1 &w = *f.window;
        QCOMPARE(w.windowTitle(), QStringLiteral("NORVIK-PC v1.01"));
        QCOMPARE(w.size(), QSize(569, 676));
        QCOMPARE(w.minimumSize(), w.maximumSize()); // no resize
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);

        auto *tabs = f.find<QTabWidget>("PageControl1");
        QCOMPARE(tabs->count(), 4);
        const QStringList captions{"Pomiary", "Ustawienia", "Program", "Info"};
        const QStringList pages{"TabSheet_Measure", "TabSheet_Configuration", "Program", "TabSheet_Info"};
        // Captions and page names are matched by position, so two pages that had changed places
        // would fail even if the captions still read correctly.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(tabs->tabText(i), captions[i]);
            QCOMPARE(tabs->widget(i)->objectName(), pages[i]);
            QVERIFY(tabs->isTabVisible(i));
            QVERIFY(!tabs->tabIcon(i).isNull());
        }
        QCOMPARE(tabs->currentIndex(), 0);
        // The window is not shown in this test, so isVisible() would be false for every widget in
        // it. isVisibleTo() asks whether the list would appear if the window did.
        QVERIFY(!f.find<QWidget>("ListBox1")->isVisibleTo(&w));
        QCOMPARE(w.statusBar().panelText(0), QString());

        // Without a settings file: the reset button is disabled and the
        // headers read the stored defaults.
        QVERIFY(!f.find<QPushButton>("ButtonResetMinMax")->isEnabled());
        QCOMPARE(f.find<QLabel>("Label_ActualVal")->text(), QStringLiteral("Pozycja"));
        QCOMPARE(f.find<QLabel>("Label_Speed")->text(), QStringLiteral("Prędkosc"));
        QCOMPARE(f.find<QLabel>("Label_Cycles")->text(), QStringLiteral("Licznik cykli"));
        QCOMPARE(f.find<QLineEdit>("Edit_LabelDispSpeed")->text(), QStringLiteral("Prędkosc"));
        QVERIFY(MessageBox::shown().isEmpty());
    }

    void infoPageHasNineLines()
    {
        WindowFixture f;
        const QStringList lines = f.find<QPlainTextEdit>("Memo_Info")->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines[0], QStringLiteral(" "));
        QCOMPARE(lines[1], QStringLiteral("NORVIK-PC ver.:1.01"));
        QCOMPARE(lines[3],
                 QStringLiteral("Oprogramowanie NORVIA-PC służu do konfiguracji i akwizycji danych z cyfrowego "
                                "licznika impulsów NORVIK"));
        // The blank lines hold one space each and are not empty.
        for (int i : {0, 2, 4, 6})
            QCOMPARE(lines[i], QStringLiteral(" "));
    }

    void connectsToTheSimulatedCounter()
    {
        WindowFixture f;
        QVERIFY(f.waitConnected());
        QCOMPARE(f.window->statusBar().panelText(1), QStringLiteral("Połączony"));
        // The configuration report adds the counter's version.
        QCOMPARE(f.find<QLineEdit>("USBCOM_Status")->text(), QStringLiteral("Połączono z NORVIK ver.1.01"));
        // The background follows the link: this green while connected, and the red checked in the
        // next test without a counter.
        QCOMPARE(f.find<QLineEdit>("USBCOM_Status")->palette().color(QPalette::Base), QColor(175, 216, 135));
    }

    void withoutCounterShowsDisconnected()
    {
        WindowFixture::Options o;
        o.plugCounter = false;
        WindowFixture f(o);
        QTRY_COMPARE(f.window->statusBar().panelText(1), QStringLiteral("Rozłączony"));
        QCOMPARE(f.find<QLineEdit>("USBCOM_Status")->text(), QStringLiteral("Brak polaczenia"));
        QCOMPARE(f.find<QLineEdit>("USBCOM_Status")->palette().color(QPalette::Base), QColor(253, 124, 102));
    }

    void refreshAsksForTheConfiguration()
    {
        WindowFixture f;
        QVERIFY(f.waitConnected());
        // Connecting has already made the window write reports. They are dropped, so the two waits
        // below count only what the click sets off: 0x1E as the request, 0xA1 as the confirmation.
        f.clearWrites();
        QTest::mouseClick(f.find<QPushButton>("Button_Refresh"), Qt::LeftButton);
        QVERIFY(f.waitWrites(0x1E, 1));
        QVERIFY(f.waitWrites(0xA1, 1)); // the answer is applied and confirmed
    }

    void unplugAndReplug()
    {
        WindowFixture f;
        QVERIFY(f.waitConnected());
        f.bus.unplug(f.counterPath);
        QTRY_COMPARE(f.window->link().LinkActive, 0);
        QCOMPARE(f.find<QLineEdit>("USBCOM_Status")->text(), QStringLiteral("Brak polaczenia"));
        QCOMPARE(f.window->state().MeasurementsFlowing, 0);
        f.clearWrites();
        // The counter object is the same as before, but plugging it in returns a path. It is
        // stored in the fixture because unplug() finds the device by that path.
        f.counterPath = f.bus.plug(SimBus::counterSetup(f.counter));
        QVERIFY(f.waitConnected());
    }

    void hideTabsHidesOnlyTheSettingsTab()
    {
        WindowFixture::Options o;
        o.configIni = QStringLiteral("[Program options]\r\nHideTabs=1\r\nResetEnable=1\r\n");
        WindowFixture f(o);
        auto *tabs = f.find<QTabWidget>("PageControl1");
        QVERIFY(tabs->isTabVisible(0));
        // A hidden tab keeps its index, so 2 and 3 still mean the Program and Info pages.
        QVERIFY(!tabs->isTabVisible(1));
        QVERIFY(tabs->isTabVisible(2));
        QVERIFY(tabs->isTabVisible(3));
        QVERIFY(f.find<QPushButton>("ButtonResetMinMax")->isEnabled());
    }

    void failedStartUpStepIsShownAndTheRestRuns()
    {
        WindowFixture::Options o;
        o.configIni = QStringLiteral("[Options]\r\nLanguage=7\r\n[Program options]\r\nLabelCycles=Cykle\r\n");
        WindowFixture f(o);
        // Must stand before first(): QCOMPARE leaves the test on a mismatch, so first() is not
        // called on an empty list.
        QCOMPARE(MessageBox::shown().size(), 1);
        const auto shown = MessageBox::shown().first();
        QCOMPARE(shown.icon, QMessageBox::Critical);
        QCOMPARE(shown.caption, QStringLiteral("NORVIK-PC"));
        QCOMPARE(shown.text,
                 QStringLiteral("TForm1: 0 - is not a valid property value!\nValue must be within [1..2]!"));
        // The later steps still ran.
        QCOMPARE(f.find<QLabel>("Label_Cycles")->text(), QStringLiteral("Cykle"));
        QCOMPARE(f.find<QPlainTextEdit>("Memo_Info")->toPlainText().count(QLatin1Char('\n')), 8);
    }

    // Tab texts in the active-caption colour and the reset button's text in
    // the desktop colour: both stand as the palette's Highlight. Read from
    // what is painted, so a style that ignores the colour fails too.
    void captionColours()
    {
        WindowFixture::Options o;
        o.configIni = QStringLiteral("[Program options]\r\nResetEnable=1\r\n");
        WindowFixture f(o);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        const QColor highlight = f.window->palette().color(QPalette::Active, QPalette::Highlight);
        // Text pixels of that hue: the glyphs are smoothed into the grey
        // background, so the colour itself shows only in their cores.
        const auto inked = [&](QWidget *w, const QRect &area) {
            // Renders the given part of the widget into an image and counts the pixels whose hue
            // lies within 20 degrees of the highlight colour.
            const QImage image = w->grab(area).toImage();
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Smoothing into grey keeps the hue: (40, 140, 200) mixed half and half with
                    // grey 240 gives (140, 190, 220), and both have hue 202. Grey itself has to be
                    // left out first, since hsvHue() gives -1 for it, which would pass as close to
                    // a highlight hue of, say, 5.
                    const bool grey = qAbs(c.red() - c.green()) < 16 && qAbs(c.green() - c.blue()) < 16;
                    n += !grey && qAbs(c.hsvHue() - highlight.hsvHue()) < 20 ? 1 : 0;
                }
            return n;
        };
        QTabBar *bar = f.find<QTabWidget>("PageControl1")->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            // The text part of the tab, right of its picture.
            const QRect tab = bar->tabRect(i);
            // Coloured pixels of the icon could pass for text, so its width and 4 pixels more are
            // cut off: with a 16 pixel icon the area starts 20 pixels into the tab.
            const QRect text = tab.adjusted(bar->iconSize().width() + 4, 0, 0, 0);
            QVERIFY2(inked(bar, text) > 0, qPrintable(bar->tabText(i)));
        }
        auto *reset = f.find<QPushButton>("ButtonResetMinMax");
        // A disabled button is painted in other colours, which is why the settings above enable
        // it.
        QVERIFY(reset->isEnabled());
        // The inset of 4 pixels keeps the button's frame out of the count.
        QVERIFY(inked(reset, reset->rect().adjusted(4, 4, -4, -4)) > 0);
    }

    // A box shown by a start-up step runs an event loop of its own. The first
    // device search must still wait until the start-up steps are done: run
    // inside the box, the counter's configuration report (decimal point 2)
    // was applied and then overwritten by the start value 0 of DecimalPlaces.
    void startUpBoxLetsNoDeviceNoticeIn()
    {
        // Serves as the result and as the mark that the box has been dealt with: once it holds a
        // value, later timer ticks do nothing.
        std::optional<std::size_t> writesWhileBoxOpen;
        QString boxCaption;
        SimCounter *counter = nullptr;
        QTimer boxWatch;
        boxWatch.setInterval(10);
        // The fixture's constructor does not return while the box is open, so the box can only be
        // watched from a timer, which fires inside the box's own event loop.
        connect(&boxWatch, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || writesWhileBoxOpen)
                return;
            boxCaption = box->windowTitle();
            // Long enough for a search, the answer and its ConfigurationDone.
            (void)QTest::qWaitFor([&] { return counter->writtenReports().size() >= 2; }, 1000);
            // The wait is expected to run out with nothing written. It ends early only when two
            // reports have come, and then the count fails the check for 0 below.
            writesWhileBoxOpen = counter->writtenReports().size();
            // Closing the box lets the start-up go on; without this click the fixture would never
            // be finished.
            box->button(QMessageBox::Ok)->click();
        });
        boxWatch.start();

        WindowFixture::Options o;
        o.configIni = QStringLiteral("[Options]\r\nLanguage=5\r\n");
        o.realMessageBoxes = true;
        o.setUpCounter = [&](SimCounter &c) {
            SimCounter::Parameters p;
            // Differs from the start value 0, so a configuration that was applied too early and
            // then overwritten would be seen in DecimalPlaces.
            p.DP = 2;
            c.setParameters(p);
            counter = &c; // the watch sees it before the window exists
        };
        WindowFixture f(o);
        boxWatch.stop();

        // Fails here if no box was seen, before the empty optional is read two lines below.
        QVERIFY(writesWhileBoxOpen.has_value());
        QCOMPARE(boxCaption, QStringLiteral("NORVIK-PC"));
        QCOMPARE(*writesWhileBoxOpen, std::size_t(0));
        QVERIFY(f.waitConnected());
        QCOMPARE(int(f.window->state().DecimalPlaces), 2);
        QCOMPARE(f.find<QComboBox>("ComboBox_Decp")->currentText(), QStringLiteral("2"));
        // Later tests rely on boxes that are answered automatically, and this setting outlives the
        // fixture.
        MessageBox::setAutoAnswer(true);
    }

    // A full stop is added unless the text is empty or already ends in "." or "!". A question mark
    // does not count as an ending, so "Why?" becomes "Why?.".
    void errorDisplayFullStopRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Cannot open file"
                                << "Cannot open file.";
        QTest::newRow("digit") << "Error 5"
                               << "Error 5.";
        QTest::newRow("question") << "Why?"
                                  << "Why?.";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("exclamation") << "Stop!"
                                     << "Stop!";
        QTest::newRow("empty") << ""
                               << "";
    }
    void errorDisplayFullStopRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(WithFullStop(text), shown);
    }
};

QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
