/*
 * Drives the settings page by itself, in both directions. Configuration reports go in through
 * ApplyConfigurationReport() and must appear in the controls; typed entries and clicks go the
 * other way and must reach a simulated counter as messages. PageFixture joins state, bus, link and
 * page, and its helpers type, click and return what the counter took. Tables hold the cases, with
 * ranges, rounding and byte layout as expected values. Message boxes are replaced by a static
 * list, so an answer must be queued before the action that asks for one.
 */
#include "texts/SiLang.h"
#include "core/Colours.h"
#include "device/DeviceLink.h"
#include "device/Messages.h"
#include "device/sim/SimBus.h"
#include "views/settings/SettingsPage.h"
#include "views/widgets/MessageBox.h"
#include "views/widgets/NavPanelHeader.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "support/Palette.h"
#include "support/QuietLinkView.h"
#include "support/SampleReports.h"
#include <functional>

using namespace norvik;

namespace {

using QuietView = test::QuietLinkView;

// The page on its own, with a link to a simulated counter that keeps every
// report written to it. Nothing is read back: the page is driven by hand.
struct PageFixture
{
    // Builds the chain from the bus to the page. The separator goes into the state before the page
    // exists. With attach false nothing is plugged in and the link stays inactive, the case
    // withoutCounter() needs.
    explicit PageFixture(QChar separator = QLatin1Char('.'), bool attach = true)
    {
        state.DecimalSeparator = separator;
        // Without this, measurement reports would keep coming in while a test drives the page by
        // hand.
        counter->setStreaming(false);
        if (attach)
            bus.plug(SimBus::counterSetup(counter), false);
        link = std::make_unique<DeviceLink>(bus, state, texts, view);
        // The bus queues its first device notice: let it attach the counter.
        QTest::qWait(0);
        link->JvHidDeviceController1DeviceChange();
        // Whatever the link wrote while connecting is dropped, so that sent() starts with the
        // first message the page causes.
        counter->clearWrittenReports();
        page = std::make_unique<SettingsPage>(state, *link, texts);
        page->show();
        MessageBox::clearShown();
    }

    // Gives null when no child has both this name and this type. The callers use the result
    // directly, so a renamed control must be renamed here as well.
    template<typename T>
    T *find(const char *name) const
    {
        return page->findChild<T *>(QLatin1String(name));
    }

    // The messages the counter took, without the report ID.
    QList<QByteArray> sent() const
    {
        QList<QByteArray> out;
        // Index 0 of an entry is therefore the message code, such as 0x81 for the relay group. The
        // zeros that fill the report up are still included.
        for (const QByteArray &report : counter->writtenReports())
            out << report.mid(1);
        return out;
    }

