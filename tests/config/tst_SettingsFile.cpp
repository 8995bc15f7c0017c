// config.ini through the whole window: what a start reads into the controls,
// what a close writes, across several window lifetimes on one settings folder.

#include "app/TForm1.h"
#include "support/WindowFixture.h"
#include "views/widgets/MessageBox.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "support/FileReplacements.h"
#include "support/TestFiles.h"

using namespace norvik;
using norvik::test::WindowFixture;

namespace {

// The same data file that the ProgramOptions test compares with, so the defaults shown by the
// controls must lead to the same bytes as the defaults of the struct.
const QByteArray FirstCloseFile = norvik::test::testData(QStringLiteral("ini/first_close.ini"));

// Several lifetimes of the window on one settings folder, without a counter.
struct Run
{
    // Set before any window exists, because the options are handed over when the first start()
    // builds the fixture.
    Run() { o.plugCounter = false; }
    explicit Run(const QByteArray &config)
        : Run()
    {
        // The bytes must be valid UTF-8 to arrive unchanged, since they pass through a QString;
        // tests that compare the file with their starting bytes depend on it.
        o.configIni = QString::fromUtf8(config);
    }

    void start()
    {
        // The first start builds the fixture with its folder and window. Later ones keep the
        // fixture, and with it the folder, config.ini and the bus, and create just a new window,
        // which is how a restart of the program is imitated.
        if (!f) {
            f = std::make_unique<WindowFixture>(o);
            return;
        }
        // The new window is constructed before the old pointer is replaced, so the previous one
        // must already be gone, through close() or a reset, or two windows would briefly share the
        // folder.
        f->window = std::make_unique<TForm1>(f->bus, TForm1::Environment{f->dir.path(), QLatin1Char('.'), {}});
    }
    // Closes the window as the user does; the window is then destroyed.
    void close()
    {
        // On failure QVERIFY leaves this helper only, and the calling test goes on with the window
        // still there.
        QVERIFY(f->window->close());
        f->window.reset();
    }
    // Read from the disk on each call, so it shows what has been written and not what the controls
    // hold.
    QByteArray file() const { return norvik::test::readBytes(f->configPath()); }

    template<typename T>
    T *find(const char *name) const
    {
        return f->find<T>(name);
    }
    // QAbstractButton is the common base of check boxes and push buttons, so one helper serves
    // both, as does click() below.
    bool checked(const char *name) const { return find<QAbstractButton>(name)->isChecked(); }
    QString label(const char *name) const { return find<QLabel>(name)->text(); }
    QString edit(const char *name) const { return find<QLineEdit>(name)->text(); }
    // A real mouse event is sent, so the control reacts as it would for the user and its handlers
    // run; setting the state directly could skip some of them.
    void click(const char *name) const { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }
    // Replaces an edit's text by typing, as the user does.
    void type(const char *name, const QString &text) const
    {
        QLineEdit *e = find<QLineEdit>(name);
        e->setFocus();
        // Selecting all and pressing Delete empties the edit by itself, so an empty text works
        // too: keyClicks then types nothing.
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
        QCOMPARE(e->text(), text);
    }

    // Read only by the first start(); a change after that has no effect on the later windows.
    WindowFixture::Options o;
    std::unique_ptr<WindowFixture> f;
};

} // namespace

// Where a test needs several program runs, it calls start() and close() in turn on one Run.
// Pointers to controls belong to one window and have to be looked up again after each restart.
class tst_SettingsFile : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and each data row. The list of shown messages is
    // shared by the whole process, so without clearing it one test's messages would be counted in
    // the next.
    void init() { MessageBox::clearShown(); }

    void startWithoutFileAndFirstClose();
    void storedValuesThroughTheWindow_data();
    void storedValuesThroughTheWindow();
    void quotedLabelRoundTrip();
    void chosenPathSurvivesARunWithoutClose();
    void unknownSectionsAndKeysSurvive();
    void readOnlyFileShowsErrorAndWindowCloses();
    void programPageTakesEffectAtNextStart();
    void resetEnable_data();
    void resetEnable();
    void oneReplacementPerPathChoiceAndPerClose();
};

