/*
 * Sends the same NAME=VALUE assignments to a simulated counter by two routes and compares the
 * write reports it received. sentBySet passes them to HeadlessProgram as command-line arguments,
 * while sentByPage types, selects and clicks them in a SettingsPage. Each route gets its own
 * SimBus and SimCounter holding the same start parameters, so neither sees what the other wrote.
 * writeCommands filters both counters' logs, and the test then compares the two lists by length,
 * order and bytes. The list of shown message boxes is shared between rows, which is why init()
 * clears it first.
 */
#include "texts/SiLang.h"
#include "cli/CommandLine.h"
#include "cli/HeadlessProgram.h"
#include "session/ParameterForm.h"
#include "parameters/ParameterTable.h"
#include "device/DeviceLink.h"
#include "device/LinkView.h"
#include "device/Messages.h"
#include "device/sim/SimBus.h"
#include "views/settings/SettingsPage.h"
#include "views/widgets/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>

using namespace norvik;

// Lets QTest carry the struct in a data column. The macro has to stand at global scope, outside
// the anonymous namespace.
Q_DECLARE_METATYPE(norvik::SimCounter::Parameters)

namespace {

using G = SaveGroups::Group;

// DeviceLink needs a view, but only the bytes at the counter matter here, so every callback is
// empty.
struct QuietView : LinkView
{
    void setLinkPanelText(const QString &) override {}
    void setConnectionStatus(const QString &, std::uint32_t) override {}
    void clearDeviceList() override {}
    void appendDeviceLine(const QString &) override {}
};

// The settings page's control of each parameter and the button of each group.
const QHash<QString, const char *> Controls = {
    {"P1", "Edit_P1"},
    {"P2", "Edit_P2"},
    {"PtIn", "Edit_Ptim"},
    {"PMOD", "ComboBoxPKMode"},
    {"DIV", "Edit_DIV"},
    {"OFFS", "Edit_OFFS"},
    {"IN", "ComboBoxInMode"},
    {"FILT", "ChekBox_Filter"},
    {"DP", "ComboBox_Decp"},
    {"SPD", "ComboBoxSpeedUnit"},
    {"DISP", "ComboBoxDefaultDisp"},
    {"MEM", "Checkbox_CntMem"},
    {"RS1", "ComboBoxBaudrate"},
    {"CLR", "ComboBoxResetMode"},
    {"RS2", "ComboBoxModbusAddress"},
    {"BEP", "CheckBox_Beep"},
    {"LED", "ComboBoxDisplay"},
};
const char *button(G group)
{
    switch (group) {
    case G::Relay:
        return "Btn_SavePK";
    case G::Counter:
        return "Btn_SaveMeasure";
    case G::Rs485:
        return "Btn_SaveRS485";
    case G::Others:
        return "Btn_SaveOthers";
    }
    return "";
}

// The write commands among the reports a counter took, as written (report ID,
// message, zero fill).
QList<QByteArray> writeCommands(const SimCounter &counter)
{
    QList<QByteArray> out;
    for (const QByteArray &report : counter.writtenReports()) {
        // Byte 0 is the report ID, so the command is in byte 1. A report of fewer than two bytes
        // gets code 0 instead of being read past its end.
        const auto code = std::uint8_t(report.size() > 1 ? report[1] : 0);
        // Both end codes belong to the range. The local variable does not hide the code:: scope,
        // because a name before :: is never looked up as a variable.
        if (code >= code::WriteRelaySettings && code <= code::WriteOtherSettings)
            out << report;
    }
    return out;
}

struct Assignment
{
    // Dereferenced by sentByPage without a check, so a data row may only use names that Find
    // knows.
    const ParameterTable::Parameter *parameter;
    QString value;
};

QList<Assignment> parse(const QStringList &assignments)
{
    QList<Assignment> out;
    for (const QString &a : assignments) {
        // Splits at the first '=', so "SPD=X/Hour" gives the name SPD and the value X/Hour, and a
        // later '=' would stay in the value.
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        out.append({ParameterTable::Find(a.left(eq)), a.mid(eq + 1)});
    }
    return out;
}

// What --set NAME=VALUE ... writes to a counter that holds `start`.
QList<QByteArray> sentBySet(const SimCounter::Parameters &start, const QStringList &assignments)
{
    auto counter = std::make_shared<SimCounter>();
    counter->setParameters(start);
    SimBus bus;
    bus.plug(SimBus::counterSetup(counter), false);
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    HeadlessProgram program(bus, out, err);
    const int status = program.run(CommandLine::Parse(QStringList{"norvik-pc", "--set"} + assignments));
    // A failed run returns an empty list, which the test rejects before comparing. Otherwise two
    // routes that both wrote nothing would pass as equal.
    if (status != exitstatus::Done) {
        qWarning() << "--set ended with" << status << errText;
        return {};
    }
    return writeCommands(*counter);
}

// What the settings page writes to a counter that holds `start` when the same
// values are put into its controls and the groups they belong to are saved.
QList<QByteArray> sentByPage(const SimCounter::Parameters &start, const QStringList &assignments)
{
    AppState state;
    // The rows write fractions with a point, so the page's separator is set to match what is
    // typed.
    state.DecimalSeparator = QLatin1Char('.');
    SiLang texts;
    QuietView view;
    SimBus bus;
    auto counter = std::make_shared<SimCounter>();
    counter->setStreaming(false);
    counter->setParameters(start);
    bus.plug(SimBus::counterSetup(counter), false);
    DeviceLink link(bus, state, texts, view);
    // Lets pending events run once before the device change is reported by hand.
    QTest::qWait(0);
    link.JvHidDeviceController1DeviceChange();
    SettingsPage page(state, link, texts);
    page.show();

    // Fills the controls from the counter's own settings, in encoded form. Controls that a row
    // leaves alone then hold the start values when their group is saved.
    const ConfigurationReport report = counter->configurationReport();
    const auto bytes = EncodeConfigurationReport(report);
    page.ApplyConfigurationReport(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    // Must come after the setup and before the first Save click, so that only reports caused by
    // the clicks are compared.
    counter->clearWrittenReports();

    // A list's entry and a switch's state as the command line reads the value.
    ParameterForm form = ParameterForm::FromReport(report);
    QList<G> groups;
    for (const Assignment &a : parse(assignments)) {
        const ParameterTable::Parameter &p = *a.parameter;
        const QLatin1String control(Controls.value(p.name));
        // Only the List and Switch branches read the result back from the form. A number is typed
        // as the raw text, so 2000000 reaches the edit unchanged.
        form.assign(p, a.value, nullptr);
        switch (p.kind) {
        case ParameterTable::Kind::Number: {
            auto *edit = page.findChild<QLineEdit *>(control);
            // Removes the start value first; the typed keys would otherwise be mixed with the old
            // text.
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, a.value);
            break;
        }
        case ParameterTable::Kind::List:
            // A value without an index becomes -1, which leaves the combo box with no entry
            // selected.
            page.findChild<QComboBox *>(control)->setCurrentIndex(form.index(p.name).value_or(-1));
            break;
        case ParameterTable::Kind::Switch:
            page.findChild<QCheckBox *>(control)->setChecked(form.isOn(p.name));
            break;
        }
        // A group is saved once however many of its parameters are set. The row "all four groups"
        // has five assignments but gives four clicks, since LED and BEP share a group.
        if (!groups.contains(p.group))
            groups << p.group;
    }
    // Clicks follow the order of the enumerators, not that of the row, because the reports are
    // later compared position by position.
    std::sort(groups.begin(), groups.end());
    for (G g : groups)
        QTest::mouseClick(page.findChild<QPushButton *>(QLatin1String(button(g))), Qt::LeftButton);
    if (!MessageBox::shown().isEmpty())
        qWarning() << "the page refused a value";
    return writeCommands(*counter);
}

// A start state with values unlike zero, one of them negative. The fractions, such as 12.5 and
// 0.25, are exact in binary, so storing them as float rounds nothing.
SimCounter::Parameters withDecimals(std::uint8_t dp)
{
    SimCounter::Parameters p;
    p.DP = dp;
    p.P1 = 12.5f;
    p.P2 = -3.5f;
    p.PtIn = 0.25f;
    p.OFFS = 2.5f;
    p.RS2 = 7;
    p.LED = 3;
    return p;
}

} // namespace

