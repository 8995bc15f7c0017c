/*
 * Checks the measuring page at two levels. The first tests build the page alone in a PageBench,
 * write values into its shared state, and advance it by hand: ticks() runs the display side,
 * RecordingTick() stands for one report reaching the recorder. The window_ tests run the whole
 * window on a simulated counter and let real timers and events do the same work. The two kinds of
 * tick meet in the state and the recorder, so the order in which a test calls them decides what it
 * sees. Dialog answers are queued before the click that opens the dialog.
 */
#include "views/measure/MeasurePage.h"
#include "trend/TrendHistory.h"

#include "core/Colours.h"
#include "device/DeviceLink.h"
#include "device/sim/SimBus.h"
#include "recording/RateTable.h"
#include "support/MeasurePageBench.h"
#include "support/WindowFixture.h"
#include "views/measure/RecordingGroup.h"
#include "views/widgets/Led.h"
#include "views/widgets/MessageBox.h"
#include "support/TestFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

using namespace norvik;

namespace {

using PageBench = test::MeasurePageBench;

// Reads the colour from the palette role rather than from drawn pixels, so the widget does not
// have to be visible for the check.
QColor background(QWidget *w)
{
    return w->palette().color(QPalette::Window);
}

// Counts line feeds, so a last line still lacking its line feed does not count. Records end in CR
// LF, which makes this the number of finished records.
int lineCount(const QString &path)
{
    return int(test::readBytes(path).count('\n'));
}

} // namespace

// The tests build a fresh bench or window as a local object, so the page and the state start anew
// in each. Slots ending in _data are not run as tests: QTest calls them to fill the rows for the
// slot of the same name.
class tst_MeasurePage : public QObject
{
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void formState();
    void ioState_data();
    void ioState();
    void numbers_data();
    void numbers();
    void closeRequestPacing();
    void saveLampAtSlowAndFastRates();
    void acquisitionLampFollowsFlowingReports();
    void resetButton();
    void optionsFromSettingsRunNoHandler();
    void badStoredRateSelectsNothing();
    void pathChoice();
    void pathChoiceCancelledOrRefused();
    void saveDialogOpensWhereARelativePathRecords();
    void unopenableFileIsMarked();

    // Through the whole window on the simulated counter, with real events.
    void window_ioStateAndLastOfTwoReports();
    void window_resetThroughTheMouse();
    void window_recordingSwitchedByTheMouse();
};

// One row per widget. QWidget::geometry() is relative to the parent, which is why different
// widgets share a place: SpeedDisplay and CycleDisplay are both at 8, 33 with a size of 137 by 47.
// A widget moved to another parent needs a new rectangle even if it stays put on the screen.
void tst_MeasurePage::layout_data()
{
    // clang-format off
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    const QList<std::pair<const char *, QRect>> rows = {
        {"Panel1", {0, 8, 561, 193}},           {"Label_ActualVal", {8, 4, 545, 25}},
        {"LED_display", {8, 35, 545, 105}},     {"ButtonResetMinMax", {8, 152, 521, 33}},
        {"Checkbox_ResetEnable", {536, 160, 17, 17}}, {"Panel2", {0, 208, 153, 89}},
        {"Label_Speed", {8, 5, 137, 20}},       {"SpeedDisplay", {8, 33, 137, 47}},
        {"Panel3", {168, 208, 153, 89}},        {"Label_Cycles", {8, 5, 137, 20}},
        {"CycleDisplay", {8, 33, 137, 47}},     {"Panel4", {336, 208, 225, 89}},
        {"JvNavPanelHeader1", {8, 5, 209, 20}}, {"RealCntDisplay", {8, 33, 209, 47}},
        {"Label_pk", {8, 304, 281, 89}},        {"Label_PKSTATE", {2, 7, 276, 20}},
        {"Label_PK1", {16, 40, 113, 33}},       {"Label_PK2", {152, 40, 113, 33}},
        {"Label_din", {336, 304, 217, 89}},     {"Label_DINSTATE", {2, 7, 212, 20}},
        {"DINA", {13, 45, 20, 20}},             {"DINB", {85, 45, 20, 20}},
        {"DINRST", {149, 45, 20, 20}},          {"GroupBoxDataAcquistion", {0, 408, 561, 153}},
        {"Label_DataAcquistion", {2, 7, 556, 20}}, {"Checkbox_Acquistion", {8, 40, 145, 17}},
        {"ComboBox_AcquistionTime", {209, 37, 64, 21}}, {"LED_acq_active", {389, 37, 20, 20}},
        {"LED_data_save", {461, 37, 20, 20}},   {"Label_DataAcqParam", {8, 64, 545, 49}},
        {"Checkbox_SaveDate", {8, 24, 49, 17}}, {"Checkbox_SaveTime", {64, 24, 65, 17}},
        {"Checkbox_SaveDataCnt", {136, 24, 41, 17}}, {"Checkbox_SaveOutput", {200, 24, 81, 17}},
        {"Checkbox_SavePos", {304, 24, 65, 17}}, {"Checkbox_SaveSpeed", {376, 24, 65, 17}},
        {"Checkbox_SaveCycles", {448, 24, 89, 17}}, {"Edit_FileName", {8, 124, 417, 21}},
        {"Button_SaveFilePath", {440, 120, 113, 27}},
    };
    // The object name doubles as the row name, so a failure names the widget at once.
    for (const auto &[name, rect] : rows)
        QTest::newRow(name) << QString::fromLatin1(name) << rect;
    // clang-format on
}