void tst_SettingsFile::startWithoutFileAndFirstClose()
{
    Run r;
    r.start();
    // Starting alone must not create the file; the first close does.
    QVERIFY(!QFile::exists(r.f->configPath()));
    // The two numbers count differently: active language 1 goes with entry 0 of the list, and 0 is
    // also what the Language key stores. The Polish tab title confirms the choice.
    QCOMPARE(r.f->window->siLang().ActiveLanguage(), 1);
    QCOMPARE(r.find<QComboBox>("siLangCombo1")->currentIndex(), 0);
    QCOMPARE(r.find<QTabWidget>("PageControl1")->tabText(0), QStringLiteral("Pomiary"));
    QVERIFY(!r.checked("Checkbox_Acquistion"));
    QCOMPARE(r.find<QComboBox>("ComboBox_AcquistionTime")->currentText(), QStringLiteral("100 / s."));
    QCOMPARE(r.edit("Edit_FileName"), QStringLiteral("pomiary.csv"));
    // Pairs each check box with its default state. The name is passed on as the failure message,
    // which tells which box was wrong.
    const QList<std::pair<const char *, bool>> columns{{"Checkbox_SaveDate", true},     {"Checkbox_SaveTime", true},
                                                       {"Checkbox_SaveDataCnt", false}, {"Checkbox_SaveOutput", false},
                                                       {"Checkbox_SavePos", true},      {"Checkbox_SaveSpeed", false},
                                                       {"Checkbox_SaveCycles", false}};
    for (const auto &[name, on] : columns)
        QVERIFY2(r.checked(name) == on, name);
    auto *tabs = r.find<QTabWidget>("PageControl1");
    for (int i = 0; i < tabs->count(); ++i)
        QVERIFY(tabs->isTabVisible(i));
    QVERIFY(!r.checked("CheckBox_BlockWindows"));
    QVERIFY(!r.checked("Checkbox_ResetEnable"));
    QVERIFY(!r.find<QPushButton>("ButtonResetMinMax")->isEnabled());
    QCOMPARE(r.label("Label_ActualVal"), QStringLiteral("Pozycja"));
    QCOMPARE(r.label("Label_Speed"), QStringLiteral("Prędkosc"));
    QCOMPARE(r.label("Label_Cycles"), QStringLiteral("Licznik cykli"));
    // The same stored label feeds two places, the header on the display and the edit on the
    // settings page.
    QCOMPARE(r.edit("Edit_LabelDispSpeed"), QStringLiteral("Prędkosc"));

    r.close();
    // All fifteen keys in the order of writing; FileName is not a key of the close.
    QCOMPARE(r.file(), FirstCloseFile);
    // Neither a missing file at the start nor its creation at the close is reported to the user.
    QVERIFY(MessageBox::shown().isEmpty());
}

// Each row follows one value through the control that shows it and back into the file. The close
// writes the state of the control, so a value the control cannot hold is not preserved.
void tst_SettingsFile::storedValuesThroughTheWindow_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("control"); // a check box, or a header label
    QTest::addColumn<QString>("shown");   // "on"/"off" for a check box, else the header text
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("SaveDate 5 reads true, written as 1")
        << QByteArray("[Options]\r\nSaveDate=5\r\n") << "Checkbox_SaveDate" << "on" << QByteArray("\r\nSaveDate=1\r\n");
    // The text yes is not a number, so SaveTime falls back to its default, which is on, and the
    // close replaces the text with 1.
    QTest::newRow("SaveTime not a number gives the default")
        << QByteArray("[Options]\r\nSaveTime=yes\r\n") << "Checkbox_SaveTime" << "on"
        << QByteArray("\r\nSaveTime=1\r\n");
    QTest::newRow("SavePos 0") << QByteArray("[Options]\r\nSavePos=0\r\n") << "Checkbox_SavePos" << "off"
                               << QByteArray("\r\nSavePos=0\r\n");
    QTest::newRow("LabelSpeed present but empty")
        << QByteArray("[Program options]\r\nLabelSpeed=\r\n") << "Label_Speed" << "" << QByteArray("\r\nLabelSpeed=\r\n");
    QTest::newRow("LabelSpeed absent")
        << QByteArray("[Program options]\r\nLabelCycles=Cykle\r\n") << "Label_Speed" << "Prędkosc"
        << QByteArray("\r\nLabelSpeed=Prędkosc\r\n");
    // The list has no entry for 9, so nothing is selected and the shown text is empty. The close
    // takes the list's index, which is then -1, and the stored 9 is lost; without a window the
    // options would have kept it.
    QTest::newRow("rate out of range: no selection, -1 written")
        << QByteArray("[Options]\r\nDataAcquistionSpeed=9\r\n") << "ComboBox_AcquistionTime" << ""
        << QByteArray("\r\nDataAcquistionSpeed=-1\r\n");
    // clang-format on
}

