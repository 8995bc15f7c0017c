/*
 * Keeps a working copy of the counter's parameters, lets text input change it one parameter at a
 * time, and turns one group of it into a write command. FromReport fills the form from a
 * configuration report, assign parses a value into it, and compose reads it back out into a
 * CommandBuffer. The state sits in maps keyed by parameter name: text for numbers, entry indexes
 * for lists, booleans for switches. A write command carries a whole group, so parameters that were
 * not assigned go out with what FromReport stored.
 */
#include "cli/ParameterForm.h"

#include "core/NumberFormat.h"
#include "parameters/ConfigurationView.h"

namespace norvik {

using G = ParameterTable::Group;

ParameterForm ParameterForm::FromReport(const ConfigurationReport &report)
{
    // A fresh page: the decimal-point list on its first entry.
    const ConfigurationView v = ConfigurationView::FromReport(report, 0, Separator);
    ParameterForm f;
    f.m_version = v.VersionText;
    f.m_decimalPlaces = v.DecimalPlaces;
    f.m_texts = {{QStringLiteral("P1"), v.P1},   {QStringLiteral("P2"), v.P2},   {QStringLiteral("PtIn"), v.PtIn},
                 {QStringLiteral("DIV"), v.DIV}, {QStringLiteral("OFFS"), v.OFFS}};
    // Nine significant digits give a single-precision value back exactly.
    const auto exact = [](float value) { return FormatGeneral(value, 9, Separator); };
    // compose reads numbers from here through checked, not from m_texts, so a number that nobody
    // assigns is written back from its nine digits rather than from the view's text.
    f.m_saved = {{QStringLiteral("P1"), exact(report.P1)},
                 {QStringLiteral("P2"), exact(report.P2)},
                 {QStringLiteral("PtIn"), exact(report.PtIn)},
                 {QStringLiteral("DIV"), v.DIV},
                 {QStringLiteral("OFFS"), exact(report.OFFS)}};
    f.m_indexes = {{QStringLiteral("PMOD"), v.PKModeIndex},   {QStringLiteral("IN"), v.InModeIndex},
                   {QStringLiteral("DP"), v.DecimalPointIndex}, {QStringLiteral("SPD"), v.SpeedUnitIndex},
                   {QStringLiteral("DISP"), v.DefaultDispIndex}, {QStringLiteral("RS1"), v.BaudrateIndex},
                   {QStringLiteral("CLR"), v.ResetModeIndex}, {QStringLiteral("RS2"), v.ModbusAddressIndex},
                   {QStringLiteral("LED"), v.DisplayIndex}};
    // The raw bytes stay beside the indexes so that changing one parameter does not alter a list
    // byte of the same group for which the view found no entry.
    f.m_reported = {{QStringLiteral("PMOD"), report.PMOD}, {QStringLiteral("IN"), report.IN},
                    {QStringLiteral("DP"), report.DP},     {QStringLiteral("SPD"), report.SPD},
                    {QStringLiteral("DISP"), report.DISP}, {QStringLiteral("RS1"), report.RS1},
                    {QStringLiteral("CLR"), report.CLR},   {QStringLiteral("RS2"), report.RS2},
                    {QStringLiteral("LED"), report.LED}};
    f.m_switches = {{QStringLiteral("FILT"), v.Filter},
                    {QStringLiteral("MEM"), v.CounterMemory},
                    {QStringLiteral("BEP"), v.Beep}};
    return f;
}

// Changes the form only when the value is accepted; on failure the old value stays and the reason
// goes to error, which may be null. Lists and switches are matched on the trimmed text, while a
// number's own check gets the text as given.
bool ParameterForm::assign(const ParameterTable::Parameter &p, const QString &value, QString *error)
{
    const QString v = value.trimmed();
    switch (p.kind) {
    case ParameterTable::Kind::Number:
        if (!p.entry->check(value, m_decimalPlaces, Separator)) {
            if (error)
                *error = QStringLiteral("%1: \"%2\" is not a number (digits, one \".\", an optional exponent)")
                             .arg(p.name, value);
            return false;
        }
        // Both maps take the text, so that what compose sends agrees with what the form holds for
        // display.
        m_texts[p.name] = value;
        m_saved[p.name] = value;
        return true;
    case ParameterTable::Kind::List: {
        const QStringList items = ParameterTable::Items(p);
        // Entry texts are tried before positions: if the input is a number that is also the text
        // of an entry, that entry is chosen, whatever its place in the list.
        for (int i = 0; i < items.size(); ++i) {
            if (items[i].trimmed().compare(v, Qt::CaseInsensitive) == 0) {
                m_indexes[p.name] = i;
                return true;
            }
        }
        bool ok = false;
        const int n = v.toInt(&ok);
        // The number counts from the list's first value. With a first value of 1 and three
        // entries, "3" is accepted and stored as index 2, and "0" and "4" are refused; compose
        // adds the 1 again and sends 3.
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
    // Each case above returns, so this is reached only by a kind outside the enumerators handled.
    return false;
}

// Parses the saved text again with the form's decimal places and gives its value, or nullopt when
// the check refuses it. The name must be in ParameterTable, since the entry found is used at once.
std::optional<float> ParameterForm::checked(const QString &name) const
{
    const ParameterTable::Parameter *p = ParameterTable::Find(name);
    const auto c = p->entry->check(m_saved.value(name), m_decimalPlaces, Separator);
    if (!c)
        return std::nullopt;
    return c->Value;
}

// Fills a settings structure for the group and hands it to the matching Compose function, whose
// result is returned. When a number cannot be read the result is nullopt, failed (if given) names
// the parameter, and buf has not been touched.
std::optional<int> ParameterForm::compose(ParameterTable::Group group, CommandBuffer &buf, QString *failed) const
{
    // A list's byte: its entry index (plus the first value: the address for
    // RS2), or the counter's own byte when no entry is selected.
    const auto idx = [this](const char *name) {
        const QString key = QString::fromLatin1(name);
        if (const std::optional<int> i = m_indexes.value(key))
            return std::uint8_t(*i + ParameterTable::Find(key)->firstValue);
        return m_reported.value(key);
    };
    const auto on = [this](const char *name) { return std::uint8_t(isOn(QString::fromLatin1(name)) ? 1 : 0); };
    // Entries in the Save handler's order; the first that cannot be read
    // stops the group.
    std::optional<float> values[3];
    // Results land in values by position, so the caller must read them in the order of its names,
    // and the array's size limits a call to three.
    const auto check = [&](std::initializer_list<const char *> names) {
        int i = 0;
        for (const char *name : names) {
            values[i] = checked(QString::fromLatin1(name));
            if (!values[i]) {
                if (failed)
                    *failed = QString::fromLatin1(name);
                return false;
            }
            ++i;
        }
        return true;
    };

    switch (group) {
    case G::Relay: {
        if (!check({"P1", "P2", "PtIn"}))
            return std::nullopt;
        RelaySettings s;
        s.P1 = *values[0];
        s.P2 = *values[1];
        s.PtIn = *values[2];
        s.PMOD = idx("PMOD");
        return ComposeWriteRelaySettings(buf, s);
    }
    case G::Counter: {
        CounterSettings s;
        s.FILT = on("FILT");
        s.MEM = on("MEM");
        s.IN = idx("IN");
        s.CLR = idx("CLR");
        s.SPD = idx("SPD");
        s.DP = idx("DP");
        // Slots 0 and 1 now hold DIV and OFFS. The check comes before the Compose call, so an
        // unreadable number leaves no partial command in buf.
        if (!check({"DIV", "OFFS"}))
            return std::nullopt;
        s.DIV = *values[0];
        s.OFFS = *values[1];
        return ComposeWriteCounterSettings(buf, s);
    }
    case G::Rs485: {
        Rs485Settings s;
        s.RS1 = idx("RS1");
        s.RS2 = idx("RS2");
        return ComposeWriteRs485Settings(buf, s);
    }
    case G::Others: {
        OtherSettings s;
        s.BEP = on("BEP");
        s.LED = idx("LED");
        s.DISP = idx("DISP");
        return ComposeWriteOtherSettings(buf, s);
    }
    }
    return std::nullopt;
}

} // namespace norvik