// Looks the widget up by object name at any depth below the page. The null check has to come
// before geometry(), because QVERIFY2 leaves the function when the name is not found.
void tst_MeasurePage::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    PageBench b;
    QCOMPARE(b.page.objectName(), QStringLiteral("TabSheet_Measure"));
    QWidget *w = b.page.findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(w->geometry(), geometry);
}

// Looks at the page before the test has run any tick, so the texts and colours are those the page
// is built with and not values taken from a snapshot. Texts are compared exactly, down to the
// trailing blank in the pulse counter's hint.
void tst_MeasurePage::formState()
{
    PageBench b;
    QCOMPARE(b.find<QLabel>("LED_display")->text(), QStringLiteral("00.0"));
    QCOMPARE(b.find<QLabel>("LED_display")->font().pixelSize(), 93);
    QCOMPARE(background(b.find<QLabel>("LED_display")), fromBgr(ColourDarkBlue));
    QCOMPARE(b.find<QLabel>("SpeedDisplay")->text(), QStringLiteral("0"));
    QCOMPARE(b.find<QLabel>("Label_PK1")->text(), QStringLiteral("PK1 OFF"));
    QCOMPARE(background(b.find<QLabel>("Label_PK2")), fromBgr(ColourSalmonRed));
    QCOMPARE(b.find<QLabel>("JvNavPanelHeader1")->toolTip(), QStringLiteral("Licznik impulsów "));
    QCOMPARE(b.find<QLabel>("Label_Speed")->text(), QStringLiteral("Prędkosć"));
    // Enabled in the form: the window's start-up disables it (see the window tests).
    QVERIFY(b.find<QPushButton>("ButtonResetMinMax")->isEnabled());

    auto *rates = b.find<QComboBox>("ComboBox_AcquistionTime");
    // The list index is the rate index used by the other tests (3 for 10 / s., 4 for 1 / s., 6 for
    // 1 / min), so the list and RateTable must keep the same length and order.
    QCOMPARE(rates->count(), RateTable::Count);
    QCOMPARE(rates->itemText(6), QStringLiteral("1 / min"));
    QCOMPARE(rates->currentIndex(), 0);
    QVERIFY(b.find<QLineEdit>("Edit_FileName")->isReadOnly());
    QCOMPARE(b.find<QGroupBox>("Label_DataAcqParam")->title(), QStringLiteral("Rejestruj do pliku:"));
    QCOMPARE(b.find<QWidget>("LED_data_save")->toolTip(), QStringLiteral("Info o zapisie"));
    for (const char *box : {"Checkbox_Acquistion", "Checkbox_SaveDate", "Checkbox_SaveCycles"})
        QVERIFY(!b.find<QCheckBox>(box)->isChecked());
}