void tst_SettingsFile::storedValuesThroughTheWindow()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, control);
    QFETCH(QString, shown);
    QFETCH(QByteArray, written);
    Run r(config);
    r.start();
    // Looked up as a plain QObject, because the rows name controls of different types; the casts
    // below then choose how the shown value is read.
    QObject *object = r.f->window->findChild<QObject *>(control);
    QVERIFY(object);
    if (auto *box = qobject_cast<QAbstractButton *>(object))
        QCOMPARE(box->isChecked() ? QStringLiteral("on") : QStringLiteral("off"), shown);
    else if (auto *label = qobject_cast<QLabel *>(object))
        QCOMPARE(label->text(), shown);
    else if (auto *list = qobject_cast<QComboBox *>(object))
        QCOMPARE(list->currentText(), shown);
    r.close();
    // Checked after the close, since this is the moment at which the options are written.
    QVERIFY2(r.file().contains(written), r.file().constData());
}

// The quotes last for one round only: typed and stored with them, read without them, and then
// stored again from an edit that no longer has them.
void tst_SettingsFile::quotedLabelRoundTrip()
{
    Run r;
    r.start();
    r.type("Edit_LabelDispSpeed", QStringLiteral("\"Obroty\""));
    r.close();
    QVERIFY(r.file().contains("\r\nLabelSpeed=\"Obroty\"\r\n")); // stored with the marks

    r.start();
    QCOMPARE(r.label("Label_Speed"), QStringLiteral("Obroty")); // read back without them
    QCOMPARE(r.edit("Edit_LabelDispSpeed"), QStringLiteral("Obroty"));
    r.close();
    QVERIFY(r.file().contains("\r\nLabelSpeed=Obroty\r\n"));
}

void tst_SettingsFile::chosenPathSurvivesARunWithoutClose()
{
    Run r(QByteArray("[Options]\r\nSaveSpeed=1\r\n"));
    r.start();
    const QString chosen = r.f->dir.filePath(QStringLiteral("dane.csv"));
    // Must be set before the click, which asks for the file name at once.
    FileDialog::setNextFileName(chosen);
    r.click("Button_SaveFilePath");
    QCOMPARE(r.edit("Edit_FileName"), chosen);
    r.click("Checkbox_SaveSpeed"); // never stored: the run ends without a close
    QVERIFY(!r.checked("Checkbox_SaveSpeed"));

    r.f->window.reset(); // the program ends without FormClose
    // The path was stored at the moment of choosing, as the last key of the section. SaveSpeed is
    // still 1, although the box had been cleared by then.
    QCOMPARE(r.file(), QByteArray("[Options]\r\nSaveSpeed=1\r\nFileName=") + chosen.toUtf8() + "\r\n");

    // The folder outlives the window, so this window reads what the interrupted run left behind.
    r.start();
    QCOMPARE(r.edit("Edit_FileName"), chosen);
    QVERIFY(r.checked("Checkbox_SaveSpeed"));
    QVERIFY(MessageBox::shown().isEmpty());
}