    // Replaces the text with real key events, so the edit takes it as user input. Deleting first
    // matters for an empty text: keyClicks() would then send nothing and the old value would stay.
    void type(const char *editName, const QString &text)
    {
        auto *edit = find<QLineEdit>(editName);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    // The handler runs before this returns, including a message box it may show. The answer for
    // that box must already be queued.
    void click(const char *buttonName) { QTest::mouseClick(find<QPushButton>(buttonName), Qt::LeftButton); }

    // Members are destroyed in reverse order: the page goes first, then the link, then the bus,
    // state and texts they refer to. Keep that order when adding one.
    AppState state;
    SiLang texts;
    QuietView view;
    SimBus bus;
    std::shared_ptr<SimCounter> counter = std::make_shared<SimCounter>();
    std::unique_ptr<DeviceLink> link;
    std::unique_ptr<SettingsPage> page;
};

// The starting point for the report tests. 0.25 has an exact float value, so PtIn shows no stray
// digits unless a test sets another number.
ConfigurationReport midReport()
{
    ConfigurationReport r = test::midConfigurationReport();
    r.PtIn = 0.25f;
    return r;
}

// The length is passed explicitly because the report contains zero bytes, which would end a plain
// C string. The constructor copies, so the local array may go.
QByteArray encode(const ConfigurationReport &r)
{
    const auto bytes = EncodeConfigurationReport(r);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// Starts from a new mid-range report at each call, so a change made for one row cannot leak into
// the next.
QByteArray midWith(const std::function<void(ConfigurationReport &)> &change)
{
    ConfigurationReport r = midReport();
    change(r);
    return encode(r);
}

// Reduces three kinds of control to one string, so that a single table column can hold the
// expected value. Lists give their index and not their text. An unknown name gives a marker that
// fails the comparison and tells which control is missing.
QString shownBy(const SettingsPage &page, const QString &name)
{
    QObject *o = page.findChild<QObject *>(name);
    if (auto *list = qobject_cast<QComboBox *>(o))
        return QString::number(list->currentIndex());
    if (auto *box = qobject_cast<QCheckBox *>(o))
        return box->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    if (auto *edit = qobject_cast<QLineEdit *>(o))
        return edit->text();
    return QStringLiteral("<no control %1>").arg(name);
}

// QImage comparison takes the pixel format into account. A picture that went through a QPixmap may
// come back in another format than the one loaded from the file, so both are brought to the same
// one.
QImage normalised(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage shownPicture(const PageFixture &f)
{
    return normalised(f.find<QLabel>("ImagePkMode")->pixmap().toImage());
}

} // namespace

// Each test makes its own PageFixture. The working directory and the message box list are shared
// by the whole process, so tests that touch them must leave them in order.
class tst_SettingsPage : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void layout_data();
    void layout();
    void initialState();
    void tabFollowsTheRows_data();
    void tabFollowsTheRows();

    void reportFields_data();
    void reportFields();
    void reportReplacesTypedText();

    void pictureFollowsMode();
    void pictureThatCannotBeLoaded();

    void entries_data();
    void entries();
    void redEditTurnsBackWhenGood();
    void firstFailureStopsItsGroup();
    void groupsSendTheirControls_data();
    void groupsSendTheirControls();
    void factorySettings_data();
    void factorySettings();
    void withoutCounter();
};

// QTest calls this before each test function and again before each data row, so boxes shown in one
// case are not counted in the next.
void tst_SettingsPage::init()
{
    MessageBox::clearShown();
}

void tst_SettingsPage::tabFollowsTheRows_data()
{
    // clang-format off
    QTest::addColumn<QStringList>("order"); // what Tab reaches, from the first
    // The controls of this group stand one below the other, so the order simply follows their
    // height, with the Save button last.
    QTest::newRow("relay outputs") << QStringList{
        "Edit_P1", "Edit_P2", "Edit_Ptim", "ComboBoxPKMode", "Btn_SavePK"};
    // DIV, OFFS, CLR and MEM side by side above IN, FILT, SPD and DP.
    QTest::newRow("counter configuration") << QStringList{
        "Edit_DIV", "Edit_OFFS", "ComboBoxResetMode", "Checkbox_CntMem",
        "ComboBoxInMode", "ChekBox_Filter", "ComboBoxSpeedUnit", "ComboBox_Decp", "Btn_SaveMeasure"};
    // Two lists below each other and the button under them. Each Save button closes the walk
    // through its own group, except that the factory button follows in the last one.
    QTest::newRow("RS485") << QStringList{"ComboBoxBaudrate", "ComboBoxModbusAddress", "Btn_SaveRS485"};
    // LED left of DISP, then BEP below them.
    QTest::newRow("others") << QStringList{
        "ComboBoxDisplay", "ComboBoxDefaultDisp", "CheckBox_Beep", "Btn_SaveOthers", "Button_FactorSettings"};
    // clang-format on
}

// Tab walks a group as the eye reads it, row by row and left to right in
// each row (not by the parameters' numbers), the rows' places checked on the
// page as laid out.
void tst_SettingsPage::tabFollowsTheRows()
{
    QFETCH(QStringList, order);
    PageFixture f;
    f.page->activateWindow();
    // Focus and Tab work only in the active window, so the test waits for it before giving focus
    // to the first control.
    QVERIFY(QTest::qWaitForWindowActive(f.page.get()));
    QWidget *first = f.find<QWidget>(order.first().toLatin1().constData());
    first->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(first->hasFocus());
    QStringList reached{QApplication::focusWidget()->objectName()};
    for (qsizetype i = 1; i < order.size(); ++i) {
        // The key goes to the control that really has the focus, not to the one expected. A wrong
        // step thus shows up in the list instead of being repaired on the way.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(reached, order);
    // Each step goes right in its row or down to a row below.
    for (qsizetype i = 1; i < order.size(); ++i) {
        const auto *a = f.find<QWidget>(order.at(i - 1).toLatin1().constData());
        const auto *b = f.find<QWidget>(order.at(i).toLatin1().constData());
        // Controls sit in nested groups with coordinates of their own. Mapping to the page puts
        // both rectangles in one system, so they can be compared.
        const QRect ra(a->mapTo(f.page.get(), QPoint(0, 0)), a->size());
        const QRect rb(b->mapTo(f.page.get(), QPoint(0, 0)), b->size());
        // Two controls share a row when their vertical spans overlap, even if their tops differ.
        // ComboBoxResetMode covers 54 to 74 and Checkbox_CntMem 56 to 72, so the step must go
        // right, from 258 to 426.
        const bool sameRow = rb.top() <= ra.bottom() && ra.top() <= rb.bottom();
        QVERIFY2(sameRow ? rb.left() > ra.left() : rb.top() > ra.top(),
                 qPrintable(order.at(i - 1) + QStringLiteral(" -> ") + order.at(i)));
    }
}

// Places are relative to the parent, which is why header strips of different groups all start at
// 2, 7. For labels the height is 0 and takes no part in the check.
void tst_SettingsPage::layout_data()
{
    // clang-format off
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place"); // width -1: a label, sized to its text

    const struct
    {
        const char *name;
        int x, y, w, h;
    } places[] = {
        {"GroupBox3", 0, 0, 561, 249}, {"GroupBox4", 0, 248, 561, 177}, {"GroupBox7", 8, 27, 241, 110},
        {"GroupBox5", 0, 424, 257, 137}, {"GroupBox6", 264, 424, 297, 137},
        {"Label_PK_settings", 2, 7, 556, 20}, {"Label_Mes_settings", 2, 7, 556, 20},
        {"Label_RS485_settings", 2, 7, 252, 20}, {"Label_Other_settings", 2, 7, 292, 20},
        {"Label2", 15, 32, -1, 0}, {"Label_P1", 47, 32, -1, 0}, {"Edit_P1", 15, 48, 105, 21},
        {"Label3", 15, 80, -1, 0}, {"Label_P2", 47, 80, -1, 0}, {"Edit_P2", 15, 96, 105, 21},
        {"Label4", 15, 128, -1, 0}, {"Label_P3H", 55, 128, -1, 0}, {"Edit_Ptim", 15, 144, 105, 21},
        {"Label8", 15, 176, -1, 0}, {"Label_PKMode", 63, 176, -1, 0}, {"ComboBoxPKMode", 14, 194, 89, 21},
        {"ImagePkMode", 222, 33, 331, 209}, {"Btn_SavePK", 13, 219, 92, 25},
        {"Label_ULO", 8, 10, -1, 0}, {"Label_URange", 54, 10, -1, 0}, {"Edit_DIV", 8, 26, 97, 21},
        {"Label_UHI", 128, 10, -1, 0}, {"Label1", 183, 10, -1, 0}, {"Edit_OFFS", 128, 26, 97, 21},
        {"Label9", 9, 59, -1, 0}, {"Label15", 47, 59, -1, 0}, {"ComboBoxInMode", 9, 75, 135, 21},
        {"Label10", 156, 60, -1, 0}, {"ChekBox_Filter", 155, 77, 78, 17},
        {"Label11", 426, 94, -1, 0}, {"Label19", 456, 94, -1, 0}, {"ComboBox_Decp", 426, 110, 63, 21},
        {"Label17", 258, 94, -1, 0}, {"Label18", 309, 94, -1, 0}, {"ComboBoxSpeedUnit", 258, 110, 151, 21},
        {"Label16", 426, 38, -1, 0}, {"Label20", 480, 38, -1, 0}, {"Checkbox_CntMem", 426, 56, 63, 17},
        {"Label21", 258, 38, -1, 0}, {"Label27", 309, 38, -1, 0}, {"ComboBoxResetMode", 258, 54, 159, 21},
        {"Label13", 186, 152, -1, 0}, {"Btn_SaveMeasure", 13, 144, 92, 25},
        {"Label12", 109, 40, -1, 0}, {"Label_Baudrate", 155, 40, -1, 0}, {"ComboBoxBaudrate", 14, 36, 89, 21},
        {"Label14", 109, 72, -1, 0}, {"Label_Modbus", 155, 72, -1, 0},
        {"ComboBoxModbusAddress", 14, 68, 89, 21}, {"Btn_SaveRS485", 13, 105, 92, 25},
        {"Label25", 141, 33, -1, 0}, {"Label26", 194, 33, -1, 0}, {"ComboBoxDefaultDisp", 142, 48, 147, 21},
        {"Label22", 30, 83, -1, 0}, {"Label24", 75, 83, -1, 0}, {"CheckBox_Beep", 5, 82, 22, 17},
        {"Label23", 5, 33, -1, 0}, {"Label_LEDBrig", 50, 33, -1, 0}, {"ComboBoxDisplay", 5, 48, 89, 21},
        {"Btn_SaveOthers", 5, 105, 92, 25}, {"Button_FactorSettings", 136, 104, 153, 26},
    };
    for (const auto &p : places)
        QTest::newRow(p.name) << QString::fromLatin1(p.name) << QRect(p.x, p.y, p.w, p.h);
    // clang-format on
}

// Boxes, edits and lists are compared in full. Labels depend on the font in use, so only their
// corner is fixed. QRect(15, 32, -1, 0) keeps both its corner and the width of -1, so the mark
// survives the trip through the table.
void tst_SettingsPage::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    PageFixture f;
    auto *w = f.page->findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    if (place.width() < 0) {
        QCOMPARE(w->pos(), place.topLeft());
        // Sized to its text: the whole text fits.
        QVERIFY(w->width() >= w->sizeHint().width());
    } else {
        QCOMPARE(w->geometry(), place);
    }
}

// Describes the page before any report has arrived: edits at 0, lists on their first entry and
// boxes unticked.
void tst_SettingsPage::initialState()
{
    PageFixture f;
    QCOMPARE(f.page->objectName(), QStringLiteral("TabSheet_Configuration"));

    for (const char *name : {"Edit_P1", "Edit_P2", "Edit_Ptim", "Edit_DIV", "Edit_OFFS"}) {
        QCOMPARE(f.find<QLineEdit>(name)->text(), QStringLiteral("0"));
        QCOMPARE(test::baseColour(f.find<QLineEdit>(name)), f.page->windowColour());
    }
    // Goes over the lists found on the page rather than a list of names, so one added later is
    // checked too. They must not be editable, since the page works with indexes and typed text
    // would have none.
    for (QComboBox *list : f.page->findChildren<QComboBox *>()) {
        QCOMPARE(list->currentIndex(), 0);
        QVERIFY(!list->isEditable());
    }
    for (QCheckBox *box : f.page->findChildren<QCheckBox *>())
        QVERIFY(!box->isChecked());
    for (QGroupBox *group : f.page->findChildren<QGroupBox *>())
        QVERIFY(group->title().isEmpty());

    // Item lists, exactly as the counter's menu names them.
    const auto items = [&](const char *name) {
        // Collects the entries in order. The order matters as much as the wording, because the
        // index is what goes into a message or comes from a report.
        QStringList out;
        auto *list = f.find<QComboBox>(name);
        for (int i = 0; i < list->count(); ++i)
            out << list->itemText(i);
        return out;
    };
    QCOMPARE(items("ComboBoxPKMode"), QStringList({"Mode 0", "Mode 1", "Mode 2", "Mode 3"}));
    QCOMPARE(items("ComboBoxInMode"), QStringList({"A-B (kwadratura)", "U-D (góra-dół)", "D-C (kierunek-krok)"}));
    QCOMPARE(items("ComboBoxSpeedUnit"), QStringList({"X/Sek", "X/Min", "X/Godz"}));
    QCOMPARE(items("ComboBoxResetMode"),
             QStringList({"OFF - wyłączony", "RIS-impuls dodatni (0 ->+24V) ", "FAL-impuls ujemny (+24 -> 0V)",
                          "HI-stan wysoki  (+24V)", "LO-stan niski     (0V)"}));
    QCOMPARE(items("ComboBoxDefaultDisp"),
             QStringList({"POS - licznik impulsow", "SPEED - prędkość", "CYCLE - licznik cykli"}));
    QCOMPARE(items("ComboBox_Decp"), QStringList({"0", "1", "2", "3", "4"}));
    QCOMPARE(items("ComboBoxBaudrate"), QStringList({"9600", "19200", "38400", "57600", "115200"}));
    QStringList addresses;
    for (int i = 1; i <= 99; ++i)
        addresses << QString::number(i);
    // Entry 0 is address 1, so index and address differ by one here. In the other number lists the
    // text equals the index.
    QCOMPARE(items("ComboBoxModbusAddress"), addresses);
    QStringList levels;
    for (int i = 0; i <= 9; ++i)
        levels << QString::number(i);
    QCOMPARE(items("ComboBoxDisplay"), levels);

    // Header strips and a sample of texts and hints that keep their blanks.
    QVERIFY(qobject_cast<NavPanelHeader *>(f.find<QLabel>("Label_PK_settings")));
    QCOMPARE(f.find<QLabel>("Label_PK_settings")->text(), QStringLiteral("Konfiguracja wyjsc przekaznikowych"));
    QCOMPARE(f.find<QLabel>("Label_PK_settings")->toolTip(),
             QStringLiteral("Konfiguracja wyjsc przekaznikowych i trybu pracy licznika"));
    QCOMPARE(f.find<QLabel>("Label_Other_settings")->text(), QStringLiteral("Pozostale"));
    QCOMPARE(f.find<QLabel>("Label_PKMode")->text(), QStringLiteral("Tryb pracy "));
    QCOMPARE(f.find<QLabel>("Label_Baudrate")->text(), QStringLiteral("Predkosć transmisji"));
    QCOMPARE(f.find<QLineEdit>("Edit_DIV")->toolTip(),
             QStringLiteral("Wartosc wskazywana = impulsy zliczone / Dzielnik "));
    QCOMPARE(f.find<QCheckBox>("Checkbox_CntMem")->text(), QStringLiteral("Wł/Wył"));
    QCOMPARE(f.find<QCheckBox>("CheckBox_Beep")->text(), QString());
    QCOMPARE(f.find<QPushButton>("Button_FactorSettings")->text(), QStringLiteral("   Ustawienia fabryczne"));
    QVERIFY(f.find<QLabel>("Label2")->font().bold());
    QVERIFY(!f.find<QLabel>("Label_P1")->font().bold());
    for (const char *name : {"Btn_SavePK", "Btn_SaveMeasure", "Btn_SaveRS485", "Btn_SaveOthers"}) {
        auto *button = f.find<QPushButton>(name);
        QCOMPARE(button->text(), QStringLiteral("Zapisz"));
        QCOMPARE(button->iconSize(), QSize(16, 16));
        QVERIFY(!button->icon().isNull());
    }

    // The mode 0 diagram stored with the layout, before any load.
    QCOMPARE(shownPicture(f), normalised(QImage(QStringLiteral(":/pictures/pkmode0_form.jpg"))));
    // Fixes the size of the stored picture, which is a little smaller than its label of 331 by
    // 209.
    QCOMPARE(f.find<QLabel>("ImagePkMode")->pixmap().size(), QSize(322, 202));
    QCOMPARE(f.state.DecimalPlaces, std::uint8_t(0));
}

// Each row applies the mid-range report, then the row's report, and looks at
// one control. "kept" values are those of the first report.
void tst_SettingsPage::reportFields_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QChar>("sep");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("shown");

