// What a screen reader learns of the window, asked in-process through
// QAccessible as the AT-SPI bridge asks: every edit, drop-down list and check
// box has a name (its label's text, in the active language, renamed on a
// switch; a drop-down list's name carries its entry), its description the
// control's hint and its parameter code or group, the lamps are read-only
// check boxes with an on/off state, the displays carry their header and
// their number, the window is a window, and a focused control is framed.
#include "app/TForm1.h"
#include "core/Contrast.h"
#include "support/WindowFixture.h"
#include "views/widgets/FocusRing.h"
#include "views/widgets/Led.h"

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QAbstractItemView>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QHash>
#include <QTest>
#include <algorithm>

using namespace norvik;
using norvik::test::WindowFixture;

namespace {

QAccessibleInterface *accessible(WindowFixture &f, const QString &name)
{
    QWidget *w = f.window->findChild<QWidget *>(name);
    return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
}

void switchLanguage(WindowFixture &f, int index)
{
    f.find<QComboBox>("siLangCombo1")->setCurrentIndex(index);
    f.window->siLangCombo1Change();
}

} // namespace

class tst_Accessibility : public QObject
{
    Q_OBJECT
private slots:
    void controlNamedByItsLabel_data();
    void controlNamedByItsLabel();
    void everyInputControlHasAName();
    void descriptionCarriesHintAndCode_data();
    void descriptionCarriesHintAndCode();
    void comboBoxNameTellsItsEntry();
    void lampsAreReadOnlyCheckBoxes();
    void saveButtonsToldApart();
    void infoTextTabsAndHiddenList();
    void namedWhileAStartUpBoxIsShown();
    void plainWordsForDecoratedCaptions_data();
    void plainWordsForDecoratedCaptions();
    void lampCaptionsReadOnce_data();
    void lampCaptionsReadOnce();
    void tabBarFocusIsFramed_data();
    void tabBarFocusIsFramed();
    void noFrameBeforeTheKeyboardArrives();
    void focusedControlIsFramed_data();
    void focusedControlIsFramed();
    void displaysCarryTheirValue();
    void windowIsAWindow();
    void comboBoxKeepsItsList();
};

void tst_Accessibility::controlNamedByItsLabel_data()
{
    // clang-format off
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("polish");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("description");
    const auto row = [](const char *control, const char *pl, const char *en, const char *description = "") {
        QTest::newRow(control) << QString::fromLatin1(control) << QString::fromUtf8(pl) << QString::fromUtf8(en)
                               << QString::fromUtf8(description);
    };
    row("USBCOM_Status", "Status połączenia USB", "Connection status");
    row("Edit_P1", "Próg przekaźnika PK1", "PK1 threshold", "1. P1");
    row("Edit_P2", "Próg przekaźnika PK2", "PK2 threshold", "2. P2");
    row("Edit_Ptim", "Czas załączenia", "Pk On time", "3. PtIn");
    row("Edit_DIV", "Dzielnik", "Divider", "5. DIV");
    row("Edit_OFFS", "Offset", "Offset", "6. OFFS");
    row("Edit_FileName", "Scieżka zapisu", "Savefile path");
    row("Edit_LabelDispSpeed", "Etykieta wyswietlacza \"Prędkosć\"", "Display label \"Speed\"");
    row("ComboBox_Decp", "Położenie przecinka", "Decimal point", "9. DP");
    row("ComboBox_AcquistionTime", "Predkosć", "Speed");
    row("siLangCombo1", "Language", "Language");
    row("CheckBox_Beep", "Sygnał dzwiekowy", "Buzzer", "14. BEP");
    row("Checkbox_CntMem", "Pamięć licznika", "Counter memory", "12. MEM");
    row("Checkbox_ResetEnable", "Zezwolenie na zerowanie licznika", "Enable the counter reset");
    row("LED_acq_active", "Aktywna", "Active");
    row("DINRST", "RST", "RST", "Stan wejsc");
    // clang-format on
}