// Rows give the state byte and what it must light. 0x13 has bits 0, 1 and 4 set and turns on both
// relays and the reset input; 0x0C has bits 2 and 3 set and turns on inputs A and B. In 0xE2 bit 1
// gives PK2, while bits 5 to 7 must change nothing.
void tst_MeasurePage::ioState_data()
{
    // clang-format off
    QTest::addColumn<int>("io");
    QTest::addColumn<bool>("pk1");
    QTest::addColumn<bool>("pk2");
    QTest::addColumn<bool>("a");
    QTest::addColumn<bool>("b");
    QTest::addColumn<bool>("rst");
    QTest::newRow("0x13") << 0x13 << true << true << false << false << true;
    QTest::newRow("0x00") << 0x00 << false << false << false << false << false;
    QTest::newRow("0x0C: inputs A and B") << 0x0C << false << false << true << true << false;
    QTest::newRow("0xE2: high bits shown nowhere") << 0xE2 << false << true << false << false << false;
    // clang-format on
}

// Puts a state byte into the snapshot, lets one display tick pass and compares two relay labels
// and three input lamps.
void tst_MeasurePage::ioState()
{
    QFETCH(int, io);
    QFETCH(bool, pk1);
    QFETCH(bool, pk2);
    QFETCH(bool, a);
    QFETCH(bool, b);
    QFETCH(bool, rst);
    PageBench bench;
    // A first tick with the opposite state, so that every item has to change.
    bench.state.Snapshot.IoState = std::uint8_t(~io);
    // The cast keeps the low eight bits of the inverted int, so for 0x13 this tick shows 0xEC.
    // Without it a row such as 0x00 could pass on items that were never updated.
    bench.ticks(1);
    bench.state.Snapshot.IoState = std::uint8_t(io);
    bench.ticks(1);
    // The checks inside the lambda return from the lambda only. If PK1 fails, the test is marked
    // as failed but PK2 and the lamps are still looked at.
    const auto relay = [&](const char *name, const QString &prefix, bool on) {
        auto *label = bench.find<QLabel>(name);
        QCOMPARE(label->text(), prefix + (on ? QStringLiteral(" ON") : QStringLiteral(" OFF")));
        QCOMPARE(background(label), fromBgr(on ? ColourYellowGreen : ColourSalmonRed));
    };
    relay("Label_PK1", QStringLiteral("PK1"), pk1);
    relay("Label_PK2", QStringLiteral("PK2"), pk2);
    QCOMPARE(bench.find<Led>("DINA")->status(), a);
    QCOMPARE(bench.find<Led>("DINB")->status(), b);
    QCOMPARE(bench.find<Led>("DINRST")->status(), rst);
}

// The same number is expected in two notations. The fixed one rounds to the set decimal places, so
// 12.6 with 0 places gives 13, and goes over to an exponent for 1234567. The general one ignores
// the places and prints up to 15 significant digits.
void tst_MeasurePage::numbers_data()
{
    // clang-format off
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QChar>("sep");
    QTest::addColumn<QString>("fixed");   // position and speed
    QTest::addColumn<QString>("general"); // cycles and pulses
    const QChar point('.'), comma(',');
    // 12.6 has no exact float value. The general text shows the stored one, 12.6000003814697, and
    // would read 12.6 only if the number were shortened to float precision first.
    QTest::newRow("12.6, 0 decimals") << 12.6f << 0 << point << "13" << "12.6000003814697";
    QTest::newRow("-0.5, 3 decimals") << -0.5f << 3 << point << "-0.500" << "-0.5";
    QTest::newRow("1234567, 2 decimals") << 1234567.0f << 2 << point << "1.23457E6" << "1234567";
    // The separator applies to both notations, and the general one drops the trailing zero that
    // the fixed one keeps.
    QTest::newRow("12.5, 2 decimals, comma") << 12.5f << 2 << comma << "12,50" << "12,5";
    QTest::newRow("0.1 as a float") << 0.1f << 1 << point << "0.1" << "0.100000001490116";
    QTest::newRow("infinity") << INFINITY << 2 << point << "INF" << "INF";
    QTest::newRow("not a number") << NAN << 2 << point << "NAN" << "NAN";
    // clang-format on
}

// Feeds one value to all four snapshot fields, so any difference between the labels comes from the
// notation and not from the number. Separator and places are set before the tick because the tick
// makes the texts.
void tst_MeasurePage::numbers()
{
    QFETCH(float, value);
    QFETCH(int, decimals);
    QFETCH(QChar, sep);
    QFETCH(QString, fixed);
    QFETCH(QString, general);
    PageBench b;
    b.state.DecimalSeparator = sep;
    b.state.DecimalPlaces = std::uint8_t(decimals);
    b.state.Snapshot.Position = value;
    b.state.Snapshot.Speed = value;
    b.state.Snapshot.Cycles = value;
    b.state.Snapshot.PulseCount = value;
    b.ticks(1);
    QCOMPARE(b.find<QLabel>("LED_display")->text(), fixed);
    QCOMPARE(b.find<QLabel>("SpeedDisplay")->text(), fixed);
    QCOMPARE(b.find<QLabel>("CycleDisplay")->text(), general);
    QCOMPARE(b.find<QLabel>("RealCntDisplay")->text(), general);
}

