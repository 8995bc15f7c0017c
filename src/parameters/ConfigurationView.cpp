#include "parameters/ConfigurationView.h"

#include "core/NumberFormat.h"

namespace norvik {

namespace {
// A byte field is taken only within 0..last; otherwise its list stays put.
std::optional<int> upTo(std::uint8_t value, int last)
{
    if (int(value) <= last)
        return int(value);
    return std::nullopt;
}
} // namespace

ConfigurationView ConfigurationView::FromReport(const ConfigurationReport &r, int currentDecimalPointIndex, QChar sep)
{
    ConfigurationView v;
    v.VersionText = FormatGeneral(r.Version * 0.01, 3, sep);
    v.DisplayIndex = upTo(r.LED, 9);
    v.Beep = r.BEP != 0;
    if (r.RS2 >= 1 && r.RS2 <= 99)
        v.ModbusAddressIndex = r.RS2 - 1;
    // The counter may run at 115200 baud (4) and reset on a level (3, 4):
    // the whole lists are taken, or the next Save would write back a value
    // the counter does not have.
    v.BaudrateIndex = upTo(r.RS1, 4);
    v.DecimalPointIndex = upTo(r.DP, 4);
    v.DecimalPlaces = std::uint8_t(v.DecimalPointIndex.value_or(currentDecimalPointIndex));
    // The report says "on" for the filter with 15 only, unlike MEM and BEP.
    v.Filter = r.FILT == 15;
    v.CounterMemory = r.MEM != 0;
    v.InModeIndex = upTo(r.IN, 2);
    v.ResetModeIndex = upTo(r.CLR, 4);
    v.PKModeIndex = upTo(r.PMOD, 3);
    v.SpeedUnitIndex = upTo(r.SPD, 2);
    v.DefaultDispIndex = upTo(r.DISP, 2);

    v.P1 = FormatFixed(r.P1, v.DecimalPlaces, sep);
    v.P2 = FormatFixed(r.P2, v.DecimalPlaces, sep);
    v.PtIn = FormatGeneral(r.PtIn, 15, sep);
    v.DIV = QString::number(r.DIV);
    v.OFFS = FormatFixed(r.OFFS, v.DecimalPlaces, sep);
    return v;
}

} // namespace norvik