// The first run closes without any change and must give back the same bytes; the second changes
// one box and may touch one line.
void tst_SettingsFile::unknownSectionsAndKeysSurvive()
{
    // Every key already present, a section name in another case, unknown keys,
    // comments, blanks and sections the program does not know.
    const QByteArray before = "; written by hand\r\n"
                              "[Other]\r\n"
                              "Key = value with  blanks \r\n"
                              "\r\n"
                              "[options]\r\n"
                              "Checkbox_DataAcquistion=0\r\n"
                              "DataAcquistionSpeed=0\r\n"
                              "Unknown=\"kept\"\r\n"
                              "FILENAME=pomiary.csv\r\n"
                              "SaveDate=1\r\n"
                              "SaveTime=1\r\n"
                              "SaveDataCnt=0\r\n"
                              "SaveOutputs=0\r\n"
                              "SavePos=1\r\n"
                              "SaveSpeed=0\r\n"
                              "SaveCycles=0\r\n"
                              "Language=0\r\n"
                              "[Program options]\r\n"
                              "HideTabs=0\r\n"
                              "ResetEnable=0\r\n"
                              "LabelPosition=Pozycja\r\n"
                              "LabelSpeed=Prędkosc\r\n"
                              "LabelCycles=Licznik cykli\r\n"
                              "Zzz=1\r\n"
                              "[Last]\r\n"
                              "no equals sign\r\n";
    Run r(before);
    r.start();
    r.close();
    // The known keys are all present with values in the form the close itself uses, so rewriting
    // them moves nothing. A missing key would have been added, and a SaveDate=5 would have become
    // 1.
    QCOMPARE(r.file(), before);

    // A changed value is written in its line, nothing else moves.
    r.start();
    r.click("Checkbox_SaveSpeed");
    r.close();
    QByteArray expected = before;
    // The text occurs once in the file, so the replacement touches exactly the line the close has
    // to change.
    expected.replace("SaveSpeed=0", "SaveSpeed=1");
    QCOMPARE(r.file(), expected);
}

// A failed write must not keep the user in the program: the error is shown once, the window closes
// and the file stays as it was.
void tst_SettingsFile::readOnlyFileShowsErrorAndWindowCloses()
{
    const QByteArray content = "[Options]\r\nLanguage=1\r\n";
    Run r(content);
    r.start();
    // Taken away only after the start, so that reading works as usual and just the write at the
    // close is refused.
    QVERIFY(QFile::setPermissions(r.f->configPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    r.click("Checkbox_SaveSpeed");
    // Calls close() on the window and not the helper, which would destroy the window; its
    // visibility is still to be checked.
    QVERIFY(r.f->window->close()); // the window still closes
    QVERIFY(!r.f->window->isVisible());
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().icon, QMessageBox::Critical);
    // The text of the write error with a full stop added.
    QCOMPARE(MessageBox::shown().first().text, QStringLiteral("Unable to write to ") + r.f->configPath() + ".");
    QCOMPARE(r.file(), content);
    r.f->window.reset(); // no second attempt when the window goes
    QCOMPARE(MessageBox::shown().size(), 1);
    QFile::setPermissions(r.f->configPath(), QFile::ReadOwner | QFile::WriteOwner);
}

void tst_SettingsFile::programPageTakesEffectAtNextStart()
{
    Run r;
    r.start();
    // Belongs to the first window and dangles once that is closed, so the pointer is fetched again
    // after the restart.
    auto *tabs = r.find<QTabWidget>("PageControl1");
    r.type("Edit_LabelDispPosition", QStringLiteral("Droga"));
    // An emptied edit is a valid choice: the key is stored without text, and the next start shows
    // an empty header instead of the default label.
    r.type("Edit_LabelDispCycles", QString());
    r.click("CheckBox_BlockWindows");
    // Nothing changes while the program runs.
    QCOMPARE(r.label("Label_ActualVal"), QStringLiteral("Pozycja"));
    QCOMPARE(r.label("Label_Cycles"), QStringLiteral("Licznik cykli"));
    // Tab 1 is the one that HideTabs hides; in this run the box has been ticked, but the tab must
    // stay.
    QVERIFY(tabs->isTabVisible(1));
    r.close();
    QVERIFY(r.file().contains("\r\nHideTabs=1\r\n"));

    r.start();
    tabs = r.find<QTabWidget>("PageControl1");
    QCOMPARE(r.label("Label_ActualVal"), QStringLiteral("Droga"));
    QCOMPARE(r.label("Label_Cycles"), QString());
    QVERIFY(r.checked("CheckBox_BlockWindows"));
    // Only the Settings tab is hidden, so the option can be cleared again.
    QCOMPARE(tabs->isTabVisible(0), true);
    QCOMPARE(tabs->isTabVisible(1), false);
    QCOMPARE(tabs->isTabVisible(2), true);
    QCOMPARE(tabs->isTabVisible(3), true);
    // Clearing the box works like setting it: the tab stays hidden for the rest of this run and
    // returns with the third start.
    r.click("CheckBox_BlockWindows");
    QVERIFY(!tabs->isTabVisible(1));
    r.close();

    r.start();
    QVERIFY(r.find<QTabWidget>("PageControl1")->isTabVisible(1));
    QVERIFY(MessageBox::shown().isEmpty());
}

void tst_SettingsFile::resetEnable_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("absent") << QByteArray() << false;
    QTest::newRow("0") << QByteArray("[Program options]\r\nResetEnable=0\r\n") << false;
    QTest::newRow("1") << QByteArray("[Program options]\r\nResetEnable=1\r\n") << true;
    // Any number other than 0 switches the option on, and hexadecimal is accepted here too.
    QTest::newRow("0x2") << QByteArray("[Program options]\r\nResetEnable=0x2\r\n") << true;
    // clang-format on
}