// The display side raises the close request on every 51st tick: 50 ticks leave it at 0, the next
// one sets it and puts the tick counter back to 0, and the same count then leads to tick 102.
void tst_MeasurePage::closeRequestPacing()
{
    PageBench b;
    b.ticks(50);
    QCOMPARE(b.state.RecordFileCloseRequest, 0);
    b.ticks(1);
    QCOMPARE(b.state.RecordFileCloseRequest, 1);
    QCOMPARE(b.group()->recorder().CloseTickCounter, 0u);
    // No recording tick runs in this test, so the flag is cleared by hand. Otherwise the second
    // request could not be told from the first.
    b.state.RecordFileCloseRequest = 0;
    b.ticks(50);
    QCOMPARE(b.state.RecordFileCloseRequest, 0);
    b.ticks(1); // the 102nd
    QCOMPARE(b.state.RecordFileCloseRequest, 1);
}

// Lighting the lamp is the recorder's work, putting it out is the display tick's, and the rate
// decides whether that happens. At indexes 4 and 7 the lamp goes out on the fifth display tick; at
// index 3 it stays lit, since records follow too closely for it to blink.
void tst_MeasurePage::saveLampAtSlowAndFastRates()
{
    PageBench b;
    auto *lamp = b.find<Led>("LED_data_save");
    auto *rates = b.find<QComboBox>("ComboBox_AcquistionTime");
    b.group()->setAcquisition(true);

    rates->setCurrentIndex(4); // 1 / s.
    // At 100 reports per second, one record per second falls due once in 100 recording ticks, so a
    // full hundred is sure to contain one.
    for (int i = 0; i < 100; ++i)
        b.page.RecordingTick();
    QVERIFY(lamp->status());
    b.ticks(4);
    QVERIFY(lamp->status());
    b.ticks(1);
    QVERIFY(!lamp->status());

    rates->setCurrentIndex(3); // 10 / s.: stays lit, also after recording stops
    for (int i = 0; i < 10; ++i)
        b.page.RecordingTick();
    QVERIFY(lamp->status());
    b.group()->setAcquisition(false);
    // setAcquisition() does not run the click handler, so the test calls it to stop recording as a
    // user would.
    b.group()->Checkbox_AcquistionClick();
    b.ticks(30);
    QVERIFY(lamp->status());
    // The rule goes by the rate selected now, not by the one the last record was made at. Choosing
    // a slow rate is enough to let the lamp go out with recording already stopped.
    rates->setCurrentIndex(7);
    b.ticks(5);
    QVERIFY(!lamp->status());
}

// A recording tick lights this lamp and display ticks leave it alone while reports flow. The first
// display tick that finds MeasurementsFlowing at 0 puts it out, although the acquisition box is
// still ticked.
void tst_MeasurePage::acquisitionLampFollowsFlowingReports()
{
    PageBench b;
    auto *lamp = b.find<Led>("LED_acq_active");
    b.group()->setAcquisition(true);
    b.page.RecordingTick();
    QVERIFY(lamp->status());
    b.ticks(3);
    QVERIFY(lamp->status());
    b.state.MeasurementsFlowing = 0; // the counter went away
    b.ticks(1);
    QVERIFY(!lamp->status());
}

// Follows the reset command through three gates: the button must be enabled, which the check box
// controls, the click must reach the handler, and the link must be active for a report to go out.
void tst_MeasurePage::resetButton()
{
    PageBench b;
    auto *button = b.find<QPushButton>("ButtonResetMinMax");
    auto *enable = b.find<QCheckBox>("Checkbox_ResetEnable");
    b.attach();
    button->setEnabled(enable->isChecked()); // what the window's start-up does
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(b.resetsSent(), 0); // disabled: the click does not reach it

    QTest::mouseClick(enable, Qt::LeftButton);
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(b.resetsSent(), 1);
    const QByteArray report = b.counter->writtenReports().back();
    QCOMPARE(std::uint8_t(report[0]), 1); // report ID
    QCOMPARE(std::uint8_t(report[2]), 0);

    // Without a counter the command is dropped.
    b.link.LinkActive = 0;
    // The button is still enabled here, so the click does run the handler. The count staying at 1
    // shows that the link state alone stops the report.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(b.resetsSent(), 1);

    QTest::mouseClick(enable, Qt::LeftButton);
    QVERIFY(!button->isEnabled());
}

