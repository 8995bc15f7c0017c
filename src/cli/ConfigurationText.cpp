#include "cli/ConfigurationText.h"

#include "cli/ParameterForm.h"

#include <QJsonValue>

namespace norvik {

namespace {
using Kind = ParameterTable::Kind;

// The entry of a list parameter: its index and its text, or the report's own
// byte when it lies outside the list.
struct ListEntry
{
    int index = 0;
    std::optional<QString> text;
};

ListEntry listEntry(const ParameterForm &form, const ConfigurationReport &report, const ParameterTable::Parameter &p)
{
    const std::optional<int> index = form.index(p.name);
    const QStringList items = ParameterTable::Items(p);
    if (index && *index < items.size())
        return {*index, items[*index].trimmed()};
    return {ParameterTable::RawByte(report, p.name) - p.firstValue, std::nullopt};
}
} // namespace

QString ConfigurationText::Lines(const ConfigurationReport &report)
{
    const ParameterForm form = ParameterForm::FromReport(report);
    QString out = QStringLiteral("version = %1\n").arg(form.versionText());
    for (const ParameterTable::Parameter &p : ParameterTable::All()) {
        QString value;
        switch (p.kind) {
        case Kind::Number:
            value = form.text(p.name);
            break;
        case Kind::Switch:
            value = form.isOn(p.name) ? QStringLiteral("1 (on)") : QStringLiteral("0 (off)");
            break;
        case Kind::List: {
            const ListEntry e = listEntry(form, report, p);
            value = QStringLiteral("%1 (%2)").arg(e.index + p.firstValue).arg(e.text.value_or(QStringLiteral("?")));
            break;
        }
        }
        out += QStringLiteral("%1 = %2\n").arg(p.label, value);
    }
    return out;
}

QJsonObject ConfigurationText::Json(const ConfigurationReport &report)
{
    const ParameterForm form = ParameterForm::FromReport(report);
    QJsonObject o;
    o.insert(QStringLiteral("version"), form.versionText().toDouble());
    for (const ParameterTable::Parameter &p : ParameterTable::All()) {
        switch (p.kind) {
        case Kind::Number:
            o.insert(p.name, form.text(p.name).toDouble());
            break;
        case Kind::Switch:
            o.insert(p.name, form.isOn(p.name));
            break;
        case Kind::List: {
            const ListEntry e = listEntry(form, report, p);
            QJsonObject entry;
            entry.insert(QStringLiteral("index"), e.index);
            QJsonValue value;
            if (e.text) {
                bool numeric = false;
                const double n = e.text->toDouble(&numeric);
                value = numeric ? QJsonValue(n) : QJsonValue(*e.text);
            }
            entry.insert(QStringLiteral("value"), value);
            o.insert(p.name, entry);
            break;
        }
        }
    }
    return o;
}

} // namespace norvik
