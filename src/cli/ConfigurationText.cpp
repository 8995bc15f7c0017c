#include "cli/ConfigurationText.h"

#include "session/ParameterForm.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <charconv>
#include <cmath>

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

// The number a parameter holds in the counter: the float32 of the report (the
// divisor an integer), not the text the page rounds it to.
std::optional<double> storedNumber(const ConfigurationReport &r, const QString &name)
{
    if (name == u"P1")
        return ConfigurationText::Float32(r.P1);
    if (name == u"P2")
        return ConfigurationText::Float32(r.P2);
    if (name == u"PtIn")
        return ConfigurationText::Float32(r.PtIn);
    if (name == u"OFFS")
        return ConfigurationText::Float32(r.OFFS);
    if (name == u"DIV")
        return double(r.DIV);
    return std::nullopt;
}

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
            o.insert(p.name, storedNumber(report, p.name).value_or(form.text(p.name).toDouble()));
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

double ConfigurationText::Float32(float value)
{
    if (!std::isfinite(value))
        return double(value);
    // The shortest decimal that reads back as this float32 (0.3f gives "0.3"),
    // taken as the double nearest to it: JSON writes that double as "0.3".
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    double d = double(value);
    std::from_chars(text, result.ptr, d);
    return d;
}

QByteArray ConfigurationText::JsonText(const ConfigurationReport &report)
{
    // In the order of the counter's menu, as the text form: QJsonObject would
    // sort the keys.
    const QJsonObject o = Json(report);
    const auto value = [](const QJsonValue &v) {
        // One element of an array is written exactly as it stands.
        QByteArray text = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        return text.mid(1, text.size() - 2);
    };
    QStringList keys{QStringLiteral("version")};
    for (const ParameterTable::Parameter &p : ParameterTable::All())
        keys << p.name;
    QByteArray out = "{\n";
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QJsonValue v = o.value(keys[i]);
        out += "    " + value(keys[i]) + ": ";
        if (v.isObject()) {
            const QJsonObject entry = v.toObject();
            out += "{\"index\": " + value(entry.value(QStringLiteral("index")))
                + ", \"value\": " + value(entry.value(QStringLiteral("value"))) + '}';
        } else {
            out += value(v);
        }
        out += i + 1 < keys.size() ? ",\n" : "\n";
    }
    out += "}\n";
    return out;
}

} // namespace norvik