// Separates values set by code from clicks. The setters only change the controls, so loading
// settings cannot close or open a file; the handler that acts on the recorder belongs to the
// user's click.
void tst_MeasurePage::optionsFromSettingsRunNoHandler()
{
    PageBench b;
    b.group()->setAcquisition(true);
    b.page.RecordingTick();
    QVERIFY(b.group()->recorder().RecordFileOpen());
    // Setting the box from the settings is not a click: the file stays open.
    b.group()->setAcquisition(false);
    QVERIFY(b.group()->recorder().RecordFileOpen());
    // The user's click closes it.
    b.group()->setAcquisition(true);
    // The click toggles the box, so it had to be ticked again first. From ticked it goes to
    // unticked, and that is the change that closes the file.
    QTest::mouseClick(b.find<QCheckBox>("Checkbox_Acquistion"), Qt::LeftButton);
    QVERIFY(!b.group()->acquisition());
    QVERIFY(!b.group()->recorder().RecordFileOpen());

    const RecordColumns columns{true, false, true, false, false, true, false};
    b.group()->setColumns(columns);
    QCOMPARE(b.group()->columns(), columns);
}

// Index 12 is not in the list, so the selection becomes -1. Without a rate the recorder counts no
// reports and creates no file, even with acquisition on.
void tst_MeasurePage::badStoredRateSelectsNothing()
{
    PageBench b;
    b.group()->setRateIndex(12);
    QCOMPARE(b.group()->rateIndex(), -1);
    b.group()->setAcquisition(true);
    for (int i = 0; i < 5; ++i)
        b.page.RecordingTick();
    QCOMPARE(b.group()->recorder().ReportCounter, 0u);
    QVERIFY(!QFile::exists(b.group()->fileName()));
    b.ticks(10); // no rate: the save lamp rule does nothing
    QVERIFY(!b.find<Led>("LED_data_save")->status());
}

// Runs the file choice twice to tell the two start places of the dialog apart. The suffix test is
// case-sensitive: data.CSV does not count as having it and becomes data.CSV.csv.
void tst_MeasurePage::pathChoice()
{
    PageBench b;
    QSignalSpy chosenSpy(b.group(), &RecordingGroup::fileNameChosen);
    const QString chosen = b.dir.filePath(QStringLiteral("data.CSV"));
    FileDialog::setNextFileName(chosen);
    QTest::mouseClick(b.find<QPushButton>("Button_SaveFilePath"), Qt::LeftButton);
    // The first time in the folder of the current path, without a name.
    QCOMPARE(FileDialog::lastStart(), b.dir.path());
    QCOMPARE(b.group()->fileName(), chosen + QStringLiteral(".csv"));
    // The window stores it (the settings file suites follow it there).
    QCOMPARE(chosenSpy.count(), 1);
    QCOMPARE(chosenSpy.first().first().toString(), chosen + QStringLiteral(".csv"));

    // Afterwards it offers the name last chosen in it.
    FileDialog::setNextFileName(QString());
    b.group()->Button_SaveFilePathClick();
    // The name offered is the one picked in the dialog, without the suffix added afterwards, so
    // repeated choices do not pile up suffixes.
    QCOMPARE(FileDialog::lastStart(), chosen);
}

void tst_MeasurePage::saveDialogOpensWhereARelativePathRecords()
{
    // A relative path records into the working directory (the user's home
    // for the launcher): the dialog opens there.
    PageBench b;
    b.group()->setFileName(QStringLiteral("pomiary.csv"));
    FileDialog::setNextFileName(QString());
    b.group()->Button_SaveFilePathClick();
    QCOMPARE(FileDialog::lastStart(), QDir::currentPath());
    // The cancelled dialog above left no chosen name behind, so the start folder still comes from
    // the current path, with its folder part resolved against the working directory.
    b.group()->setFileName(QStringLiteral("sub/pomiary.csv"));
    FileDialog::setNextFileName(QString());
    b.group()->Button_SaveFilePathClick();
    QCOMPARE(FileDialog::lastStart(), QDir::current().filePath(QStringLiteral("sub")));
}

