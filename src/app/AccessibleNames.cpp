#include "app/AccessibleNames.h"

#include <QAbstractButton>
#include <QLabel>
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
};

QString textOf(const QWidget *w)
{
    QString text;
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
        if (QWidget *description = find(n.description))
            control->setAccessibleDescription(textOf(description));
    }
    // The reset button's enabling box has no caption and no label.
    if (QWidget *resetEnable = find("Checkbox_ResetEnable"))
        resetEnable->setAccessibleName(language == 2 ? QStringLiteral("Enable the counter reset")
                                                     : QStringLiteral("Zezwolenie na zerowanie licznika"));
}

} // namespace norvik