    const QChar pt('.'), cm(',');
    using R = ConfigurationReport;
    // P1 is shown with the two places that arrive in the same report, so DP has to take effect
    // before the texts are made.
    QTest::newRow("DP 2, P1 12.5") << midWith([](R &r) { r.DP = 2; r.P1 = 12.5f; }) << pt << "Edit_P1" << "12.50";
    QTest::newRow("DP 2 sets DecimalPlaces") << midWith([](R &r) { r.DP = 2; }) << pt << "DecimalPlaces" << "2";
    QTest::newRow("DP 2 comma") << midWith([](R &r) { r.DP = 2; r.P2 = 12.5f; }) << cm << "Edit_P2" << "12,50";
    // The list ends at 4. A DP of 7 leaves both the list and DecimalPlaces at the 1 from the first
    // report, and the numbers in the same report are formatted with that 1.
    QTest::newRow("DP 7 keeps list") << midWith([](R &r) { r.DP = 7; }) << pt << "ComboBox_Decp" << "1";
    QTest::newRow("DP 7 DecimalPlaces") << midWith([](R &r) { r.DP = 7; }) << pt << "DecimalPlaces" << "1";
    // 12.25 is exact in binary, so this is a true tie. The expected 12.3 means rounding half away
    // from zero; rounding half to even would give 12.2.
    QTest::newRow("DP 7 P1") << midWith([](R &r) { r.DP = 7; r.P1 = 12.25f; }) << pt << "Edit_P1" << "12.3";
    QTest::newRow("DP 7 OFFS") << midWith([](R &r) { r.DP = 7; r.OFFS = 2.0f; }) << pt << "Edit_OFFS" << "2.0";
    // FILT 15 ticks the box but FILT 1 does not, so a plain test for non-zero, which fits the MEM
    // 3 and BEP 2 rows, would be wrong for this field.
    QTest::newRow("FILT 15") << midWith([](R &r) { r.FILT = 15; }) << pt << "ChekBox_Filter" << "checked";
    QTest::newRow("FILT 1") << midWith([](R &r) { r.FILT = 1; }) << pt << "ChekBox_Filter" << "unchecked";
    QTest::newRow("MEM 3") << midWith([](R &r) { r.MEM = 3; }) << pt << "Checkbox_CntMem" << "checked";
    QTest::newRow("MEM 0") << midWith([](R &r) { r.MEM = 0; }) << pt << "Checkbox_CntMem" << "unchecked";
    QTest::newRow("RS1 3") << midWith([](R &r) { r.RS1 = 3; }) << pt << "ComboBoxBaudrate" << "3";
    QTest::newRow("RS1 4 is 115200") << midWith([](R &r) { r.RS1 = 4; }) << pt << "ComboBoxBaudrate" << "4";
    // Neither 200 here nor CLR 5 below has a list entry, so the earlier selections 2 and 1 stay.
    // Selecting blindly would empty the list.
    QTest::newRow("RS1 200") << midWith([](R &r) { r.RS1 = 200; }) << pt << "ComboBoxBaudrate" << "2";
    QTest::newRow("CLR 2") << midWith([](R &r) { r.CLR = 2; }) << pt << "ComboBoxResetMode" << "2";
    QTest::newRow("CLR 3 high") << midWith([](R &r) { r.CLR = 3; }) << pt << "ComboBoxResetMode" << "3";
    QTest::newRow("CLR 4 low") << midWith([](R &r) { r.CLR = 4; }) << pt << "ComboBoxResetMode" << "4";
    QTest::newRow("CLR 5") << midWith([](R &r) { r.CLR = 5; }) << pt << "ComboBoxResetMode" << "1";
    // Addresses run from 1 to 99 and the entry is the address less one: 1 gives 0 and 99 gives 98.
    // On either side of that range, 0 and 100 leave entry 6, which is address 7.
    QTest::newRow("RS2 0") << midWith([](R &r) { r.RS2 = 0; }) << pt << "ComboBoxModbusAddress" << "6";
    QTest::newRow("RS2 1") << midWith([](R &r) { r.RS2 = 1; }) << pt << "ComboBoxModbusAddress" << "0";
    QTest::newRow("RS2 99") << midWith([](R &r) { r.RS2 = 99; }) << pt << "ComboBoxModbusAddress" << "98";
    QTest::newRow("RS2 100") << midWith([](R &r) { r.RS2 = 100; }) << pt << "ComboBoxModbusAddress" << "6";
    QTest::newRow("PMOD 5") << midWith([](R &r) { r.PMOD = 5; }) << pt << "ComboBoxPKMode" << "1";
    QTest::newRow("PMOD 3") << midWith([](R &r) { r.PMOD = 3; }) << pt << "ComboBoxPKMode" << "3";
    // Lists with three entries accept 0 to 2, so 3 is the first value refused. The same limit is
    // tried for SPD and DISP.
    QTest::newRow("IN 3") << midWith([](R &r) { r.IN = 3; }) << pt << "ComboBoxInMode" << "1";
    QTest::newRow("IN 2") << midWith([](R &r) { r.IN = 2; }) << pt << "ComboBoxInMode" << "2";
    QTest::newRow("SPD 3") << midWith([](R &r) { r.SPD = 3; }) << pt << "ComboBoxSpeedUnit" << "1";
    QTest::newRow("DISP 2") << midWith([](R &r) { r.DISP = 2; }) << pt << "ComboBoxDefaultDisp" << "2";
    QTest::newRow("DISP 3") << midWith([](R &r) { r.DISP = 3; }) << pt << "ComboBoxDefaultDisp" << "1";
    // Brightness goes up to 9: 10 keeps entry 3, while 9 is still taken.
    QTest::newRow("LED 10") << midWith([](R &r) { r.LED = 10; }) << pt << "ComboBoxDisplay" << "3";
    QTest::newRow("LED 9") << midWith([](R &r) { r.LED = 9; }) << pt << "ComboBoxDisplay" << "9";
    QTest::newRow("BEP 2") << midWith([](R &r) { r.BEP = 2; }) << pt << "CheckBox_Beep" << "checked";
    QTest::newRow("BEP 0") << midWith([](R &r) { r.BEP = 0; }) << pt << "CheckBox_Beep" << "unchecked";
    QTest::newRow("DIV -5") << midWith([](R &r) { r.DIV = -5; }) << pt << "Edit_DIV" << "-5";
    QTest::newRow("PtIn 0.5") << midWith([](R &r) { r.PtIn = 0.5f; }) << pt << "Edit_Ptim" << "0.5";
    // PtIn does not follow the decimal places. It prints the stored float with 15 significant
    // digits, so 0.1 shows its rounding error.
    QTest::newRow("PtIn 0.1") << midWith([](R &r) { r.PtIn = 0.1f; }) << cm << "Edit_Ptim"
                              << "0,100000001490116";
    // The version comes as hundredths: 101 becomes 1.01 and 120 becomes 1.2 without a trailing
    // zero. The set separator is used here too.
    QTest::newRow("version comma") << midWith([](R &r) { r.Version = 101; }) << cm << "USBCOM_Status"
                                   << "Połączono z NORVIK ver.1,01";
    QTest::newRow("version point") << midWith([](R &r) { r.Version = 101; }) << pt << "USBCOM_Status"
                                   << "Połączono z NORVIK ver.1.01";
    QTest::newRow("version 120") << midWith([](R &r) { r.Version = 120; }) << pt << "USBCOM_Status"
                                 << "Połączono z NORVIK ver.1.2";
    // A short report reads its missing bytes as zero.
    QTest::newRow("short report") << midWith([](R &) {}).left(21) << pt << "Edit_P2" << "0.0";
    // clang-format on
}

// The first report gives every control a known value. Only then can a refused value in the second
// be told from one that was taken, because the control keeps what the first one set.
void tst_SettingsPage::reportFields()
{
    QFETCH(QByteArray, report);
    QFETCH(QChar, sep);
    QFETCH(QString, control);

    PageFixture f(sep);
    // The spy is made before the first report. Each report announces the status once, hence the
    // count of 2 at the end, and last() belongs to the row's own report.
    QSignalSpy status(f.page.get(), &SettingsPage::connectionStatusText);
    f.page->ApplyConfigurationReport(encode(midReport()));
    f.page->ApplyConfigurationReport(report);

    QString shown;
    // Two names in the table are not controls: one stands for a value in the shared state, the
    // other for the text carried by the signal.
    if (control == "DecimalPlaces")
        shown = QString::number(f.state.DecimalPlaces);
    else if (control == "USBCOM_Status")
        shown = status.last().at(0).toString();
    else
        shown = shownBy(*f.page, control);
    QTEST(shown, "shown");
    QCOMPARE(status.count(), 2);
    // Applying a report sends nothing and asks nothing.
    QVERIFY(f.sent().isEmpty());
    QVERIFY(MessageBox::shown().isEmpty());
}

// A report wins over an entry that was typed but not saved.
void tst_SettingsPage::reportReplacesTypedText()
{
    PageFixture f;
    f.type("Edit_P1", "777");
    f.page->ApplyConfigurationReport(midWith([](ConfigurationReport &r) {
        r.DP = 0;
        r.P1 = 5.0f;
    }));
    QCOMPARE(f.find<QLineEdit>("Edit_P1")->text(), QStringLiteral("5"));
}

void tst_SettingsPage::pictureFollowsMode()
{
    // The pictures are found relative to the working directory. In the wrong folder the expected
    // images would load as null and the comparisons would say nothing useful.
    QVERIFY(QFile::exists(QStringLiteral("img/pkmode2.jpg"))); // tests run in the build folder
    PageFixture f;
    auto *mode = f.find<QComboBox>("ComboBoxPKMode");
    const auto picture = [](int i) { return normalised(QImage(SettingsPage::PictureFile(i))); };

    f.page->ApplyConfigurationReport(midWith([](ConfigurationReport &r) { r.PMOD = 3; }));
    QCOMPARE(shownPicture(f), picture(3));

    // A programmatic selection runs no handler: the picture stays...
    mode->setCurrentIndex(2);
    QCOMPARE(shownPicture(f), picture(3));
    // ...until a report with an unknown mode reloads the entry that stays.
    f.page->ApplyConfigurationReport(midWith([](ConfigurationReport &r) { r.PMOD = 5; }));
    QCOMPARE(mode->currentIndex(), 2);
    QCOMPARE(shownPicture(f), picture(2));

    // The user's pick loads its picture.
    QTest::keyClick(mode, Qt::Key_Down);
    QCOMPARE(mode->currentIndex(), 3);
    QCOMPARE(shownPicture(f), picture(3));

    // No entry: no picture.
    mode->setCurrentIndex(-1);
    // The handler is called directly because selecting -1 by code does not run it.
    f.page->ComboBoxPKModeChange(nullptr);
    QVERIFY(f.find<QLabel>("ImagePkMode")->pixmap().isNull());
    QVERIFY(MessageBox::shown().isEmpty());
}

// The same missing file is met in three ways: the handler called directly throws, a report
// swallows the error and carries on, and a user's pick ends in a message box. The old picture
// stays in all three.
void tst_SettingsPage::pictureThatCannotBeLoaded()
{
    PageFixture f;
    auto *mode = f.find<QComboBox>("ComboBoxPKMode");
    const QImage before = shownPicture(f);

    QTemporaryDir elsewhere; // no img folder here
    const QString home = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    // A failed check returns early, and later tests need the img folder again. The guard is
    // declared after the temporary folder, so it runs first and the folder is no longer the
    // current one when it is removed.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(home); });

    mode->setCurrentIndex(1);
    try {
        f.page->ComboBoxPKModeChange(nullptr);
        // Reached only if nothing was thrown. It fails the test and leaves it.
        QFAIL("no error for a missing picture");
    } catch (const std::runtime_error &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("img/pkmode1.jpg")), e.what());
    }
    QCOMPARE(shownPicture(f), before);

    // A report is applied all the same and reports nothing.
    f.page->ApplyConfigurationReport(midWith([](ConfigurationReport &r) {
        r.PMOD = 2;
        r.DIV = 42;
    }));
    // The list has moved to mode 2 while the picture has not. DIV and DISP are applied as well, so
    // the failed load does not cut the report short.
    QCOMPARE(mode->currentIndex(), 2);
    QCOMPARE(f.find<QLineEdit>("Edit_DIV")->text(), QStringLiteral("42"));
    QCOMPARE(f.find<QComboBox>("ComboBoxDefaultDisp")->currentIndex(), 1);
    QVERIFY(MessageBox::shown().isEmpty());
    QCOMPARE(shownPicture(f), before);

    // The user's pick shows the error display.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // Down moves from entry 2 to 3, which is why the box must name pkmode3.jpg.
    QTest::keyClick(mode, Qt::Key_Down);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().at(0).icon, QMessageBox::Critical);
    QVERIFY(MessageBox::shown().at(0).text.contains(QStringLiteral("img/pkmode3.jpg")));
    QCOMPARE(shownPicture(f), before);
}