// An empty answer from the dialog changes nothing: no new path, no signal and no settings file.
// The second half checks that failing to store the settings does not hold up the recording.
void tst_MeasurePage::pathChoiceCancelledOrRefused()
{
    PageBench b;
    const QString before = b.group()->fileName();
    QSignalSpy chosenSpy(b.group(), &RecordingGroup::fileNameChosen);
    FileDialog::setNextFileName(QString()); // Cancel
    b.group()->Button_SaveFilePathClick();
    QCOMPARE(b.group()->fileName(), before);
    QCOMPARE(chosenSpy.count(), 0);
    QVERIFY(!QFile::exists(b.state.SettingsPath));

    // A settings file that cannot be written: no message, the path is used.
    MessageBox::clearShown();
    // A plain file stands where the settings path needs a folder, so config.ini cannot be created
    // below it.
    norvik::test::writeBytes(b.dir.filePath(QStringLiteral("file")), "a file, not a folder");
    b.state.SettingsPath = b.dir.filePath(QStringLiteral("file/config.ini"));
    const QString chosen = b.dir.filePath(QStringLiteral("other"));
    FileDialog::setNextFileName(chosen);
    QTest::mouseClick(b.find<QPushButton>("Button_SaveFilePath"), Qt::LeftButton);
    QCOMPARE(b.group()->fileName(), chosen + QStringLiteral(".csv"));
    QVERIFY(MessageBox::shown().isEmpty());
    b.group()->setAcquisition(true);
    b.page.RecordingTick();
    QCOMPARE(lineCount(chosen + QStringLiteral(".csv")), 1);
}

// Walks through a failed open and its recovery. The missing folder makes the open fail, which
// colours the edit and sets a hint. Once the folder exists, the next try waits for a close
// request.
void tst_MeasurePage::unopenableFileIsMarked()
{
    PageBench b;
    auto *edit = b.find<QLineEdit>("Edit_FileName");
    const QColor normal = edit->palette().color(QPalette::Base);
    const QString path = b.dir.filePath(QStringLiteral("later/rec.csv"));
    b.group()->setFileName(path);
    b.group()->setAcquisition(true);
    b.page.RecordingTick();
    QCOMPARE(edit->palette().color(QPalette::Base), fromBgr(ColourSalmonRed));
    QVERIFY(!edit->toolTip().isEmpty());
    QVERIFY(!b.find<Led>("LED_data_save")->status());

    QVERIFY(QDir(b.dir.path()).mkdir(QStringLiteral("later")));
    b.page.RecordingTick();
    QVERIFY(!QFile::exists(path)); // not before the next close request
    // 51 display ticks raise one close request, as closeRequestPacing() shows. The recording tick
    // after it opens the file and writes one line; the ticks that failed before leave no records
    // behind.
    b.ticks(51);
    b.page.RecordingTick();
    QCOMPARE(lineCount(path), 1);
    QCOMPARE(edit->palette().color(QPalette::Base), normal);
    QVERIFY(edit->toolTip().isEmpty());
    QVERIFY(b.find<Led>("LED_data_save")->status());
}

void tst_MeasurePage::window_ioStateAndLastOfTwoReports()
{
    test::WindowFixture f;
    QVERIFY(f.waitConnected());
    auto *group = f.window->measurePage().recordingGroup();
    group->setFileName(f.dir.filePath(QStringLiteral("two.csv")));
    group->setAcquisition(true);
    // The number is taken as a starting point, so the check does not depend on what was recorded
    // before.
    const std::int32_t before = group->recorder().RecordNumber;

    // Two reports between two ticks: the display shows the second, recording
    // counts both (one record each at "100 / s.").
    f.window->displayTimer().stop();
    MeasurementSnapshot first;
    first.IoState = 0x00;
    first.Position = 111;
    MeasurementSnapshot second;
    second.IoState = 0x13;
    second.Position = 222;
    f.counter->injectMeasurement(first);
    f.counter->injectMeasurement(second);
    // Reports arrive through the event loop, so the test has to wait for both. Only then is the
    // display tick called by hand, with the timer stopped so that it cannot show the first report
    // in between.
    QTRY_COMPARE(group->recorder().RecordNumber, before + 2);
    f.window->DisplayTimerTimer();
    QCOMPARE(f.find<QLabel>("LED_display")->text(), QStringLiteral("222"));
    QCOMPARE(f.find<QLabel>("Label_PK1")->text(), QStringLiteral("PK1 ON"));
    QCOMPARE(f.find<QLabel>("Label_PK2")->text(), QStringLiteral("PK2 ON"));
    QCOMPARE(background(f.find<QLabel>("Label_PK1")), fromBgr(ColourYellowGreen));
    QVERIFY(!f.find<Led>("DINA")->status());
    QVERIFY(!f.find<Led>("DINB")->status());
    QVERIFY(f.find<Led>("DINRST")->status());
    QVERIFY(f.find<Led>("LED_acq_active")->status());
}

