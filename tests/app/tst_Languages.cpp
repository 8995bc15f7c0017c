// The language switch through the whole window: the selector driven with the
// keyboard and the mouse, on the simulated counter, with config.ini in a
// temporary folder.

#include "app/TForm1.h"
#include "texts/TextTable.h"
#include "support/TestFiles.h"
#include "support/WindowFixture.h"
#include "views/settings/SettingsPage.h"
#include "views/widgets/MessageBox.h"
#include "views/widgets/StatusBar.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QTest>

using namespace norvik;
using norvik::test::readBytes;
using norvik::test::WindowFixture;

namespace {

using Texts = QMap<QString, QString>;

// Every text a user can see or hover over, keyed "Control.property": captions,
// hints, font families, edit texts, item lists with their selection, tab
// captions, status panels and the window caption.
Texts snapshot(TForm1 &window)
{
    Texts s;
    s[QStringLiteral("TForm1.caption")] = window.windowTitle();
    for (QWidget *w : window.findChildren<QWidget *>()) {
        // Unnamed widgets would all share one key, and Qt gives many of its own inner widgets
        // names starting with "qt_". Both are left out, so a key points to a control the window
        // itself has named.
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        const QString k = name + QLatin1Char('.');
        s[k + QStringLiteral("hint")] = w->toolTip();
        s[k + QStringLiteral("font")] = w->font().family();
        // These classes do not derive from one another, so at most one branch matches and the
        // order of the casts does not matter. QAbstractButton covers push buttons and check boxes
        // alike. A widget of another class still has its hint and font recorded above.
        if (auto *label = qobject_cast<QLabel *>(w))
            s[k + QStringLiteral("caption")] = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            s[k + QStringLiteral("caption")] = button->text();
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            s[k + QStringLiteral("caption")] = group->title();
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            s[k + QStringLiteral("text")] = edit->text();
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(w))
            s[k + QStringLiteral("text")] = memo->toPlainText();
        else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            // The items become one text with a line break between them, which the tests split
            // again to look at a single item. The selection gets a key of its own, so new item
            // texts and a lost selection show up as two separate changes.
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items.append(combo->itemText(i));
            s[k + QStringLiteral("items")] = items.join(QLatin1Char('\n'));
            s[k + QStringLiteral("index")] = QString::number(combo->currentIndex());
        }
    }
    // A tab's caption belongs to the QTabWidget and not to the page, so the loop over the widgets
    // cannot find it. It is stored under the page's object name, for example
    // "TabSheet_Configuration.caption", which does not depend on the order of the tabs.
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    for (int i = 0; i < tabs->count(); ++i)
        s[tabs->widget(i)->objectName() + QStringLiteral(".caption")] = tabs->tabText(i);
    s[QStringLiteral("StatusBar.panel0")] = window.statusBar().panelText(0);
    s[QStringLiteral("StatusBar.panel1")] = window.statusBar().panelText(1);
    return s;
}

// Keys whose values differ, as "key: before -> after" for a readable failure.
QStringList differences(const Texts &before, const Texts &after)
{
    // A key missing from after reads there as an empty text, so it is listed with nothing behind
    // the arrow if it held a text before. The second loop adds keys that only after has, such as
    // those of a control created in between.
    QStringList d;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (after.value(it.key()) != it.value())
            d.append(it.key() + QStringLiteral(": ") + it.value() + QStringLiteral(" -> ") + after.value(it.key()));
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()))
            d.append(it.key() + QStringLiteral(" appeared"));
    return d;
}

QStringList changedKeys(const Texts &before, const Texts &after)
{
    // Walks the keys of before only, so a key that is new in after is not listed. The caller
    // compares the result with a list of its own, which is why bare keys are returned here and not
    // the readable lines of differences().
    QStringList keys;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (after.value(it.key()) != it.value())
            keys.append(it.key());
    return keys;
}

QComboBox *selector(WindowFixture &f)
{
    return f.find<QComboBox>("siLangCombo1");
}