void tst_Accessibility::controlNamedByItsLabel()
{
    QFETCH(QString, control);
    QFETCH(QString, polish);
    QFETCH(QString, english);
    QFETCH(QString, description);
    WindowFixture f;
    QAccessibleInterface *iface = accessible(f, control);
    QVERIFY(iface);
    // A drop-down list is read with its entry: "label: entry".
    auto *combo = f.find<QComboBox>(control.toLatin1().constData());
    const auto withEntry = [combo](const QString &label) {
        return combo ? label + QStringLiteral(": ") + combo->currentText() : label;
    };
    QCOMPARE(iface->text(QAccessible::Name), withEntry(polish));
    if (!description.isEmpty())
        QVERIFY2(iface->text(QAccessible::Description).contains(description),
                 qPrintable(iface->text(QAccessible::Description)));

    switchLanguage(f, 1);
    QCOMPARE(iface->text(QAccessible::Name), withEntry(english));
    switchLanguage(f, 0);
    QCOMPARE(iface->text(QAccessible::Name), withEntry(polish));
}

void tst_Accessibility::everyInputControlHasAName()
{
    WindowFixture f;
    for (int language : {0, 1}) {
        switchLanguage(f, language);
        QStringList unnamed;
        QList<QWidget *> controls;
        for (QLineEdit *e : f.window->findChildren<QLineEdit *>())
            if (!qobject_cast<QComboBox *>(e->parentWidget()))
                controls << e;
        for (QComboBox *c : f.window->findChildren<QComboBox *>())
            controls << c;
        for (QCheckBox *c : f.window->findChildren<QCheckBox *>())
            controls << c;
        for (QWidget *w : controls) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
            const QString name = iface->text(QAccessible::Name);
            // A name that is only the value says nothing ("text, 100").
            if (name.isEmpty() || (iface->role() != QAccessible::CheckBox && name == iface->text(QAccessible::Value)))
                unnamed << w->objectName();
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1String(", "))));
    }
}

void tst_Accessibility::descriptionCarriesHintAndCode_data()
{
    // clang-format off
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("hintPl");
    QTest::addColumn<QString>("hintEn");
    QTest::addColumn<QString>("codePl");
    QTest::addColumn<QString>("codeEn");
    const auto row = [](const char *control, const char *hintPl, const char *hintEn, const char *codePl,
                        const char *codeEn) {
        QTest::newRow(control) << QString::fromLatin1(control) << QString::fromUtf8(hintPl)
                               << QString::fromUtf8(hintEn) << QString::fromUtf8(codePl) << QString::fromUtf8(codeEn);
    };
    row("Edit_DIV", "Wartosc wskazywana = impulsy zliczone / Dzielnik", "Display result = count pulses / Divider",
        "5. DIV", "5. DIV");
    row("ChekBox_Filter", "Filtracja włączona", "Display result = Counter/Divider + Offset", "8. FILT", "8. FILT");
    row("ComboBoxSpeedUnit", "Jednostki pomiaru prędkosci", "Units of measurement of velocity", "10. SPD", "10. SPD");
    row("Checkbox_CntMem", "Gdy aktywne, zapamietuje stan licznika", "If active, the NORVIK stores", "12. MEM",
        "12. MEM");
    row("ComboBoxResetMode", "Reakcja na sygnał resetu RST", "The response to the reset signal", "13. CLR", "13. CLR");
    row("ComboBoxDefaultDisp", "Wskazania licznika po włączeniu zasilania", "Meter display after power", "11. DISP",
        "11. DISP");
    row("ComboBox_AcquistionTime", "Prędkosć zapisu pomiarow do pliku", "Measurements speed record to a file",
        "Rejestracja pomiarow", "Data acquisitions");
    row("LED_data_save", "Info o zapisie", "Save info", "Rejestracja pomiarow", "Data acquisitions");
    // clang-format on
}

// A screen reader reads the description as the control's help: the hint,
// and with it the parameter's code or the group, in either language.
void tst_Accessibility::descriptionCarriesHintAndCode()
{
    QFETCH(QString, control);
    QFETCH(QString, hintPl);
    QFETCH(QString, hintEn);
    QFETCH(QString, codePl);
    QFETCH(QString, codeEn);
    WindowFixture f;
    QAccessibleInterface *iface = accessible(f, control);
    QVERIFY(iface);
    for (const auto &[language, hint, code] : {std::tuple{0, hintPl, codePl}, std::tuple{1, hintEn, codeEn}}) {
        switchLanguage(f, language);
        const QString description = iface->text(QAccessible::Description);
        QVERIFY2(description.contains(hint) && description.contains(code), qPrintable(description));
    }
}

