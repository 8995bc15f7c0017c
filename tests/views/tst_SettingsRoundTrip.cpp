/*
 * Drives the settings page of the real window against a simulated counter and checks that each
 * saved group survives the trip there and back. Input goes in as key and mouse events, a save
 * button sends it, and the results are read in three places: the parameters the counter now holds,
 * the writes it received, and what the page shows after the counter's report. The fixture struct
 * holds the window, the counter and the write log. Its start() must succeed before anything else
 * is done, because it connects, brings the page to the front and empties the logs.
 */
#include "support/WindowFixture.h"

#include "views/settings/SettingsPage.h"
#include "views/widgets/MessageBox.h"
#include "views/widgets/StatusBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace norvik;

namespace {

// The whole window on the simulated counter, the settings page in front.
// Every value goes in through real key and mouse events.
struct Trip : test::WindowFixture
{
    // Returns false if the connection or the window exposure fails, so callers wrap it in QVERIFY.
    // The logs are emptied after connecting, so that later counts leave out the writes made while
    // connecting.
    bool start()
    {
        if (!waitConnected())
            return false;
        window->show();
        auto *tabs = find<QTabWidget>("PageControl1");
        tabs->setCurrentWidget(&window->settingsPage());
        clearWrites();
        MessageBox::clearShown();
        return QTest::qWaitForWindowExposed(window.get());
    }