// The settings page's Save buttons and --set compose a group the same way:
// for the same values, the counter gets the same reports, byte for byte.
class tst_SaveGroups : public QObject
{
    Q_OBJECT
private slots:
    void init() { MessageBox::clearShown(); }

    void pageAndSetSendTheSameBytes_data()
    {
        QTest::addColumn<SimCounter::Parameters>("start");
        QTest::addColumn<QStringList>("assignments");
        const SimCounter::Parameters factory;
        QTest::newRow("relay") << factory << QStringList{"P1=250", "P2=-150", "PtIn=0.5", "PMOD=2"};
        QTest::newRow("relay, clamped at both ends")
            << factory << QStringList{"P1=2000000", "P2=-200000", "PtIn=-1", "PMOD=3"};
        // 1e3 is typed as an exponent, and 0.125 has three decimals while DP starts at 2.
        QTest::newRow("relay, exponent and fraction") << withDecimals(2) << QStringList{"P1=1e3", "P2=0.125"};
        QTest::newRow("relay, list alone: entries as shown") << withDecimals(1) << QStringList{"PMOD=1"};
        QTest::newRow("counter, entries") << factory << QStringList{"DIV=3", "OFFS=-1.5"};
        QTest::newRow("counter, DIV clamped") << factory << QStringList{"DIV=5000000", "OFFS=-1e9"};
        QTest::newRow("counter, lists and switches")
            << factory << QStringList{"IN=1", "FILT=on", "DP=3", "SPD=X/Hour", "CLR=1", "MEM=yes"};
        QTest::newRow("counter, switches off") << withDecimals(2) << QStringList{"FILT=0", "MEM=off", "DP=0"};
        QTest::newRow("rs485, last address") << factory << QStringList{"RS1=115200", "RS2=99"};
        QTest::newRow("rs485, first address") << withDecimals(0) << QStringList{"RS2=1"};
        QTest::newRow("others") << factory << QStringList{"BEP=off", "LED=0", "DISP=2"};
        QTest::newRow("all four groups") << withDecimals(1) << QStringList{"LED=2", "P1=5", "RS1=1", "DIV=2", "BEP=on"};
    }
    void pageAndSetSendTheSameBytes()
    {
        QFETCH(SimCounter::Parameters, start);
        QFETCH(QStringList, assignments);

        const QList<QByteArray> bySet = sentBySet(start, assignments);
        const QList<QByteArray> byPage = sentByPage(start, assignments);
        QVERIFY(!bySet.isEmpty());
        QVERIFY(MessageBox::shown().isEmpty());
        // The sizes must agree before the loop, which indexes byPage with positions taken from
        // bySet.
        QCOMPARE(byPage.size(), bySet.size());
        for (qsizetype i = 0; i < bySet.size(); ++i)
            QCOMPARE(byPage[i].toHex(' '), bySet[i].toHex(' '));
    }
};

// The page consists of widgets, so this main creates a full QApplication.
QTEST_MAIN(tst_SaveGroups)
#include "tst_SaveGroups.moc"
