// What a screen reader learns of the window, asked in-process through
// QAccessible as the AT-SPI bridge asks: every edit, drop-down list and check
// box has a name (its label's text, in the active language, renamed on a
// switch), the lamps are indicators with an on/off state, the displays carry
// their header and their number, the window is a window.
#include "app/TForm1.h"
#include "support/WindowFixture.h"
#include "views/widgets/Led.h"

#include <QAccessible>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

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
    void lampsAreIndicatorsWithAState();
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
    QCOMPARE(iface->text(QAccessible::Name), polish);
    if (!description.isEmpty())
        QCOMPARE(iface->text(QAccessible::Description), description);

    switchLanguage(f, 1);
    QCOMPARE(iface->text(QAccessible::Name), english);
    switchLanguage(f, 0);
    QCOMPARE(iface->text(QAccessible::Name), polish);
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

void tst_Accessibility::lampsAreIndicatorsWithAState()
{
    WindowFixture f;
    const char *inputs[] = {"DINA", "DINB", "DINRST"};
    const std::uint8_t bits[] = {0x04, 0x08, 0x10};
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface *lamp = accessible(f, QLatin1String(inputs[i]));
        QVERIFY(lamp);
        QCOMPARE(lamp->role(), QAccessible::Indicator);
        QVERIFY(lamp->state().checkable);

        f.window->state().Snapshot.IoState = bits[i];
        f.window->DisplayTimerTimer();
        QVERIFY(lamp->state().checked);
        f.window->state().Snapshot.IoState = 0;
        f.window->DisplayTimerTimer();
        QVERIFY(!lamp->state().checked);
    }
    for (const char *name : {"LED_acq_active", "LED_data_save"}) {
        QAccessibleInterface *lamp = accessible(f, QLatin1String(name));
        QCOMPARE(lamp->role(), QAccessible::Indicator);
        QVERIFY(!lamp->state().checked);
    }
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