// Qt's AT-SPI bridge gives a screen reader no value of a drop-down list: the
// name is what Orca reads, so it carries the label and the entry, new on
// every change, and the change is announced.
void tst_Accessibility::comboBoxNameTellsItsEntry()
{
    WindowFixture f;
    auto *combo = f.find<QComboBox>("ComboBoxPKMode");
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(combo);
    combo->setCurrentIndex(0);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Tryb pracy: ") + combo->itemText(0));

    static QList<QObject *> renamed;
    renamed.clear();
    QAccessible::installUpdateHandler([](QAccessibleEvent *event) {
        if (event->type() == QAccessible::NameChanged)
            renamed.append(event->object());
    });
    QAccessible::setActive(true);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Tryb pracy: ") + combo->itemText(1));
    QCOMPARE(iface->text(QAccessible::Value), combo->itemText(1));
    QAccessible::installUpdateHandler(nullptr);
    if (QAccessible::isActive())
        QVERIFY(renamed.contains(combo));

    // The language list, which has no label of its own on the page.
    QCOMPARE(accessible(f, QStringLiteral("siLangCombo1"))->text(QAccessible::Name),
             QStringLiteral("Language: Polski"));
}

// A lamp reads as a check box that cannot be changed (a screen reader says
// "check box, checked"; an indicator is "unknown" to it), its state following
// the lamp.
void tst_Accessibility::lampsAreReadOnlyCheckBoxes()
{
    WindowFixture f;
    const char *inputs[] = {"DINA", "DINB", "DINRST"};
    const std::uint8_t bits[] = {0x04, 0x08, 0x10};
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface *lamp = accessible(f, QLatin1String(inputs[i]));
        QVERIFY(lamp);
        QCOMPARE(lamp->role(), QAccessible::CheckBox);
        QVERIFY(lamp->state().checkable && lamp->state().readOnly && !lamp->state().focusable);

        f.window->state().Snapshot.IoState = bits[i];
        f.window->DisplayTimerTimer();
        QVERIFY(lamp->state().checked);
        f.window->state().Snapshot.IoState = 0;
        f.window->DisplayTimerTimer();
        QVERIFY(!lamp->state().checked);
    }
    for (const char *name : {"LED_acq_active", "LED_data_save"}) {
        QAccessibleInterface *lamp = accessible(f, QLatin1String(name));
        QCOMPARE(lamp->role(), QAccessible::CheckBox);
        QVERIFY(!lamp->state().checked);
    }
}

// The settings page's four Save buttons say which group they write.
void tst_Accessibility::saveButtonsToldApart()
{
    WindowFixture f;
    const char *buttons[] = {"Btn_SavePK", "Btn_SaveMeasure", "Btn_SaveRS485", "Btn_SaveOthers"};
    const QStringList polish{QStringLiteral("Zapisz: Konfiguracja wyjsc przekaznikowych"),
                             QStringLiteral("Zapisz: Konfiguracja licznika"),
                             QStringLiteral("Zapisz: Konfiguracja RS485"), QStringLiteral("Zapisz: Pozostale")};
    const QStringList english{QStringLiteral("Save: Relay outputs settings"), QStringLiteral("Save: Counter settings"),
                              QStringLiteral("Save: RS485 settings"), QStringLiteral("Save: Other settings")};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(accessible(f, QLatin1String(buttons[i]))->text(QAccessible::Name), polish.at(i));
    switchLanguage(f, 1);
    for (int i = 0; i < 4; ++i) {
        QAccessibleInterface *button = accessible(f, QLatin1String(buttons[i]));
        QCOMPARE(button->text(QAccessible::Name), english.at(i));
        QCOMPARE(button->role(), QAccessible::Button);
    }
}

namespace {
bool inTree(QAccessibleInterface *iface, const QObject *object)
{
    if (!iface)
        return false;
    if (iface->object() == object)
        return true;
    for (int i = 0; i < iface->childCount(); ++i)
        if (inTree(iface->child(i), object))
            return true;
    return false;
}
} // namespace