// Typed into one edit, Save pressed: what the edit shows and what goes out.
void tst_SettingsPage::entries_data()
{
    // clang-format off
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QChar>("sep");
    QTest::addColumn<int>("dp");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown"); // empty: the entry fails
    QTest::addColumn<QByteArray>("wire");

    const QChar pt('.'), cm(',');
    const auto hex = [](const char *h) { return QByteArray::fromHex(h); };
    // The wire column holds a float with its lowest byte first: 1.5 is 3FC00000, sent as 00 00 c0
    // 3f.
    QTest::newRow("1,5 comma") << "Edit_P1" << cm << 2 << "1,5" << "1,50" << hex("0000c03f");
    QTest::newRow("1.5 under comma") << "Edit_P1" << cm << 2 << "1.5" << "" << QByteArray();
    // Numbers out of range are pulled to the nearest limit and shown that way, not refused. The
    // limits are 999999 and -99999, so 2000000 and -200000 end there.
    QTest::newRow("2000000") << "Edit_P1" << pt << 2 << "2000000" << "999999.00" << hex("f0237449");
    QTest::newRow("-200000") << "Edit_P1" << pt << 2 << "-200000" << "-99999.00" << hex("804fc3c7");
    // 999999.4 is above the limit as well, so its fraction disappears although two places are set.
    QTest::newRow("999999.4 P2") << "Edit_P2" << pt << 2 << "999999.4" << "999999.00" << hex("f0237449");
    // PtIn has 0 as its lower limit, and its text ignores the two decimal places.
    QTest::newRow("-3 PtIn") << "Edit_Ptim" << pt << 2 << "-3" << "0" << hex("00000000");
    // The entry is turned into a float and written back from it, so the edit shows the value that
    // is really sent.
    QTest::newRow("0.1 PtIn") << "Edit_Ptim" << pt << 2 << "0.1" << "0.100000001490116" << hex("cdcccc3d");
    QTest::newRow("10 DIV") << "Edit_DIV" << pt << 2 << "10" << "10" << hex("00002041");
    QTest::newRow("-200000 DIV") << "Edit_DIV" << pt << 2 << "-200000" << "-99999" << hex("804fc3c7");
    // OFFS keeps its fraction even with 0 decimal places set. After a save it is written in the
    // general form, whereas a report shows it with fixed places.
    QTest::newRow("2.5 OFFS") << "Edit_OFFS" << pt << 0 << "2.5" << "2.5" << hex("00002040");
    QTest::newRow("spaces") << "Edit_P1" << pt << 0 << " 12 " << "12" << hex("00004041");
    QTest::newRow("1e3") << "Edit_P2" << pt << 1 << "1e3" << "1000.0" << hex("00007a44");
    QTest::newRow("12a") << "Edit_P1" << pt << 0 << "12a" << "" << QByteArray();
    QTest::newRow("empty") << "Edit_Ptim" << pt << 0 << "" << "" << QByteArray();
    // 1e39 does not fit into a float, whose largest value is about 3.4e38. It counts as a failed
    // entry and is not pulled to 999999.
    QTest::newRow("1e39") << "Edit_OFFS" << pt << 0 << "1e39" << "" << QByteArray();
    QTest::newRow("abc DIV") << "Edit_DIV" << cm << 0 << "abc" << "" << QByteArray();
    // clang-format on
}

