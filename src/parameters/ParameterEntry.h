#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <optional>

namespace norvik {

// One numeric entry of the settings page: its limits and the form in which
// the checked value is written back into its edit.
struct ParameterEntry
{
    enum class Form
    {
        Fixed, // FormatFixed with DecimalPlaces decimals
        General, // FormatGeneral with 15 significant digits
    };

    float Lower;
    float Upper;
    Form WriteBack;

    struct Checked
    {
        float Value; // single precision, clamped: what the command carries
        QString Text; // what the edit shows afterwards
    };

    // Parses the entry in the regional format, clamps the single-precision
    // value (above Upper -> Upper, then not at least Lower -> Lower) and gives
    // its write-back text. nullopt when the entry cannot be read, also when it
    // lies beyond the single-precision range.
    std::optional<Checked> check(QStringView text, int decimalPlaces, QChar decimalSeparator) const;

    static const ParameterEntry P1; // Edit_P1
    static const ParameterEntry P2; // Edit_P2
    static const ParameterEntry PtIn; // Edit_Ptim
    static const ParameterEntry DIV; // Edit_DIV
    static const ParameterEntry OFFS; // Edit_OFFS
};

} // namespace norvik
