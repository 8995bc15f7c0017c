#include "parameters/ParameterEntry.h"

#include "core/NumberFormat.h"

namespace norvik {

// The lower limit is -99999 (five digits) for every signed entry: the
// counter's display has room for a sign and five digits.
const ParameterEntry ParameterEntry::P1{-99999.0f, 999999.0f, Form::Fixed};
const ParameterEntry ParameterEntry::P2{-99999.0f, 999999.0f, Form::Fixed};
const ParameterEntry ParameterEntry::PtIn{0.0f, 999999.0f, Form::General};
const ParameterEntry ParameterEntry::DIV{-99999.0f, 999999.0f, Form::General};
// OFFS is written back in the general form, although a report shows it fixed.
const ParameterEntry ParameterEntry::OFFS{-99999.0f, 999999.0f, Form::General};

std::optional<ParameterEntry::Checked> ParameterEntry::check(QStringView text, int decimalPlaces, QChar sep) const
{
    const std::optional<float> parsed = ParseRegionalFloat(text, sep);
    if (!parsed)
        return std::nullopt;
    float value = *parsed;
    if (value > Upper)
        value = Upper;
    if (!(value >= Lower))
        value = Lower;
    const QString shown =
        WriteBack == Form::Fixed ? FormatFixed(value, decimalPlaces, sep) : FormatGeneral(value, 15, sep);
    return Checked{value, shown};
}

} // namespace norvik