// The Info page's text is named; the tab widget is not an unnamed stop of
// the focus (its tab bar is); the hidden device list is not in the tree.
void tst_Accessibility::infoTextTabsAndHiddenList()
{
    WindowFixture f;
    QCOMPARE(accessible(f, QStringLiteral("Memo_Info"))->text(QAccessible::Name),
             QStringLiteral("Informacje o programie"));
    auto *tabs = f.find<QTabWidget>("PageControl1");
    QAccessibleInterface *tabWidget = QAccessible::queryAccessibleInterface(tabs);
    QVERIFY(!tabWidget->state().focusable);
    QVERIFY(!tabWidget->text(QAccessible::Name).isEmpty());
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(tabs->tabBar());
    QCOMPARE(bar->role(), QAccessible::PageTabList);
    QVERIFY(bar->state().focusable);
    f.window->show();
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    tabs->tabBar()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(bar->state().focused);
    QVERIFY(!tabWidget->state().focused);

    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(f.window.get());
    QVERIFY(inTree(window, f.find<QWidget>("Edit_DIV")));
    QVERIFY(!inTree(window, f.find<QWidget>("ListBox1")));
}

// A start-up step that shows a box (an unknown language in config.ini) runs
// its event loop before start-up ends: the window behind it is named already.
void tst_Accessibility::namedWhileAStartUpBoxIsShown()
{
    QStringList names;
    QTimer boxWatch;
    boxWatch.setInterval(10);
    connect(&boxWatch, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !names.isEmpty())
            return;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<TForm1 *>(top))
                for (const char *name : {"Edit_DIV", "ComboBoxPKMode", "DINA", "Btn_SavePK"})
                    names << QAccessible::queryAccessibleInterface(window->findChild<QWidget *>(QLatin1String(name)))
                                 ->text(QAccessible::Name);
        box->button(QMessageBox::Ok)->click();
    });
    boxWatch.start();
    WindowFixture::Options o;
    o.configIni = QStringLiteral("[Options]\r\nLanguage=5\r\n");
    o.realMessageBoxes = true;
    WindowFixture f(o);
    boxWatch.stop();
    QCOMPARE(names.size(), 4);
    QCOMPARE(names.at(0), QStringLiteral("Dzielnik"));
    QVERIFY2(names.at(1).startsWith(QStringLiteral("Tryb pracy")), qPrintable(names.at(1)));
    QCOMPARE(names.at(2), QStringLiteral("A"));
    QVERIFY2(names.at(3).startsWith(QStringLiteral("Zapisz: ")), qPrintable(names.at(3)));
}

void tst_Accessibility::plainWordsForDecoratedCaptions_data()
{
    // clang-format off
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("caption"); // as shown
    QTest::addColumn<QString>("name");    // as read
    QTest::newRow("reset, Polish") << "ButtonResetMinMax" << 1 << "<- Reset ->" << "Reset";
    QTest::newRow("reset, English") << "ButtonResetMinMax" << 2 << "<- Reset ->" << "Reset";
    QTest::newRow("factory, Polish") << "Button_FactorSettings" << 1 << "   Ustawienia fabryczne" << "Ustawienia fabryczne";
    QTest::newRow("factory, English") << "Button_FactorSettings" << 2 << "Factory settings" << "Factory settings";
    // clang-format on
}

// Captions drawn with arrows or leading blanks keep them on screen; a screen
// reader reads the plain words.
void tst_Accessibility::plainWordsForDecoratedCaptions()
{
    QFETCH(QString, control);
    QFETCH(int, language);
    QFETCH(QString, caption);
    QFETCH(QString, name);
    WindowFixture f;
    if (language == 2)
        switchLanguage(f, 1);
    auto *button = f.find<QAbstractButton>(control.toLatin1().constData());
    QCOMPARE(button->text(), caption);
    QCOMPARE(accessible(f, control)->text(QAccessible::Name), name);
}

void tst_Accessibility::lampCaptionsReadOnce_data()
{
    // clang-format off
    QTest::addColumn<QString>("lamp");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("name");
    QTest::newRow("A") << "DINA" << "Label5" << "A";
    QTest::newRow("B") << "DINB" << "Label6" << "B";
    QTest::newRow("RST") << "DINRST" << "Label30" << "RST";
    // clang-format on
}

