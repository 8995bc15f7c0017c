/*
 * Holds the parameter table and the lookups into it. Three helpers build the rows, one for each
 * kind, so that fields of the other kinds stay empty. Find and Items work from these rows, while
 * RawByte has its own map from names to report bytes; a new list or switch parameter needs a line
 * in both.
 */
#include "parameters/ParameterTable.h"

#include "texts/TextTable.h"

namespace norvik {

namespace {
using K = ParameterTable::Kind;
using G = ParameterTable::Group;

// Only the address of the entry is stored, so it must live as long as the table, as the static
// members of ParameterEntry do.
ParameterTable::Parameter number(const char *name, const char *label, G group, const ParameterEntry &entry)
{
    return {QString::fromLatin1(name), QString::fromLatin1(label), K::Number, group, &entry, {}, 0};
}

ParameterTable::Parameter list(const char *name, const char *label, G group, const char *items)
{
    const QString n = QString::fromLatin1(name);
    // The first value comes from SaveGroups, which also uses it to compose the write command: for
    // RS2 it is 1, so entry 4 stands for address 5; for the other lists the index is the value.
    return {n,
            QString::fromLatin1(label),
            K::List,
            group,
            nullptr,
            QString::fromLatin1(items),
            SaveGroups::FirstListValue(n)};
}

ParameterTable::Parameter toggle(const char *name, const char *label, G group)
{
    return {QString::fromLatin1(name), QString::fromLatin1(label), K::Switch, group, nullptr, {}, 0};
}
} // namespace

// Built at the first call and constant from then on, so references and the pointers from Find stay
// valid.
const QList<ParameterTable::Parameter> &ParameterTable::All()
{
    // 12 and 13 each label two parameters, as on the counter's own menu.
    static const QList<Parameter> all = {
        number("P1", "1. P1", G::Relay, ParameterEntry::P1),
        number("P2", "2. P2", G::Relay, ParameterEntry::P2),
        number("PtIn", "3. PtIn", G::Relay, ParameterEntry::PtIn),
        list("PMOD", "4. PMOD", G::Relay, "ComboBoxPKMode.Items"),
        number("DIV", "5. DIV", G::Counter, ParameterEntry::DIV),
        number("OFFS", "6. OFFS", G::Counter, ParameterEntry::OFFS),
        list("IN", "7. IN", G::Counter, "ComboBoxInMode.Items"),
        toggle("FILT", "8. FILT", G::Counter),
        list("DP", "9. DP", G::Counter, "ComboBox_Decp.Items"),
        list("SPD", "10. SPD", G::Counter, "ComboBoxSpeedUnit.Items"),
        list("DISP", "11. DISP", G::Others, "ComboBoxDefaultDisp.Items"),
        toggle("MEM", "12. MEM", G::Counter),
        list("RS1", "12. RS1", G::Rs485, "ComboBoxBaudrate.Items"),
        list("CLR", "13. CLR", G::Counter, "ComboBoxResetMode.Items"),
        list("RS2", "13. RS2", G::Rs485, "ComboBoxModbusAddress.Items"),
        toggle("BEP", "14. BEP", G::Others),
        list("LED", "15. LED", G::Others, "ComboBoxDisplay.Items"),
    };
    return all;
}

const ParameterTable::Parameter *ParameterTable::Find(const QString &name)
{
    for (const Parameter &p : All()) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

QStringList ParameterTable::Items(const Parameter &p)
{
    // Numbers and switches have no itemsKey to look up.
    if (p.kind != Kind::List)
        return {};
    // Loaded once, at the first list asked for, and shared by later calls.
    static const TextTable table = TextTable::fromResource();
    return TextTable::splitCommaText(table.text(QStringLiteral("stMultiLines"), p.itemsKey, 2));
}

// Unlike Find, this compares names exactly: "led" gives -1, so pass the name from a Parameter.
// Number parameters give -1 too, which no byte (0 to 255) can be mistaken for. The byte is not
// interpreted: a filter that is on gives 15, not 1.
int ParameterTable::RawByte(const ConfigurationReport &r, const QString &name)
{
    static const QList<std::pair<QString, std::uint8_t ConfigurationReport::*>> fields = {
        {QStringLiteral("PMOD"), &ConfigurationReport::PMOD}, {QStringLiteral("IN"), &ConfigurationReport::IN},
        {QStringLiteral("FILT"), &ConfigurationReport::FILT}, {QStringLiteral("DP"), &ConfigurationReport::DP},
        {QStringLiteral("SPD"), &ConfigurationReport::SPD},   {QStringLiteral("DISP"), &ConfigurationReport::DISP},
        {QStringLiteral("MEM"), &ConfigurationReport::MEM},   {QStringLiteral("RS1"), &ConfigurationReport::RS1},
        {QStringLiteral("CLR"), &ConfigurationReport::CLR},   {QStringLiteral("RS2"), &ConfigurationReport::RS2},
        {QStringLiteral("BEP"), &ConfigurationReport::BEP},   {QStringLiteral("LED"), &ConfigurationReport::LED},
    };
    for (const auto &[field, member] : fields) {
        if (field == name)
            return r.*member;
    }
    return -1;
}

} // namespace norvik