// Picks a language in the selector with the arrow keys, as a user does.
void chooseWithKeyboard(WindowFixture &f, int index)
{
    // Each key press should move the selection by one entry, until the wanted index is reached.
    // From -1, no selection, one Key_Down leads to 0. If a press moves nothing, QVERIFY2 records
    // the failure and returns from this helper, which also keeps the loop from running forever;
    // the calling test then goes on with its next line.
    QComboBox *combo = selector(f);
    combo->setFocus();
    while (combo->currentIndex() != index) {
        const int before = combo->currentIndex();
        QTest::keyClick(combo, index > before ? Qt::Key_Down : Qt::Key_Up);
        QVERIFY2(combo->currentIndex() != before, "the selector did not move");
    }
}

// Opens the selector's list with the mouse and clicks an item.
void chooseWithMouse(WindowFixture &f, int index)
{
    QComboBox *combo = selector(f);
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView *view = combo->view();
    QTRY_VERIFY(view->isVisible());
    // The list ignores a release that comes too soon after the press that opened it.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    // visualRect() answers in the coordinates of the view's viewport, so the move and the click
    // are sent to the viewport and not to the view or the combo box.
    const QRect item = view->visualRect(view->model()->index(index, 0));
    QTest::mouseMove(view->viewport(), item.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    QTRY_VERIFY(!view->isVisible());
}

// Every value the Settings page holds: edit texts, list selections, check boxes.
Texts settingsValues(WindowFixture &f)
{
    Texts v;
    QWidget *page = &f.window->settingsPage();
    // findChildren() searches the whole tree below the page, so fields nested in group boxes are
    // found too. The keys are bare object names without a property: "Edit_P1" holds a text such as
    // "12.5", "ComboBoxBaudrate" an index such as "3".
    for (auto *e : page->findChildren<QLineEdit *>())
        v[e->objectName()] = e->text();
    for (auto *c : page->findChildren<QComboBox *>())
        v[c->objectName()] = QString::number(c->currentIndex());
    // Push buttons that cannot be checked hold no value, so they are passed over.
    for (auto *b : page->findChildren<QAbstractButton *>())
        if (b->isCheckable())
            v[b->objectName()] = b->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    return v;
}

// Counter parameters away from the first list entries, so a lost selection shows.
SimCounter::Parameters unusualParameters()
{
    // The tests look for some of these values in the window: P1 = 12.5 as the text "12.5" in
    // Edit_P1, CLR = 4 as index 4 of ComboBoxResetMode, and RS2 = 17 as index 16 of
    // ComboBoxModbusAddress. Change them here and those checks must change as well.
    SimCounter::Parameters p;
    p.P1 = 12.5f;
    p.P2 = -3.0f;
    p.PtIn = 2.5f;
    p.PMOD = 2;
    p.DIV = 4.0f;
    p.OFFS = 1.5f;
    p.IN = 1;
    p.FILT = true;
    p.DP = 1;
    p.SPD = 2;
    p.DISP = 1;
    p.MEM = true;
    p.RS1 = 3;
    p.CLR = 4;
    p.RS2 = 17;
    p.BEP = false;
    p.LED = 7;
    return p;
}

QString labelText(WindowFixture &f, const char *name)
{
    return f.find<QLabel>(name)->text();
}

QString editText(WindowFixture &f, const char *name)
{
    return f.find<QLineEdit>(name)->text();
}

// The displays show "00.0" until the first display tick writes the snapshot.
void waitDisplayTick(WindowFixture &f)
{
    // Without this wait the first tick could fall between two snapshots and appear as a difference
    // that the language switch did not cause.
    QTRY_VERIFY(f.find<QLabel>("LED_display")->text() != QLatin1String("00.0"));
}

// The report the window writes to the counter after it has applied a configuration. Waiting for it
// tells a test that the configuration has arrived and been worked through.
constexpr std::uint8_t ConfigurationDone = 0xA1;

} // namespace