    // The old text is selected and deleted first; without that the keys would be added to the
    // value the report put there.
    void type(const char *name, const QString &text)
    {
        auto *edit = find<QLineEdit>(name);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    // Steps are relative to the current entry, so the result depends on what the counter reported:
    // ComboBoxDisplay starts at 5, and 4 steps take it to 9.
    void down(const char *name, int steps)
    {
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(find<QComboBox>(name), Qt::Key_Down);
    }
    void click(const char *name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }

    // Saves a group and waits for the round trip to end: acknowledgement,
    // ReadConfiguration, the report applied, ConfigurationDone.
    bool saveAndWait(const char *button)
    {
        // Clearing comes before the click, or the 0xA1 of an earlier save would end the wait at
        // once. It also makes the counts read afterwards belong to this save alone.
        clearWrites();
        click(button);
        return waitWrites(0xA1, 1);
    }

    QString panel0() { return window->statusBar().panelText(0); }
    QString text(const char *name) { return find<QLineEdit>(name)->text(); }
    int index(const char *name) { return find<QComboBox>(name)->currentIndex(); }
    bool checked(const char *name) { return find<QCheckBox>(name)->isChecked(); }
};

} // namespace

// Each test builds its own Trip, so values saved in one do not carry over to the next.
class tst_SettingsRoundTrip : public QObject
{
    Q_OBJECT
private slots:
    void firstReportFillsThePage();
    void relayGroup();
    void counterGroup();
    void rs485Group();
    void otherGroup();
    void factorySettings();
};

void tst_SettingsRoundTrip::firstReportFillsThePage()
{
    Trip t;
    QVERIFY(t.start());
    QCOMPARE(t.find<QLineEdit>("USBCOM_Status")->text(), QStringLiteral("Połączono z NORVIK ver.1.01"));
    QCOMPARE(t.text("Edit_P1"), QStringLiteral("100"));
    QCOMPARE(t.text("Edit_P2"), QStringLiteral("200"));
    QCOMPARE(t.text("Edit_Ptim"), QStringLiteral("1"));
    QCOMPARE(t.text("Edit_DIV"), QStringLiteral("1"));
    QCOMPARE(t.index("ComboBoxDisplay"), 5);
    QVERIFY(t.checked("CheckBox_Beep"));
    QCOMPARE(t.index("ComboBoxModbusAddress"), 0);
}

void tst_SettingsRoundTrip::relayGroup()
{
    Trip t;
    QVERIFY(t.start());
    // Something changed on the counter's own keys meanwhile: the round trip
    // brings it onto the page too.
    SimCounter::Parameters p = t.counter->parameters();
    p.OFFS = 7.0f;
    t.counter->setParameters(p);

    t.type("Edit_P1", "250");
    t.type("Edit_P2", "-200000");
    t.type("Edit_Ptim", "0.5");
    t.down("ComboBoxPKMode", 2);
    QVERIFY(t.saveAndWait("Btn_SavePK"));

    QCOMPARE(t.panel0(), QStringLiteral("Konfiguracja przekaźników zapisana"));
    QCOMPARE(t.writes(0x81), 1);
    QCOMPARE(t.writes(0x1E), 1);
    // p is a copy taken before the save, so it has to be fetched again.
    p = t.counter->parameters();
    QCOMPARE(p.P1, 250.0f);
    // The typed -200000 ends up as -99999 in the counter, and the page must show that same limited
    // value, with no message box raised.
    QCOMPARE(p.P2, -99999.0f);
    QCOMPARE(p.PtIn, 0.5f);
    QCOMPARE(int(p.PMOD), 2);
    QCOMPARE(t.text("Edit_P1"), QStringLiteral("250"));
    QCOMPARE(t.text("Edit_P2"), QStringLiteral("-99999"));
    QCOMPARE(t.text("Edit_Ptim"), QStringLiteral("0.5"));
    // This test never types into Edit_OFFS, so the 7 can only have come from the counter's report.
    QCOMPARE(t.text("Edit_OFFS"), QStringLiteral("7"));
    QCOMPARE(t.index("ComboBoxPKMode"), 2);
    QVERIFY(MessageBox::shown().isEmpty());
}

void tst_SettingsRoundTrip::counterGroup()
{
    Trip t;
    QVERIFY(t.start());
    t.down("ComboBox_Decp", 2);
    t.down("ComboBoxInMode", 1);
    t.down("ComboBoxResetMode", 4); // LO: a level, taken back from the report
    t.down("ComboBoxSpeedUnit", 2);
    // A click toggles, so these two end up checked only because they start unchecked.
    t.click("ChekBox_Filter");
    t.click("Checkbox_CntMem");
    t.type("Edit_DIV", "10");
    t.type("Edit_OFFS", "2.5");
    // The list alone does not change the decimals: the counter's report does.
    QCOMPARE(t.window->state().DecimalPlaces, std::uint8_t(0));
    QVERIFY(t.saveAndWait("Btn_SaveMeasure"));

    QCOMPARE(t.panel0(), QStringLiteral("Konfiguracja pomiarow zapisana"));
    QCOMPARE(t.writes(0x1E), 1);
    const SimCounter::Parameters p = t.counter->parameters();
    QVERIFY(p.FILT);
    QVERIFY(p.MEM);
    QCOMPARE(int(p.IN), 1);
    QCOMPARE(int(p.CLR), 4);
    QCOMPARE(int(p.SPD), 2);
    QCOMPARE(int(p.DP), 2);
    QCOMPARE(p.DIV, 10.0f);
    QCOMPARE(p.OFFS, 2.5f);

    QCOMPARE(t.window->state().DecimalPlaces, std::uint8_t(2));
    // With two decimals reported, 2.5 reads 2.50 and even the untouched P1 turns from 100 into
    // 100.00, while Edit_DIV keeps its plain 10.
    QCOMPARE(t.text("Edit_OFFS"), QStringLiteral("2.50"));
    QCOMPARE(t.text("Edit_P1"), QStringLiteral("100.00"));
    QCOMPARE(t.text("Edit_DIV"), QStringLiteral("10"));
    QVERIFY(t.checked("ChekBox_Filter")); // reported as 15
    QVERIFY(t.checked("Checkbox_CntMem"));
    QCOMPARE(t.index("ComboBoxResetMode"), 4);
    QCOMPARE(t.index("ComboBoxSpeedUnit"), 2);
}

void tst_SettingsRoundTrip::rs485Group()
{
    Trip t;
    QVERIFY(t.start());
    t.down("ComboBoxBaudrate", 4);
    t.down("ComboBoxModbusAddress", 6);
    QVERIFY(t.saveAndWait("Btn_SaveRS485"));

    QCOMPARE(t.panel0(), QStringLiteral("Konfiguracja RS485 zapisana"));
    QCOMPARE(t.writes(0x1E), 1);
    QCOMPARE(int(t.counter->parameters().RS1), 4);
    // The address list counts from 0 and the stored address is one higher, so index 6 is stored as
    // 7. The baud rate is stored as its index, unchanged.
    QCOMPARE(int(t.counter->parameters().RS2), 7);
    QCOMPARE(t.index("ComboBoxBaudrate"), 4); // 115200 comes back and stays
    QCOMPARE(t.index("ComboBoxModbusAddress"), 6);
}

void tst_SettingsRoundTrip::otherGroup()
{
    Trip t;
    QVERIFY(t.start());
    t.click("CheckBox_Beep"); // on from the counter: now off
    t.down("ComboBoxDisplay", 4);
    t.down("ComboBoxDefaultDisp", 2);
    // saveAndWait would time out here, since it waits for a 0xA1 that this group does not cause;
    // the status text marks the end instead.
    t.click("Btn_SaveOthers");

    QTRY_COMPARE(t.panel0(), QStringLiteral("Pozostałe parametry zapisane"));
    const SimCounter::Parameters p = t.counter->parameters();
    QVERIFY(!p.BEP);
    QCOMPARE(int(p.LED), 9);
    QCOMPARE(int(p.DISP), 2);
    // This acknowledgement asks for no configuration.
    QTest::qWait(200);
    // The pause before these counts gives an unwanted request time to show up; without it the
    // zeros could pass too early.
    QCOMPARE(t.writes(0x84), 1);
    QCOMPARE(t.writes(0x1E), 0);
    QCOMPARE(t.writes(0xA1), 0);
}

void tst_SettingsRoundTrip::factorySettings()
{
    Trip t;
    QVERIFY(t.start());
    t.type("Edit_P1", "5");
    t.down("ComboBoxBaudrate", 3);
    QVERIFY(t.saveAndWait("Btn_SavePK"));
    QVERIFY(t.saveAndWait("Btn_SaveRS485"));
    // Confirms that P1 has left its default of 100, so that the reset below has something to undo.
    QCOMPARE(t.counter->parameters().P1, 5.0f);

    t.clearWrites();
    // The answer must be set before the click, because the question comes up while the click is
    // being handled.
    MessageBox::setNextAnswer(QMessageBox::Cancel);
    t.click("Button_FactorSettings");
    // A cancelled reset gives no signal to wait for, so a fixed pause stands in before checking
    // that nothing was sent.
    QTest::qWait(100);
    QCOMPARE(t.writes(0x92), 0);
    QCOMPARE(t.counter->parameters().P1, 5.0f);

    MessageBox::setNextAnswer(QMessageBox::Ok);
    QVERIFY(t.saveAndWait("Button_FactorSettings"));
    QCOMPARE(t.writes(0x92), 1);
    QCOMPARE(t.writes(0x1E), 1);
    QCOMPARE(t.panel0(), QStringLiteral("Dane fabryczne przywrocone"));
    const SimCounter::Parameters p = t.counter->parameters();
    const SimCounter::Parameters d = SimCounter::FactoryDefaults();
    QCOMPARE(p.P1, d.P1);
    QCOMPARE(int(p.RS1), int(d.RS1));
    // The page must follow the counter back to 100, the value shown on first connection.
    QCOMPARE(t.text("Edit_P1"), QStringLiteral("100"));
    QCOMPARE(t.index("ComboBoxBaudrate"), int(d.RS1));
}

QTEST_MAIN(tst_SettingsRoundTrip)
#include "tst_SettingsRoundTrip.moc"
