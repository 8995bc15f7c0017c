/*
 * Keeps the counter's settings as values under parameter names, takes single changes as text, and
 * builds the write command of a group from the result. FromReport() fills the maps from one
 * report, assign() replaces the value of one parameter once it has passed its check, and compose()
 * lends the maps to SaveGroups through a small adapter. Numbers are held twice, as shown and as
 * saved; compose() reads the saved text, so what the page rounds away is still sent.
 */
#include "session/ParameterForm.h"

#include "core/NumberFormat.h"
#include "parameters/SaveGroups.h"
#include "parameters/ConfigurationView.h"

#include <cmath>

namespace norvik {

ParameterForm ParameterForm::FromReport(const ConfigurationReport &report)
{
    // A fresh page: the decimal-point list on its first entry.
    const ConfigurationView v = ConfigurationView::FromReport(report, 0, Separator);
    ParameterForm f;
    f.m_version = v.VersionText;
    f.m_decimalPlaces = v.DecimalPlaces;
    f.m_texts = {{QStringLiteral("P1"), v.P1},
                 {QStringLiteral("P2"), v.P2},
                 {QStringLiteral("PtIn"), v.PtIn},
                 {QStringLiteral("DIV"), v.DIV},
                 {QStringLiteral("OFFS"), v.OFFS}};
    // Nine significant digits give a single-precision value back exactly.
    const auto exact = [](float value) { return FormatGeneral(value, 9, Separator); };
    // DIV takes the page's text; the other four are formatted anew from the report's floats. A P1
    // of 0.1 is thus kept as 0.100000001 even when the page shows fewer decimals.
    f.m_saved = {{QStringLiteral("P1"), exact(report.P1)},
                 {QStringLiteral("P2"), exact(report.P2)},
                 {QStringLiteral("PtIn"), exact(report.PtIn)},
                 {QStringLiteral("DIV"), v.DIV},
                 {QStringLiteral("OFFS"), exact(report.OFFS)}};
    f.m_indexes = {{QStringLiteral("PMOD"), v.PKModeIndex},      {QStringLiteral("IN"), v.InModeIndex},
                   {QStringLiteral("DP"), v.DecimalPointIndex},  {QStringLiteral("SPD"), v.SpeedUnitIndex},
                   {QStringLiteral("DISP"), v.DefaultDispIndex}, {QStringLiteral("RS1"), v.BaudrateIndex},
                   {QStringLiteral("CLR"), v.ResetModeIndex},    {QStringLiteral("RS2"), v.ModbusAddressIndex},
                   {QStringLiteral("LED"), v.DisplayIndex}};
    // The names must be the same as in m_indexes: QHash::value() gives 0 for a missing key, and
    // compose() would then offer 0 as the counter's own byte.
    f.m_reported = {{QStringLiteral("PMOD"), report.PMOD}, {QStringLiteral("IN"), report.IN},
                    {QStringLiteral("DP"), report.DP},     {QStringLiteral("SPD"), report.SPD},
                    {QStringLiteral("DISP"), report.DISP}, {QStringLiteral("RS1"), report.RS1},
                    {QStringLiteral("CLR"), report.CLR},   {QStringLiteral("RS2"), report.RS2},
                    {QStringLiteral("LED"), report.LED}};
    f.m_switches = {
        {QStringLiteral("FILT"), v.Filter}, {QStringLiteral("MEM"), v.CounterMemory}, {QStringLiteral("BEP"), v.Beep}};
    return f;
}

// Each refusal returns before a map is touched, so the form keeps its earlier value. `error` may
// be null, and is left alone on success.
bool ParameterForm::assign(const ParameterTable::Parameter &p, const QString &value, QString *error)
{
    const QString v = value.trimmed();
    switch (p.kind) {
    case ParameterTable::Kind::Number: {
        const auto checked = p.entry->check(value, m_decimalPlaces, Separator);
        if (!checked) {
            if (error)
                *error = QStringLiteral("%1: \"%2\" is not a number (digits, one \".\", an optional exponent)")
                             .arg(p.name, value);
            return false;
        }
        // The counter keeps the divisor as a whole number: 2.5 would be
        // stored as something nobody asked for.
        if (p.name == u"DIV" && checked->Value != std::trunc(checked->Value)) {
            if (error)
                *error = QStringLiteral("%1: \"%2\" is not a whole number").arg(p.name, value);
            return false;
        }
        // The text is kept as given, not the checked number: compose() runs the same check on it
        // again, with the same decimal places, and takes the number from there.
        m_texts[p.name] = value;
        m_saved[p.name] = value;
        return true;
    }
    case ParameterTable::Kind::List: {
        const QStringList items = ParameterTable::Items(p);
        // Texts are tried before numbers, so a value that is both an entry's text and a number in
        // range selects the entry with that text. Case and outer blanks do not count.
        for (int i = 0; i < items.size(); ++i) {
            if (items[i].trimmed().compare(v, Qt::CaseInsensitive) == 0) {
                m_indexes[p.name] = i;
                return true;
            }
        }
        bool ok = false;
        const int n = v.toInt(&ok);
        // The number counts from firstValue, the stored index from 0: with firstValue 1 and three
        // entries, 1 to 3 are taken and 2 is stored as index 1.
        if (ok && n >= p.firstValue && n < p.firstValue + items.size()) {
            m_indexes[p.name] = n - p.firstValue;
            return true;
        }
        if (error)
            *error = QStringLiteral("%1: \"%2\" is not one of its values (%3 to %4)")
                         .arg(p.name, value)
                         .arg(p.firstValue)
                         .arg(p.firstValue + items.size() - 1);
        return false;
    }
    case ParameterTable::Kind::Switch: {
        const QString l = v.toLower();
        if (l == u"1" || l == u"on" || l == u"true" || l == u"yes") {
            m_switches[p.name] = true;
            return true;
        }
        if (l == u"0" || l == u"off" || l == u"false" || l == u"no") {
            m_switches[p.name] = false;
            return true;
        }
        if (error)
            *error = QStringLiteral("%1: \"%2\" is not a switch value (1 or 0, on or off)").arg(p.name, value);
        return false;
    }
    }
    // Every case above returns by itself; this is for a kind that is none of the three.
    return false;
}

std::optional<int> ParameterForm::compose(ParameterTable::Group group, CommandBuffer &buf, QString *failed) const
{
    // The form's values, read as the page's Save handler reads its controls.
    class FormControls : public SaveGroups::Controls
    {
    public:
        explicit FormControls(const ParameterForm &form)
            : m_form(form)
        {}
        std::optional<float> number(const QString &name, const ParameterEntry &entry) override
        {
            // A text that cannot be read becomes nullopt, which tells SaveGroups that this entry
            // failed. The decimal places are those of the report, as in assign(), even if DP has
            // been assigned since.
            const auto c = entry.check(m_form.m_saved.value(name), m_form.m_decimalPlaces, Separator);
            if (!c)
                return std::nullopt;
            return c->Value;
        }
        // Empty when the report's byte lay outside the list and nothing was assigned since;
        // unselectedByte() has the byte for that case.
        std::optional<int> selected(const QString &name) const override { return m_form.index(name); }
        // The counter's own byte when no entry is selected.
        std::uint8_t unselectedByte(const QString &name) const override { return m_form.m_reported.value(name); }
        bool isOn(const QString &name) const override { return m_form.isOn(name); }

    private:
        // A reference is enough: the adapter lives no longer than the compose() call that makes
        // it.
        const ParameterForm &m_form;
    };

    FormControls controls(*this);
    return SaveGroups::Compose(group, controls, buf, failed);
}

} // namespace norvik