// Each row starts from one state, flips it with a click and follows the flipped state through the
// button, the file and the next start.
void tst_SettingsFile::resetEnable()
{
    QFETCH(QByteArray, config);
    QFETCH(bool, enabled);
    Run r(config);
    r.start();
    QCOMPARE(r.checked("Checkbox_ResetEnable"), enabled);
    QCOMPARE(r.find<QPushButton>("ButtonResetMinMax")->isEnabled(), enabled);
    // The box acts at once and is stored at close.
    r.click("Checkbox_ResetEnable");
    // Unlike the labels and the hidden tab, this option changes the button during the run, without
    // a restart.
    QCOMPARE(r.find<QPushButton>("ButtonResetMinMax")->isEnabled(), !enabled);
    r.close();
    // The file holds the opposite of the state at the start: the row with 0x2 reads as on, is
    // clicked off and ends as ResetEnable=0.
    QVERIFY(r.file().contains(enabled ? "\r\nResetEnable=0\r\n" : "\r\nResetEnable=1\r\n"));
    r.start();
    QCOMPARE(r.find<QPushButton>("ButtonResetMinMax")->isEnabled(), !enabled);
}

// config.ini is replaced once by a path choice and once by a close, however
// many keys the close writes; the keys it does not know stay where they were.
void tst_SettingsFile::oneReplacementPerPathChoiceAndPerClose()
{
    // A complete file with its own keys and bare line feeds, so that any unwanted rewriting would
    // show in the final comparison.
    const QByteArray kept = norvik::test::testData(QStringLiteral("ini/kept.ini"));
    Run r(kept);
    r.start();
    // Watching begins after the start, so the writing of the starting file does not count.
    norvik::test::FileReplacements replacements(r.f->configPath());
    QVERIFY(replacements.watching());

    const QString chosen = r.f->dir.filePath(QStringLiteral("dane.csv"));
    FileDialog::setNextFileName(chosen);
    r.click("Button_SaveFilePath");
    // The path is already on the disk here, before any close.
    QCOMPARE(replacements.count(), 1);

    r.click("Checkbox_SaveSpeed");
    r.close();
    // The count runs on: one replacement from the path choice and one from the close, which writes
    // fifteen keys.
    QCOMPARE(replacements.count(), 2);
    QByteArray expected = kept;
    expected.replace("FileName=C:\\Pomiary\\dane.csv\n", "FileName=" + chosen.toUtf8() + "\n");
    expected.replace("SaveSpeed=1\n", "SaveSpeed=0\n");
    // Guards the two replacements above: if neither pattern occurred in the data file, the
    // expected bytes would equal the starting ones.
    QVERIFY(expected != kept);
    QCOMPARE(r.file(), expected);
    QVERIFY(MessageBox::shown().isEmpty());
}

// Creates a QApplication, which the window and its widgets need. The moc file is included for the
// class with Q_OBJECT defined in this source file.
QTEST_MAIN(tst_SettingsFile)
#include "tst_SettingsFile.moc"