// An input's lamp is named by the letter beside it; the letter is tied to
// the lamp as its label and says nothing of its own, so "A" is read once.
void tst_Accessibility::lampCaptionsReadOnce()
{
    QFETCH(QString, lamp);
    QFETCH(QString, caption);
    QFETCH(QString, name);
    WindowFixture f;
    QAccessibleInterface *lampIface = accessible(f, lamp);
    QAccessibleInterface *captionIface = accessible(f, caption);
    QVERIFY(lampIface && captionIface);
    QCOMPARE(lampIface->text(QAccessible::Name), name);
    QCOMPARE(f.find<QLabel>(caption.toLatin1().constData())->text(), name); // still shown
    QCOMPARE(captionIface->text(QAccessible::Name), QString());
    // The letter labels the lamp, and the lamp knows its label.
    bool tied = false;
    for (const auto &[other, relation] : captionIface->relations(QAccessible::Labelled))
        tied = tied || other->object() == lampIface->object();
    QVERIFY(tied);
    bool labelled = false;
    for (const auto &[other, relation] : lampIface->relations(QAccessible::Label))
        labelled = labelled || other->object() == captionIface->object();
    QVERIFY(labelled);
}

void tst_Accessibility::tabBarFocusIsFramed_data()
{
    // clang-format off
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
    // clang-format on
}

// The pages' tab bar with the keyboard: its current tab carries a 2 px ring
// in the focus colour, at 3:1 or more against the tab as painted; elsewhere
// the tab has none.
void tst_Accessibility::tabBarFocusIsFramed()
{
    QFETCH(bool, dark);
    WindowFixture f;
    if (dark) {
        // On the window only: the application's palette stays as it was.
        QPalette p = f.window->palette();
        p.setColor(QPalette::Window, QColor(53, 53, 53));
        p.setColor(QPalette::WindowText, Qt::white);
        p.setColor(QPalette::Base, QColor(35, 35, 35));
        p.setColor(QPalette::Button, QColor(53, 53, 53));
        p.setColor(QPalette::ButtonText, Qt::white);
        p.setColor(QPalette::Text, Qt::white);
        p.setColor(QPalette::Highlight, QColor(42, 130, 218));
        f.window->setPalette(p);
    }
    f.window->show();
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    QTabBar *bar = f.find<QTabWidget>("PageControl1")->tabBar();
    bar->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(bar->hasFocus());
    const QImage image = bar->grab().toImage();
    const QRect tab = bar->tabRect(bar->currentIndex());
    // The ring as drawn, in the middle of the tab's left edge.
    const QColor ring = image.pixelColor(tab.left() + 2, tab.center().y());
    const auto countRing = [&](const QImage &shot) {
        int n = 0;
        for (int x = tab.left(); x <= tab.right(); ++x)
            for (int y = tab.top(); y <= tab.bottom(); ++y)
                n += shot.pixelColor(x, y) == ring;
        return n;
    };
    // Two rows and two columns round the tab, less the corners.
    const int onRing = countRing(image);
    QVERIFY2(onRing >= 2 * (tab.width() + tab.height()) * 2 - 40, qPrintable(QString::number(onRing)));
    // The tab's ground: the most frequent colour inside the ring.
    QHash<QRgb, int> counts;
    for (int x = tab.left() + 4; x <= tab.right() - 4; ++x)
        for (int y = tab.top() + 4; y <= tab.bottom() - 4; ++y)
            ++counts[image.pixel(x, y)];
    const QColor ground(std::max_element(counts.cbegin(), counts.cend()).key());
    QVERIFY2(ContrastRatio(ring, ground) >= MinimumGraphicContrast,
             qPrintable(QStringLiteral("%1 on %2").arg(ring.name(), ground.name())));
    QVERIFY2(ContrastRatio(ring, f.window->palette().color(QPalette::Window)) >= MinimumGraphicContrast,
             qPrintable(ring.name()));
    // Elsewhere, the tab has no ring.
    f.find<QWidget>("siLangCombo1")->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!bar->hasFocus());
    const int left = countRing(bar->grab().toImage());
    QVERIFY2(left < 10, qPrintable(QString::number(left)));
}