// Types one entry and saves its group. The other edits still hold 0, which is valid, so the
// outcome depends on the typed text alone.
void tst_SettingsPage::entries()
{
    QFETCH(QString, edit);
    QFETCH(QChar, sep);
    QFETCH(int, dp);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QByteArray, wire);

    PageFixture f(sep);
    f.state.DecimalPlaces = std::uint8_t(dp);
    const bool relay = edit == "Edit_P1" || edit == "Edit_P2" || edit == "Edit_Ptim";
    // Offsets count from the message code at 0. The relay message has its three floats right
    // behind it at 1, 5 and 9; the counter message has six single bytes first, so DIV starts at 7
    // and OFFS at 11.
    const int offset = edit == "Edit_P1" ? 1
        : edit == "Edit_P2"              ? 5
        : edit == "Edit_Ptim"            ? 9
        : edit == "Edit_DIV"             ? 7
                                         : 11;
    const QByteArray name = edit.toLatin1();
    f.type(name.constData(), text);
    if (shown.isEmpty())
        MessageBox::setNextAnswer(QMessageBox::Ok);
    f.click(relay ? "Btn_SavePK" : "Btn_SaveMeasure");

    auto *field = f.find<QLineEdit>(name.constData());
    if (shown.isEmpty()) {
        QCOMPARE(test::baseColour(field), fromBgr(6716669));
        // The refused text stays as typed so that the user can correct it, and the whole group is
        // held back.
        QCOMPARE(field->text(), text);
        QCOMPARE(MessageBox::shown().size(), 1);
        const MessageBox::Shown box = MessageBox::shown().at(0);
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.caption, QStringLiteral("Bład parametru"));
        QCOMPARE(box.text, QStringLiteral("Zbyt duza/mala wartosc parametru lub użyto niewlasciwego znaku przecinka"));
        QVERIFY(f.sent().isEmpty());
        return;
    }
    QCOMPARE(field->text(), shown);
    QCOMPARE(test::baseColour(field), f.page->windowColour());
    QVERIFY(MessageBox::shown().isEmpty());
    const QList<QByteArray> sent = f.sent();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(quint8(sent[0][0]), relay ? quint8(0x81) : quint8(0x82));
    // Both sides are turned into spaced hex so that a mismatch can be read in the test log.
    QCOMPARE(sent[0].mid(offset, 4).toHex(' '), wire.toHex(' '));
}