// Each test builds its own WindowFixture, so windows, counters and settings do not carry over from
// one to the next. A slot ending in _data supplies the rows for the slot of the same name, which
// then runs once for each row.
class tst_Languages : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function and again before each data row. The log of
    // shown boxes outlives a window, so without this the checks for an empty log or for exactly
    // one box would also count boxes from earlier runs.
    void init() { MessageBox::clearShown(); }

    void polishToEnglishAndBackRestoresEveryText();
    void statusTextsStayUntilTheNextMessage();
    void switchWhileConnectedAndRecordingKeepsData();
    void choosingTheActiveLanguageChangesNothing_data();
    void choosingTheActiveLanguageChangesNothing();
    void startInEnglishKeepsStoredLabels_data();
    void startInEnglishKeepsStoredLabels();
    void qtTextsFollowTheLanguage();
    void languageOutOfRangeAtStart_data();
    void languageOutOfRangeAtStart();
};

// Takes three snapshots, in Polish, English and Polish again, and compares them as a whole. A
// control that is forgotten in the switch therefore fails the test even though no line here names
// it.
void tst_Languages::polishToEnglishAndBackRestoresEveryText()
{
    WindowFixture f;
    // Set before waitConnected() lets window and counter talk, so that the configuration the
    // window receives already carries these values.
    f.counter->setParameters(unusualParameters());
    QVERIFY(f.waitConnected());
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    waitDisplayTick(f);

    const Texts polish = snapshot(*f.window);
    // Makes sure the counter's values have reached the lists. With the lists still at their first
    // entries, the later check that selections survive the switch would prove little.
    QCOMPARE(polish.value("ComboBoxResetMode.index"), QStringLiteral("4"));
    QCOMPARE(polish.value("ComboBoxModbusAddress.index"), QStringLiteral("16"));

    chooseWithKeyboard(f, 1);
    // The selector counts from 0 and ActiveLanguage() from 1, so index 1, English, is language 2.
    QCOMPARE(f.window->siLang().ActiveLanguage(), 2);
    const Texts english = snapshot(*f.window);
    QCOMPARE(english.value("TabSheet_Configuration.caption"), QStringLiteral("Settings"));
    QCOMPARE(english.value("Label_PK_settings.caption"), QStringLiteral("Relay outputs settings"));
    QCOMPARE(english.value("Label_PK_settings.hint"), QStringLiteral("Configure the relay outputs and counter mode"));
    QCOMPARE(english.value("ComboBoxResetMode.items").split('\n').value(4), QStringLiteral("LO  - low  (0V)"));
    QCOMPARE(english.value("ComboBoxSpeedUnit.items"), QStringLiteral("X/Sek\nX/Min\nX/Hour"));
    // The selector names each language in that language, so its own items stay as they are under
    // English.
    QCOMPARE(english.value("siLangCombo1.items"), QStringLiteral("Polski\nEnglish"));
    // An English switch at run time leaves the caption, since the English entry is empty.
    QCOMPARE(english.value("TForm1.caption"), QStringLiteral("NORVIK-PC v1.01"));
    // Every drop-down list keeps its selection across the new item texts.
    for (auto it = polish.cbegin(); it != polish.cend(); ++it)
        if (it.key().endsWith(QLatin1String(".index")) && !it.key().startsWith(QLatin1String("siLangCombo1")))
            QVERIFY2(english.value(it.key()) == it.value(), qPrintable(it.key()));
    // Exactly the entries whose two texts differ changed, plus the label edits
    // and the selector itself.
    QStringList expectedChanges{"siLangCombo1.index", "Edit_LabelDispPosition.text", "Edit_LabelDispSpeed.text",
                                "Edit_LabelDispCycles.text"};
    // The expected changes are worked out from the text table itself, so a new entry is covered
    // without touching this test. A text left in Polish and a control that changed without an
    // entry both make the two lists differ.
    const TextTable &table = f.window->siLang().table();
    // The suffix turns a table key into a snapshot key: Label_PK_settings in stHints becomes
    // "Label_PK_settings.hint". Keys in stMultiLines already end in a property, so their suffix is
    // empty and only ".Items" is changed to the ".items" that snapshot() writes.
    const QList<std::pair<QString, QString>> sections{
        {"stCaptions", ".caption"}, {"stHints", ".hint"}, {"stMultiLines", ""}};
    for (const auto &[section, suffix] : sections)
        for (const TextTable::Entry &entry : table.entries(section))
            if (entry.key != QLatin1String("TForm1") && !entry.english.isEmpty() && entry.english != entry.polish)
                expectedChanges.append(suffix.isEmpty() ? QString(entry.key).replace(".Items", ".items")
                                                        : entry.key + suffix);
    // One list is in table order and the other in the map's key order, so both are sorted before
    // they are compared.
    expectedChanges.sort();
    QStringList changed = changedKeys(polish, english);
    changed.sort();
    QCOMPARE(changed, expectedChanges);

    chooseWithKeyboard(f, 0);
    QCOMPARE(f.window->siLang().ActiveLanguage(), 1);
    const Texts back = snapshot(*f.window);
    // Only two texts may differ from the start: the Polish entry sets the bare
    // caption, and the speed header takes the table's "Prędkosć" where the start
    // showed the stored default "Prędkosc".
    QCOMPARE(back.value("TForm1.caption"), QStringLiteral("NORVIK-PC"));
    QCOMPARE(back.value("Label_Speed.caption"), QStringLiteral("Prędkosć"));
    // Starts from the first Polish snapshot and changes only the entries that are known to end up
    // different. Everything else must come back letter for letter, and differences() also reports
    // controls that have appeared.
    Texts expected = polish;
    expected["siLangCombo1.index"] = QStringLiteral("0");
    expected["TForm1.caption"] = QStringLiteral("NORVIK-PC");
    expected["Label_Speed.caption"] = QStringLiteral("Prędkosć");
    const QStringList diff = differences(expected, back);
    QVERIFY2(diff.isEmpty(), qPrintable(diff.join(QLatin1Char('\n'))));
    QVERIFY(MessageBox::shown().isEmpty());
}