void tst_MeasurePage::window_resetThroughTheMouse()
{
    test::WindowFixture f;
    f.window->show();
    QVERIFY(f.waitConnected());
    auto *button = f.find<QPushButton>("ButtonResetMinMax");
    QVERIFY(!button->isEnabled());
    // Drops what the window wrote while connecting, so the count below starts from the clicks.
    f.clearWrites();
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(f.find<QCheckBox>("Checkbox_ResetEnable"), Qt::LeftButton);
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(f.waitWrites(code::ResetCounter, 1));
    // Gives a surplus command time to arrive. The count of 1 then also covers the click on the
    // disabled button.
    QTest::qWait(50);
    QCOMPARE(f.writes(code::ResetCounter), 1);
}

// Records through real clicks only, with a pause in the middle, then reads the file back to prove
// that the numbering has neither gaps nor restarts.
void tst_MeasurePage::window_recordingSwitchedByTheMouse()
{
    test::WindowFixture f;
    f.window->show();
    QVERIFY(f.waitConnected());
    auto *group = f.window->measurePage().recordingGroup();
    const QString path = f.dir.filePath(QStringLiteral("mouse.csv"));
    FileDialog::setNextFileName(f.dir.filePath(QStringLiteral("mouse")));
    QTest::mouseClick(f.find<QPushButton>("Button_SaveFilePath"), Qt::LeftButton);
    QCOMPARE(group->fileName(), path);
    // Adds the number column, which the check at the end reads as the third field.
    QTest::mouseClick(f.find<QCheckBox>("Checkbox_SaveDataCnt"), Qt::LeftButton);

    QTest::mouseClick(f.find<QCheckBox>("Checkbox_Acquistion"), Qt::LeftButton);
    QVERIFY(group->acquisition());
    f.counter->setStreaming(true);
    QTRY_VERIFY_WITH_TIMEOUT(lineCount(path) >= 20, 10000);
    QVERIFY(f.find<Led>("LED_acq_active")->status());
    QVERIFY(f.find<Led>("LED_data_save")->status());

    QTest::mouseClick(f.find<QCheckBox>("Checkbox_Acquistion"), Qt::LeftButton);
    QVERIFY(!group->recorder().RecordFileOpen());
    const int stopped = lineCount(path);
    QTest::qWait(200); // reports keep coming; nothing more is written
    QCOMPARE(lineCount(path), stopped);
    QVERIFY(!f.find<Led>("LED_acq_active")->status());

    // Ticked again: appends, numbering goes on.
    QTest::mouseClick(f.find<QCheckBox>("Checkbox_Acquistion"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(lineCount(path) >= stopped + 5, 10000);
    // Reports stop before the box is unticked, so the file no longer grows when it is read below.
    f.counter->setStreaming(false);
    QTest::mouseClick(f.find<QCheckBox>("Checkbox_Acquistion"), Qt::LeftButton);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    std::int32_t previous = 0;
    // The text ends in a line feed, so split() yields an empty last element, which the bound i + 1
    // leaves out.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(';');
        // date; time; number; position; CR
        QCOMPARE(fields.size(), 5);
        // Records end in a separator before CR LF. Splitting one with four values therefore gives
        // five parts, the last holding only the carriage return.
        QCOMPARE(fields.last(), QByteArray("\r"));
        const int number = fields[2].toInt();
        // The first line must be number 1 and line n number n, across the pause too. Reports that
        // came in while the box was off have used up no numbers.
        QCOMPARE(number, previous + 1); // the counting starts before the first tick only
        previous = number;
    }
}

// Creates the QApplication that the widgets need and runs the slots. The .moc include after it is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(tst_MeasurePage)
#include "tst_MeasurePage.moc"
