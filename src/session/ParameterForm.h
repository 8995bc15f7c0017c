#pragma once

#include "parameters/ParameterTable.h"
#include "device/Messages.h"

#include <QHash>
#include <QString>
#include <optional>

namespace norvik {

// The settings page's controls as plain values: what a freshly started window
// shows once a configuration report has been applied (ConfigurationView), with
// "." as decimal separator, the one that scripts write. The command line
// changes some of them and saves the groups they belong to with the page's own
// rules: the entries checked by ParameterEntry in the Save handler's order, the
// lists and switches sent as they stand. One difference from the page: an
// entry the command line leaves alone goes back with the counter's exact
// value, not with the value rounded to the decimals the page shows it with
// (with DP 0, an OFFS of 2.5 stays 2.5 when only SPD is set).
class ParameterForm
{
public:
    static constexpr QChar Separator = QLatin1Char('.');

    static ParameterForm FromReport(const ConfigurationReport &report);

    // The entry text (numbers), the selected entry (lists; empty when the
    // report's byte lies outside the list, which keeps its first entry) or the
    // check state (switches).
    QString text(const QString &name) const { return m_texts.value(name); }
    std::optional<int> index(const QString &name) const { return m_indexes.value(name); }
    bool isOn(const QString &name) const { return m_switches.value(name); }
    int decimalPlaces() const { return m_decimalPlaces; }
    QString versionText() const { return m_version; }

    // Puts a command-line value into the control of `p`. Numbers: the entry
    // grammar of the page with "."; a value that the Save handler could not
    // read is refused (one beyond the limits is not: it is clamped when
    // saved). Lists: an entry's text or the parameter's value (the entry
    // index; for RS2 the address). Switches: 1/0, on/off, true/false, yes/no.
    // False with a message naming the parameter when refused.
    bool assign(const ParameterTable::Parameter &p, const QString &value, QString *error);

    // The Save handler of `group`: its command into `buf`, giving the message
    // length; nullopt with the name of the first entry that cannot be read.
    std::optional<int> compose(ParameterTable::Group group, CommandBuffer &buf, QString *failed = nullptr) const;

private:
    QHash<QString, QString> m_texts; // as the page shows them
    QHash<QString, QString> m_saved; // what the Save handler reads: exact, or as given
    QHash<QString, std::optional<int>> m_indexes;
    // The counter's own byte of each list, sent back for a list the command
    // line leaves alone even when it lies outside the list (a newer firmware
    // may know more entries): a Save must not change what nobody named.
    QHash<QString, std::uint8_t> m_reported;
    QHash<QString, bool> m_switches;
    int m_decimalPlaces = 0;
    QString m_version;
};

} // namespace norvik