// Status texts are written when something happens and are not translated afterwards. The test
// follows three of them, the two panels and the USBCOM_Status edit, and shows that each turns
// English only with its own next message.
void tst_Languages::statusTextsStayUntilTheNextMessage()
{
    WindowFixture f;
    QVERIFY(f.waitConnected());
    StatusBar &bar = f.window->statusBar();
    auto *status = f.find<QLineEdit>("USBCOM_Status");

    // An acknowledgement in Polish, then the configuration it asks for.
    f.clearWrites();
    // The writes are cleared before the click, so the wait below cannot be met by the
    // ConfigurationDone that was sent while connecting.
    QTest::mouseClick(f.find<QPushButton>("Btn_SavePK"), Qt::LeftButton);
    QTRY_COMPARE(bar.panelText(0), QStringLiteral("Konfiguracja przekaźników zapisana"));
    QVERIFY(f.waitWrites(ConfigurationDone, 1));
    QCOMPARE(status->text(), QStringLiteral("Połączono z NORVIK ver.1.01"));
    QCOMPARE(bar.panelText(1), QStringLiteral("Połączony"));

    chooseWithKeyboard(f, 1);
    QCOMPARE(bar.panelText(0), QStringLiteral("Konfiguracja przekaźników zapisana"));
    QCOMPARE(status->text(), QStringLiteral("Połączono z NORVIK ver.1.01"));
    QCOMPARE(bar.panelText(1), QStringLiteral("Połączony"));

    // The next messages come in English.
    f.clearWrites();
    QTest::mouseClick(f.find<QPushButton>("Btn_SaveRS485"), Qt::LeftButton);
    QTRY_COMPARE(bar.panelText(0), QStringLiteral("RS485 settings saved"));
    // The status edit gets its English text with the configuration that follows the save. It is
    // compared once, without a retry, so this wait has to come first.
    QVERIFY(f.waitWrites(ConfigurationDone, 1));
    QCOMPARE(status->text(), QStringLiteral("Connected to NORVIK ver.1.01"));
    QCOMPARE(bar.panelText(1), QStringLiteral("Połączony")); // no link message yet

    // Losing the counter brings a link message, which renews panel 1 and the status edit. Panel 0
    // gets no new message and keeps the text of the last save.
    f.bus.unplug(f.counterPath);
    QTRY_COMPARE(bar.panelText(1), QStringLiteral("Disconnected"));
    QCOMPARE(status->text(), QStringLiteral("No connection"));
    QCOMPARE(bar.panelText(0), QStringLiteral("RS485 settings saved"));
}