// The colour belongs to the check made on saving and not to the text. After a report the edit can
// hold a good value and still be red until the next save. Only that save sends a message, hence
// the count of 1.
void tst_SettingsPage::redEditTurnsBackWhenGood()
{
    PageFixture f;
    auto *p2 = f.find<QLineEdit>("Edit_P2");
    f.type("Edit_P2", "x");
    MessageBox::setNextAnswer(QMessageBox::Ok);
    f.click("Btn_SavePK");
    QCOMPARE(test::baseColour(p2), fromBgr(6716669));

    // A report replaces the text but not the colour...
    f.page->ApplyConfigurationReport(encode(midReport()));
    QCOMPARE(test::baseColour(p2), fromBgr(6716669));
    // ...the next check of a good entry does.
    f.click("Btn_SavePK");
    QCOMPARE(test::baseColour(p2), f.page->windowColour());
    QCOMPARE(f.sent().size(), 1);
}

// A group's edits are checked from the top and the first bad one ends the check. Those before it
// have already been rewritten, those after it keep text and colour, and nothing is sent.
void tst_SettingsPage::firstFailureStopsItsGroup()
{
    PageFixture f;
    f.state.DecimalPlaces = 2;
    auto *p1 = f.find<QLineEdit>("Edit_P1");
    auto *p2 = f.find<QLineEdit>("Edit_P2");
    auto *ptim = f.find<QLineEdit>("Edit_Ptim");

    // Mark PtIn red first, to see that a later stop leaves it alone.
    f.type("Edit_Ptim", "bad");
    MessageBox::setNextAnswer(QMessageBox::Ok);
    f.click("Btn_SavePK");
    QCOMPARE(test::baseColour(ptim), fromBgr(6716669));
    // P1 was checked before PtIn failed, so its 0 is already rewritten with two places.
    QCOMPARE(p1->text(), QStringLiteral("0.00"));

    f.type("Edit_P1", "5");
    f.type("Edit_P2", "");
    // The blanks serve as a marker: a check would trim them, so finding them afterwards proves
    // that this edit was not read.
    f.type("Edit_Ptim", " 7 ");
    MessageBox::setNextAnswer(QMessageBox::Ok);
    f.click("Btn_SavePK");
    QCOMPARE(p1->text(), QStringLiteral("5.00"));
    QCOMPARE(test::baseColour(p1), f.page->windowColour());
    QCOMPARE(test::baseColour(p2), fromBgr(6716669));
    QCOMPARE(ptim->text(), QStringLiteral(" 7 "));
    // The entry 7 would be good, but the check stopped at P2, so the red from the first click is
    // still there.
    QCOMPARE(test::baseColour(ptim), fromBgr(6716669));
    QCOMPARE(MessageBox::shown().size(), 2);
    QVERIFY(f.sent().isEmpty());

    // The counter group stops the same way; the relay group's edits are not read.
    f.type("Edit_DIV", "1.2.3");
    // The same marker for the second group: DIV fails first, so the blanks around 3 must remain.
    f.type("Edit_OFFS", " 3 ");
    MessageBox::setNextAnswer(QMessageBox::Ok);
    f.click("Btn_SaveMeasure");
    QCOMPARE(f.find<QLineEdit>("Edit_OFFS")->text(), QStringLiteral(" 3 "));
    QCOMPARE(test::baseColour(f.find<QLineEdit>("Edit_DIV")), fromBgr(6716669));
    QCOMPARE(test::baseColour(p2), fromBgr(6716669));
    QVERIFY(f.sent().isEmpty());
}

