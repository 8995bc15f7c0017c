#pragma once

#include "device/Messages.h"

#include <QChar>
#include <QString>
#include <cstdint>
#include <optional>

namespace norvik {

// What the settings page shows for one configuration report, decided apart
// from the widgets. A list selection left empty means the report's byte is out
// of range and the list keeps the entry it has.
struct ConfigurationView
{
    // The version number alone ("1.01"), to follow the connected text.
    QString VersionText;

    std::optional<int> DisplayIndex; // LED, ComboBoxDisplay
    bool Beep = false; // BEP, CheckBox_Beep
    std::optional<int> ModbusAddressIndex; // RS2 - 1, ComboBoxModbusAddress
    std::optional<int> BaudrateIndex; // RS1, ComboBoxBaudrate
    std::optional<int> DecimalPointIndex; // DP, ComboBox_Decp
    std::uint8_t DecimalPlaces = 0; // the decimal-point entry after DP
    bool Filter = false; // FILT, ChekBox_Filter
    bool CounterMemory = false; // MEM, Checkbox_CntMem
    std::optional<int> InModeIndex; // IN, ComboBoxInMode
    std::optional<int> ResetModeIndex; // CLR, ComboBoxResetMode
    std::optional<int> PKModeIndex; // PMOD, ComboBoxPKMode
    std::optional<int> SpeedUnitIndex; // SPD, ComboBoxSpeedUnit
    std::optional<int> DefaultDispIndex; // DISP, ComboBoxDefaultDisp

    QString P1, P2, PtIn, DIV, OFFS; // the edits' texts

    // currentDecimalPointIndex is the decimal-point entry selected before the
    // report: a DP out of range keeps it, and P1, P2 and OFFS follow it.
    static ConfigurationView FromReport(const ConfigurationReport &report, int currentDecimalPointIndex,
                                        QChar decimalSeparator);
};

} // namespace norvik