void tst_Languages::switchWhileConnectedAndRecordingKeepsData()
{
    // Declared before the fixture and so destroyed after it: the window is gone before the folder
    // with its record file is removed.
    QTemporaryDir records;
    const QString recordPath = records.filePath(QStringLiteral("rec.csv"));
    WindowFixture::Options o;
    o.streaming = true;
    // Recording is switched on through the settings, before the window exists. Speed 3 is not the
    // first entry of ComboBox_AcquistionTime, so a list that falls back to the start when its
    // items are replaced would be noticed.
    o.configIni = QStringLiteral("[Options]\r\nCheckbox_DataAcquistion=1\r\nDataAcquistionSpeed=3\r\nFileName=%1\r\n")
                      .arg(recordPath);
    WindowFixture f(o);
    f.counter->setParameters(unusualParameters());
    QVERIFY(f.waitConnected());
    // Three line ends show that recording is really under way before the first switch.
    QTRY_VERIFY(readBytes(recordPath).count('\n') >= 3);

    const QString status = editText(f, "USBCOM_Status");
    const Texts values = settingsValues(f);
    QCOMPARE(status, QStringLiteral("Połączono z NORVIK ver.1.01"));
    QCOMPARE(values.value("Edit_P1"), QStringLiteral("12.5"));
    QCOMPARE(values.value("ComboBoxBaudrate"), QStringLiteral("3"));

    // The window starts in Polish, so going to 1 and then to 0 makes two real switches. Both are
    // compared with the values from before the first one, and the status keeps its Polish wording
    // because no new message arrives.
    for (int language : {1, 0}) {
        chooseWithKeyboard(f, language);
        QCOMPARE(editText(f, "USBCOM_Status"), status);
        QCOMPARE(editText(f, "Edit_FileName"), recordPath);
        QCOMPARE(f.find<QComboBox>("ComboBox_AcquistionTime")->currentIndex(), 3);
        QVERIFY(f.find<QAbstractButton>("Checkbox_Acquistion")->isChecked());
        const QStringList diff = differences(values, settingsValues(f));
        QVERIFY2(diff.isEmpty(), qPrintable(diff.join(QLatin1Char('\n'))));
    }
    // Recording went on through both switches.
    const qsizetype lines = readBytes(recordPath).count('\n');
    // The lines were counted after the second switch, so growth beyond that number can only come
    // from data written in the final language.
    QTRY_VERIFY(readBytes(recordPath).count('\n') > lines);
    QVERIFY(MessageBox::shown().isEmpty());
}

void tst_Languages::choosingTheActiveLanguageChangesNothing_data()
{
    // clang-format off
    QTest::addColumn<int>("language");
    QTest::newRow("Polski") << 0;
    QTest::newRow("English") << 1;
    // clang-format on
}