// The expected messages are spelled out byte by byte. In the relay message the code 81 is followed
// by 1, 2 and 3 as floats and the mode. For 83 the address is sent and not its index, so entry 0
// gives 01 and entry 6 gives 07.
void tst_SettingsPage::groupsSendTheirControls_data()
{
    // clang-format off
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("pmod");
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("clr");
    QTest::addColumn<int>("spd");
    QTest::addColumn<int>("dp");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("led");
    QTest::addColumn<int>("disp");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("first entries, all off")
        << false << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0
        << QStringList({"81 00 00 80 3f 00 00 00 40 00 00 40 40 00",
                        "82 00 00 00 00 00 00 00 00 20 41 00 00 20 40", "83 00 01", "84 00 00 00"});
    // Mode 2, address entry 7, baud "115200", buzzer on, brightness 5, SPEED.
    QTest::newRow("last entries, all on")
        << true << 2 << 2 << 4 << 2 << 4 << 4 << 6 << 5 << 1
        << QStringList({"81 00 00 80 3f 00 00 00 40 00 00 40 40 02",
                        "82 01 01 02 04 02 04 00 00 20 41 00 00 20 40", "83 04 07", "84 01 05 01"});
    // clang-format on
}

// Sets the controls on the page, presses the four Save buttons and compares whole reports, so a
// value that lands in the wrong group's message is found as well.
void tst_SettingsPage::groupsSendTheirControls()
{
    QFETCH(bool, on);
    PageFixture f;
    f.type("Edit_P1", "1");
    f.type("Edit_P2", "2");
    f.type("Edit_Ptim", "3");
    f.type("Edit_DIV", "10");
    f.type("Edit_OFFS", "2.5");
    QFETCH(int, pmod);
    QFETCH(int, in);
    QFETCH(int, clr);
    QFETCH(int, spd);
    QFETCH(int, dp);
    QFETCH(int, baud);
    QFETCH(int, address);
    QFETCH(int, led);
    QFETCH(int, disp);
    f.find<QComboBox>("ComboBoxPKMode")->setCurrentIndex(pmod);
    f.find<QComboBox>("ComboBoxInMode")->setCurrentIndex(in);
    f.find<QComboBox>("ComboBoxResetMode")->setCurrentIndex(clr);
    f.find<QComboBox>("ComboBoxSpeedUnit")->setCurrentIndex(spd);
    f.find<QComboBox>("ComboBox_Decp")->setCurrentIndex(dp);
    f.find<QComboBox>("ComboBoxBaudrate")->setCurrentIndex(baud);
    f.find<QComboBox>("ComboBoxModbusAddress")->setCurrentIndex(address);
    f.find<QComboBox>("ComboBoxDisplay")->setCurrentIndex(led);
    f.find<QComboBox>("ComboBoxDefaultDisp")->setCurrentIndex(disp);
    if (on) {
        // The boxes start unticked, so one click on each turns it on.
        QTest::mouseClick(f.find<QCheckBox>("ChekBox_Filter"), Qt::LeftButton);
        QTest::mouseClick(f.find<QCheckBox>("Checkbox_CntMem"), Qt::LeftButton);
        QTest::mouseClick(f.find<QCheckBox>("CheckBox_Beep"), Qt::LeftButton);
    }

    // This order is also the order of the expected messages, which are compared by position.
    for (const char *button : {"Btn_SavePK", "Btn_SaveMeasure", "Btn_SaveRS485", "Btn_SaveOthers"})
        f.click(button);

    QFETCH(QStringList, messages);
    const std::vector<QByteArray> reports = f.counter->writtenReports();
    // The number of messages is checked before the loop, which uses the same index for both lists.
    QCOMPARE(qsizetype(reports.size()), messages.size());
    for (int i = 0; i < messages.size(); ++i) {
        const QByteArray message = QByteArray::fromHex(messages[i].toLatin1());
        // Report ID 1, the message, zeros up to the counter's report length.
        QCOMPARE(reports[i].size(), 65);
        QCOMPARE(quint8(reports[i][0]), quint8(1));
        QCOMPARE(reports[i].mid(1, message.size()).toHex(' '), message.toHex(' '));
        // The length of 65 is the report ID plus 64 bytes. A relay message takes 14 of them, so 50
        // zeros must follow.
        QCOMPARE(reports[i].mid(1 + message.size()), QByteArray(64 - message.size(), '\0'));
    }
    // DecimalPlaces follows reports only, not the list.
    QCOMPARE(f.state.DecimalPlaces, std::uint8_t(0));
}