// A window shown before it is activated (no window manager, or one that
// gives it no focus) draws no focus frame around nothing in its corner.
void tst_Accessibility::noFrameBeforeTheKeyboardArrives()
{
    WindowFixture f;
    auto *ring = f.window->findChild<QWidget *>(QStringLiteral("FocusRing"));
    QVERIFY(ring);
    f.window->show(); // its activation comes as an event, not yet handled
    QVERIFY(!ring->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != f.window.get())
        QVERIFY(!ring->isVisible());
}

void tst_Accessibility::focusedControlIsFramed_data()
{
    // clang-format off
    QTest::addColumn<QString>("control");
    QTest::newRow("display") << QStringLiteral("SpeedDisplay");
    QTest::newRow("button") << QStringLiteral("Button_Refresh");
    QTest::newRow("check box") << QStringLiteral("Checkbox_ResetEnable");
    // clang-format on
}

// The control with the keyboard's focus has a frame of the selection colour
// around it, drawn on the window: the displays (which draw no focus mark)
// and the buttons (whose style's mark is a faint line) alike.
void tst_Accessibility::focusedControlIsFramed()
{
    QFETCH(QString, control);
    WindowFixture f;
    f.window->show();
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    QWidget *w = f.find<QWidget>(control.toLatin1().constData());
    const QRect around = QRect(w->mapTo(f.window.get(), QPoint(0, 0)), w->size()).adjusted(-2, -2, 2, 2);
    const QColor ring = FocusRingColour(w->palette());
    const auto framed = [&](const QImage &image) {
        int n = 0;
        for (int x = around.left(); x <= around.right(); ++x)
            n += image.pixelColor(x, around.top()) == ring && image.pixelColor(x, around.bottom()) == ring;
        for (int y = around.top(); y <= around.bottom(); ++y)
            n += image.pixelColor(around.left(), y) == ring && image.pixelColor(around.right(), y) == ring;
        return n >= around.width() + around.height() - 8;
    };
    QWidget *elsewhere = f.find<QWidget>("siLangCombo1");
    elsewhere->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(elsewhere->hasFocus());
    QVERIFY(!framed(f.window->grab().toImage()));
    w->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w->hasFocus());
    QTRY_VERIFY(framed(f.window->grab().toImage()));
    elsewhere->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!framed(f.window->grab().toImage()));
}

void tst_Accessibility::displaysCarryTheirValue()
{
    WindowFixture f;
    AppState &state = f.window->state();
    state.DecimalPlaces = 3;
    state.Snapshot.Speed = 250.0f;
    state.Snapshot.Position = -12.5f;
    f.window->DisplayTimerTimer();

    QAccessibleInterface *speed = accessible(f, QStringLiteral("SpeedDisplay"));
    QCOMPARE(speed->text(QAccessible::Value), QStringLiteral("250.000"));
    QCOMPARE(speed->text(QAccessible::Name), QStringLiteral("Prędkosc: 250.000")); // the stored header
    QAccessibleInterface *position = accessible(f, QStringLiteral("LED_display"));
    QCOMPARE(position->text(QAccessible::Name), QStringLiteral("Pozycja: -12.500"));

    // A new number is there at the next tick; the header follows the language.
    state.Snapshot.Speed = 7.0f;
    f.window->DisplayTimerTimer();
    QCOMPARE(speed->text(QAccessible::Value), QStringLiteral("7.000"));
    switchLanguage(f, 1);
    QCOMPARE(speed->text(QAccessible::Name), QStringLiteral("Speed: 7.000"));
    QCOMPARE(accessible(f, QStringLiteral("RealCntDisplay"))->text(QAccessible::Name),
             QStringLiteral("Pulse counter: 0"));
}

void tst_Accessibility::windowIsAWindow()
{
    WindowFixture f;
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(f.window.get());
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("NORVIK-PC v1.01"));
}

void tst_Accessibility::comboBoxKeepsItsList()
{
    WindowFixture f;
    auto *combo = f.find<QComboBox>("ComboBoxBaudrate");
    combo->setCurrentIndex(2);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(combo);
    QCOMPARE(iface->role(), QAccessible::ComboBox);
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("38400"));
    QCOMPARE(iface->childCount(), 1);
    QCOMPARE(iface->child(0)->object(), combo->view());
    QCOMPARE(iface->indexOfChild(iface->child(0)), 0);
    QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
}

QTEST_MAIN(tst_Accessibility)
#include "tst_Accessibility.moc"