void tst_Languages::choosingTheActiveLanguageChangesNothing()
{
    QFETCH(int, language);
    WindowFixture::Options o;
    // "Cykle" is neither the Polish table text, "Licznik cykli", nor the English one, "Cycle
    // counter". If picking the active language applied the table again, the header would lose it
    // in either row.
    o.configIni =
        QStringLiteral("[Options]\r\nLanguage=%1\r\n[Program options]\r\nLabelCycles=Cykle\r\n").arg(language);
    WindowFixture f(o);
    QVERIFY(f.waitConnected());
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    waitDisplayTick(f);
    const Texts before = snapshot(*f.window);

    // QComboBox reports a pick with its activated signal even when the index stays the same, so
    // code that answers to that signal runs here. The arrow keys cannot make such a pick.
    chooseWithMouse(f, language);
    chooseWithKeyboard(f, language); // no key press at all: already there
    QCOMPARE(selector(f)->currentIndex(), language);

    // Not re-applied: the caption keeps its version, the headers their stored texts.
    const QStringList diff = differences(before, snapshot(*f.window));
    QVERIFY2(diff.isEmpty(), qPrintable(diff.join(QLatin1Char('\n'))));
    // Under Polish a fresh application of the table would leave the bare "NORVIK-PC". Under
    // English the caption would stay either way, so there the header below is the telling check.
    QCOMPARE(f.window->windowTitle(), QStringLiteral("NORVIK-PC v1.01"));
    QCOMPARE(labelText(f, "Label_Cycles"), QStringLiteral("Cykle"));
    QVERIFY(MessageBox::shown().isEmpty());
}

void tst_Languages::startInEnglishKeepsStoredLabels_data()
{
    // clang-format off
    QTest::addColumn<QString>("stored");
    // Both spellings must be read as index 1, which is English.
    QTest::newRow("decimal") << "1";
    QTest::newRow("hexadecimal") << "0x1";
    // clang-format on
}

