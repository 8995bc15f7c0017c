#include "app/AccessibleNames.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

namespace norvik {

namespace {

struct Naming
{
    const char *control;
    const char *label; // whose text names the control
    const char *description; // the parameter's code, or the group's header; may be null
};

constexpr Naming Namings[] = {
    // Top bar.
    {"USBCOM_Status", "Label_USBCOM", nullptr},
    {"siLangCombo1", "Label7", nullptr},
    // Measurement page: displays by their header strips, lamps by their captions.
    {"LED_display", "Label_ActualVal", nullptr},
    {"SpeedDisplay", "Label_Speed", nullptr},
    {"CycleDisplay", "Label_Cycles", nullptr},
    {"RealCntDisplay", "JvNavPanelHeader1", nullptr},
    {"DINA", "Label5", "Label_DINSTATE"},
    {"DINB", "Label6", "Label_DINSTATE"},
    {"DINRST", "Label30", "Label_DINSTATE"},
    {"ComboBox_AcquistionTime", "Label_DataAcqSpeed", "Label_DataAcquistion"},
    {"LED_acq_active", "Label_DataAcqActive", "Label_DataAcquistion"},
    {"LED_data_save", "Label_DataSave", "Label_DataAcquistion"},
    {"Edit_FileName", "Button_SaveFilePath", "Label_DataAcquistion"},
    // Settings page.
    {"Edit_P1", "Label_P1", "Label2"},
    {"Edit_P2", "Label_P2", "Label3"},
    {"Edit_Ptim", "Label_P3H", "Label4"},
    {"ComboBoxPKMode", "Label_PKMode", "Label8"},
    {"Edit_DIV", "Label_URange", "Label_ULO"},
    {"Edit_OFFS", "Label1", "Label_UHI"},
    {"ComboBoxInMode", "Label15", "Label9"},
    {"ChekBox_Filter", nullptr, "Label10"},
    {"ComboBox_Decp", "Label19", "Label11"},
    {"ComboBoxSpeedUnit", "Label18", "Label17"},
    {"Checkbox_CntMem", "Label20", "Label16"},
    {"ComboBoxResetMode", "Label27", "Label21"},
    {"ComboBoxBaudrate", "Label_Baudrate", "Label12"},
    {"ComboBoxModbusAddress", "Label_Modbus", "Label14"},
    {"ComboBoxDefaultDisp", "Label26", "Label25"},
    {"CheckBox_Beep", "Label24", "Label22"},
    {"ComboBoxDisplay", "Label_LEDBrig", "Label23"},
    // Program page.
    {"Edit_LabelDispPosition", "Label29", nullptr},
    {"Edit_LabelDispSpeed", "Label28", nullptr},
    {"Edit_LabelDispCycles", "Label31", nullptr},
    // Info page: its text by the page's header.
    {"Memo_Info", "Label_Info", nullptr},
};

// The settings page's four Save buttons read the same: each is told apart by
// the header of the group it writes.
struct SaveButton
{
    const char *button;
    const char *header;
};
constexpr SaveButton SaveButtons[] = {
    {"Btn_SavePK", "Label_PK_settings"},
    {"Btn_SaveMeasure", "Label_Mes_settings"},
    {"Btn_SaveRS485", "Label_RS485_settings"},
    {"Btn_SaveOthers", "Label_Other_settings"},
};

QString textOf(const QWidget *w)
{
    QString text;
    if (!w)
        return text;
    if (auto *label = qobject_cast<const QLabel *>(w))
        text = label->text();
    else if (auto *button = qobject_cast<const QAbstractButton *>(w))
        text = QString(button->text()).remove(QLatin1Char('&'));
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

} // namespace

void NameControls(QWidget *root, int language)
{
    const auto find = [root](const char *name) -> QWidget * {
        return name ? root->findChild<QWidget *>(QLatin1String(name)) : nullptr;
    };
    for (const Naming &n : Namings) {
        QWidget *control = find(n.control);
        if (!control)
            continue;
        if (QWidget *label = find(n.label)) {
            // The label points at its control ("label for"), unless it shows
            // an ampersand, which a label with a buddy would take for a
            // mnemonic (the display headers are the user's own texts).
            auto *asLabel = qobject_cast<QLabel *>(label);
            if (asLabel && asLabel->parentWidget() == control->parentWidget() && asLabel->buddy() != control
                && !asLabel->text().contains(QLatin1Char('&')) && !control->inherits("QLabel"))
                asLabel->setBuddy(control);
            control->setAccessibleName(textOf(label));
        }
        // The control's hint is what a screen reader reads as its help (Qt
        // takes the tooltip when there is no description); the parameter's
        // code or the group's header goes after it.
        const QString hint = control->toolTip().trimmed();
        const QString where = textOf(find(n.description));
        if (!where.isEmpty())
            control->setAccessibleDescription(hint.isEmpty() ? where : hint + QStringLiteral(" (") + where + u')');
        else if (!hint.isEmpty())
            control->setAccessibleDescription(hint);
    }
    for (const SaveButton &b : SaveButtons) {
        QWidget *button = find(b.button);
        const QString group = textOf(find(b.header));
        if (!button || group.isEmpty())
            continue;
        button->setAccessibleName(textOf(button) + QStringLiteral(": ") + group);
        const QString hint = button->toolTip().trimmed();
        button->setAccessibleDescription(hint.isEmpty() ? group : hint + QStringLiteral(" (") + group + u')');
    }
    // The pages' tabs are the tab bar's; the tab widget around them is named
    // for the reader that walks the tree, and neither takes nor reports the
    // focus (as the tab bar's focus proxy it would report the bar's focus as
    // its own). A focus policy set on a widget passes to its proxy: the bar's
    // is set again after.
    if (auto *tabs = qobject_cast<QTabWidget *>(find("PageControl1"))) {
        tabs->setFocusPolicy(Qt::NoFocus);
        tabs->setFocusProxy(nullptr);
        tabs->tabBar()->setFocusPolicy(Qt::TabFocus);
        tabs->setAccessibleName(language == 2 ? QStringLiteral("Program pages") : QStringLiteral("Strony programu"));
    }
    // Captions drawn with arrows or leading blanks ("<- Reset ->",
    // "   Ustawienia fabryczne") keep them on screen; a reader gets the words.
    for (const char *name : {"ButtonResetMinMax", "Button_FactorSettings"})
        if (QWidget *button = find(name))
            button->setAccessibleName(
                textOf(button).remove(QStringLiteral("<-")).remove(QStringLiteral("->")).simplified());
    // The reset button's enabling box has no caption and no label.
    if (QWidget *resetEnable = find("Checkbox_ResetEnable"))
        resetEnable->setAccessibleName(language == 2 ? QStringLiteral("Enable the counter reset")
                                                     : QStringLiteral("Zezwolenie na zerowanie licznika"));
}

} // namespace norvik