// Escape stands for closing the box without choosing a button and must count as Cancel.
void tst_SettingsPage::factorySettings_data()
{
    // clang-format off
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("sends");
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << 0;
    QTest::newRow("closed") << int(QMessageBox::Escape) << 0;
    QTest::newRow("OK") << int(QMessageBox::Ok) << 1;
    // clang-format on
}

// The question appears once whatever the answer is, and only OK leads to a message, whose code is
// 0x92.
void tst_SettingsPage::factorySettings()
{
    QFETCH(int, answer);
    QFETCH(int, sends);
    PageFixture f;
    MessageBox::setNextAnswer(QMessageBox::StandardButton(answer));
    f.click("Button_FactorSettings");

    QCOMPARE(MessageBox::shown().size(), 1);
    const MessageBox::Shown box = MessageBox::shown().at(0);
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.caption, QStringLiteral("Ustawienia"));
    QCOMPARE(box.text, QStringLiteral("Przywrócić ustawienia fabryczne?"));
    const QList<QByteArray> sent = f.sent();
    QCOMPARE(sent.size(), sends);
    if (sends)
        QCOMPARE(quint8(sent[0][0]), quint8(0x92));
}

// Entry checks, rewriting and questions must work with no counter attached; only the sending falls
// away.
void tst_SettingsPage::withoutCounter()
{
    PageFixture f(QLatin1Char('.'), false);
    QCOMPARE(f.link->LinkActive, std::uint8_t(0));
    f.type("Edit_P1", "abc");
    MessageBox::setNextAnswer(QMessageBox::Ok);
    f.click("Btn_SavePK");
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(test::baseColour(f.find<QLineEdit>("Edit_P1")), fromBgr(6716669));

    // Good entries are still rewritten and the question is still asked.
    f.type("Edit_P1", "4");
    f.click("Btn_SavePK");
    QCOMPARE(f.find<QLineEdit>("Edit_P1")->text(), QStringLiteral("4"));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    f.click("Button_FactorSettings");
    // One warning from the bad entry and one question. The good save in between showed nothing, so
    // a missing counter is not reported by a box.
    QCOMPARE(MessageBox::shown().size(), 2);
    // The question was answered with OK, so this covers the factory command as well as the good
    // save.
    QCOMPARE(f.link->reportsWritten(), quint64(0));
}

// The widgets need the QApplication made here. The .moc include has to follow because the test
// class is declared in this .cpp file.
QTEST_MAIN(tst_SettingsPage)
#include "tst_SettingsPage.moc"