// At start the table's texts go in first and the stored settings replace some of them. At run time
// a switch does the reverse and overwrites the stored labels. The test walks through both, then
// closes the window to see which texts reach the file.
void tst_Languages::startInEnglishKeepsStoredLabels()
{
    QFETCH(QString, stored);
    WindowFixture::Options o;
    // With no counter the link soon reports "Disconnected". Waiting for that message below also
    // makes sure the status edit has its English text before it is read.
    o.plugCounter = false;
    o.configIni = QStringLiteral("[Options]\r\nLanguage=%1\r\n[Program options]\r\n"
                                 "LabelPosition=Wynik\r\nLabelSpeed=Obroty\r\nLabelCycles=Cykle\r\n")
                      .arg(stored);
    WindowFixture f(o);
    QTRY_COMPARE(f.window->statusBar().panelText(1), QStringLiteral("Disconnected"));

    QCOMPARE(f.window->siLang().ActiveLanguage(), 2);
    QCOMPARE(selector(f)->currentIndex(), 1);
    QCOMPARE(f.window->windowTitle(), QStringLiteral("NORVIK-PC v1.01"));
    auto *tabs = f.find<QTabWidget>("PageControl1");
    QCOMPARE(tabs->tabText(0), QStringLiteral("Measurement"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Settings"));
    QCOMPARE(f.find<QAbstractButton>("Checkbox_Acquistion")->text(), QStringLiteral("Activate data acquisition"));
    QCOMPARE(f.find<QComboBox>("ComboBoxInMode")->itemText(1), QStringLiteral("U-D (up-down)"));
    QCOMPARE(f.find<QWidget>("LED_data_save")->toolTip(), QStringLiteral("Save info"));
    QCOMPARE(editText(f, "USBCOM_Status"), QStringLiteral("No connection"));
    // The settings win over the table: path, headers and label edits as stored.
    QCOMPARE(editText(f, "Edit_FileName"), QStringLiteral("pomiary.csv"));
    QCOMPARE(labelText(f, "Label_ActualVal"), QStringLiteral("Wynik"));
    QCOMPARE(labelText(f, "Label_Speed"), QStringLiteral("Obroty"));
    QCOMPARE(labelText(f, "Label_Cycles"), QStringLiteral("Cykle"));
    QCOMPARE(editText(f, "Edit_LabelDispPosition"), QStringLiteral("Wynik"));
    QCOMPARE(editText(f, "Edit_LabelDispSpeed"), QStringLiteral("Obroty"));
    QCOMPARE(editText(f, "Edit_LabelDispCycles"), QStringLiteral("Cykle"));

    // A switch at run time gives headers and edits the table's texts.
    chooseWithKeyboard(f, 0);
    QCOMPARE(f.window->windowTitle(), QStringLiteral("NORVIK-PC"));
    QCOMPARE(labelText(f, "Label_ActualVal"), QStringLiteral("Pozycja"));
    QCOMPARE(labelText(f, "Label_Speed"), QStringLiteral("Prędkosć"));
    QCOMPARE(labelText(f, "Label_Cycles"), QStringLiteral("Licznik cykli"));
    // Headers and edits have table texts of their own, which need not agree: here "Prędkosć"
    // stands in the header and "Prędkosc" in the edit, and in English "Positions" stands against
    // "Position".
    QCOMPARE(editText(f, "Edit_LabelDispPosition"), QStringLiteral("Pozycja"));
    QCOMPARE(editText(f, "Edit_LabelDispSpeed"), QStringLiteral("Prędkosc"));
    QCOMPARE(editText(f, "Edit_LabelDispCycles"), QStringLiteral("Licznik cykli"));

    chooseWithKeyboard(f, 1);
    // The version does not return: the switch to Polish removed it, and the empty English entry
    // leaves the caption as it finds it.
    QCOMPARE(f.window->windowTitle(), QStringLiteral("NORVIK-PC"));
    QCOMPARE(labelText(f, "Label_ActualVal"), QStringLiteral("Positions"));
    QCOMPARE(labelText(f, "Label_Speed"), QStringLiteral("Speed"));
    QCOMPARE(labelText(f, "Label_Cycles"), QStringLiteral("Cycle counter"));
    QCOMPARE(editText(f, "Edit_LabelDispPosition"), QStringLiteral("Position"));
    QCOMPARE(editText(f, "Edit_LabelDispSpeed"), QStringLiteral("Speed"));
    QCOMPARE(editText(f, "Edit_LabelDispCycles"), QStringLiteral("Cycle counter"));

    // The next close stores the edits' texts and the language.
    QVERIFY(f.window->close());
    const QByteArray file = readBytes(f.configPath());
    // The file holds the selector's index, 1, and not the active language, 2. It is written in
    // decimal even when the start value was "0x1".
    QVERIFY(file.contains("\r\nLanguage=1\r\n"));
    // "Position" and not the header's "Positions" shows that the edits are what is saved. The line
    // breaks in the pattern make it match whole lines, in this order.
    QVERIFY(file.contains("\r\nLabelPosition=Position\r\nLabelSpeed=Speed\r\nLabelCycles=Cycle counter\r\n"));
    QVERIFY(MessageBox::shown().isEmpty());
}

// Qt's own dialogs speak the window's language: the file dialog under the
// Polish interface, and again in English after a switch.
void tst_Languages::qtTextsFollowTheLanguage()
{
    WindowFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    // Builds a new dialog for each call, so its texts are looked up in the language active at that
    // moment. A child that is not found gives an empty text, which fails the comparison instead of
    // ending the program.
    const auto dialogTexts = [&] {
        QFileDialog dialog(f.window.get());
        // A dialog drawn by the platform has no Qt child widgets to read, so Qt's own dialog is
        // asked for.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        auto *lookIn = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
        return QStringList{buttons ? buttons->button(QDialogButtonBox::Cancel)->text() : QString(),
                           lookIn ? lookIn->text() : QString()};
    };
    QCOMPARE(f.window->siLang().ActiveLanguage(), 1);
    QCOMPARE(dialogTexts(), (QStringList{QStringLiteral("Anuluj"), QStringLiteral("Szukaj w:")}));
    chooseWithKeyboard(f, 1);
    QCOMPARE(dialogTexts(), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Look in:")}));
    chooseWithKeyboard(f, 0);
    QCOMPARE(dialogTexts().value(0), QStringLiteral("Anuluj"));
}

void tst_Languages::languageOutOfRangeAtStart_data()
{
    // clang-format off
    QTest::addColumn<QString>("stored");
    // The selector has the indexes 0 and 1, so 2 is the first one past the end. "0x10" is 16 and
    // shows that a hexadecimal number is checked against the range too.
    QTest::newRow("two") << "2";
    QTest::newRow("minus one") << "-1";
    QTest::newRow("hexadecimal") << "0x10";
    // clang-format on
}

void tst_Languages::languageOutOfRangeAtStart()
{
    QFETCH(QString, stored);
    // The 0 comes from the selector and not from the file: an index without an item leaves it at
    // -1, and -1 + 1 = 0 lies outside 1 to 2. That is why all the rows expect the same text.
    const QString error = QStringLiteral("TForm1: 0 - is not a valid property value!\nValue must be within [1..2]!");
    WindowFixture::Options o;
    o.plugCounter = false;
    o.configIni = QStringLiteral("[Options]\r\nLanguage=%1\r\nFileName=dane.csv\r\n").arg(stored);
    auto f = std::make_unique<WindowFixture>(o);

    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().text, error);
    QCOMPARE(MessageBox::shown().first().icon, QMessageBox::Critical);
    QCOMPARE(selector(*f)->currentIndex(), -1);
    QCOMPARE(f->window->siLang().ActiveLanguage(), 1);
    // The later start-up steps ran, in Polish.
    QCOMPARE(f->window->windowTitle(), QStringLiteral("NORVIK-PC v1.01"));
    QCOMPARE(editText(*f, "Edit_FileName"), QStringLiteral("dane.csv"));
    QCOMPARE(labelText(*f, "Label_Speed"), QStringLiteral("Prędkosc"));
    QCOMPARE(f->find<QTabWidget>("PageControl1")->tabText(1), QStringLiteral("Ustawienia"));
    QVERIFY(!f->find<QPushButton>("ButtonResetMinMax")->isEnabled());
    // Eight line breaks make nine lines, so the info page was filled in spite of the failed
    // language step.
    QCOMPARE(f->find<QPlainTextEdit>("Memo_Info")->toPlainText().count(QLatin1Char('\n')), 8);

    // The selector's -1 is written back, so the next start fails the same way.
    QVERIFY(f->window->close());
    QVERIFY(readBytes(f->configPath()).contains("\r\nLanguage=-1\r\n"));
    // The old window goes before a new one is built on the same bus and folder, and the log is
    // emptied so that the box counted next belongs to the second start. The new window reads the
    // config.ini just written.
    f->window.reset();
    MessageBox::clearShown();
    f->window = std::make_unique<TForm1>(f->bus, TForm1::Environment{f->dir.path(), QLatin1Char('.'), {}});
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().text, error);

    // Picking Polski mends it: Polish is already active, so nothing is re-applied.
    chooseWithKeyboard(*f, 0);
    QCOMPARE(f->window->windowTitle(), QStringLiteral("NORVIK-PC v1.01"));
    // Still the one box from the start: the pick itself raised no error.
    QCOMPARE(MessageBox::shown().size(), 1);
    QVERIFY(f->window->close());
    QVERIFY(readBytes(f->configPath()).contains("\r\nLanguage=0\r\n"));
    f->window.reset();
    MessageBox::clearShown();
    f->window = std::make_unique<TForm1>(f->bus, TForm1::Environment{f->dir.path(), QLatin1Char('.'), {}});
    QVERIFY(MessageBox::shown().isEmpty());
}

QTEST_MAIN(tst_Languages)
#include "tst_Languages.moc"
