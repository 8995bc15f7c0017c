/*
 * Turns writes to named metrics into the topic and payload of a broker command and hands them to
 * BrokerCommands, which carries them out. Translate() does the mapping without touching any state;
 * take() either journals its refusal or passes the command on. The journal lines and the read-back
 * signal of BrokerCommands are forwarded as this object's own.
 */
#include "session/SparkplugCommands.h"

#include "mqtt/SparkplugPayloads.h"
#include "parameters/ParameterTable.h"

#include <charconv>

namespace norvik {

namespace {

// A float as its shortest decimal text: 0.3f is "0.3".
QByteArray floatText(float value)
{
    // The shortest form of any float fits in 64 characters, so the conversion cannot run out of
    // room. There is no terminating zero; the length comes from the end pointer.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return QByteArray(text, result.ptr - text);
}

} // namespace

SparkplugCommands::SparkplugCommands(HeadlessSession &session, const QString &commandTopic,
                                     commandtopic::Enabled enabled, QObject *parent)
    : QObject(parent)
    , m_prefix(commandTopic)
    , m_commands(session, commandTopic, enabled)
{
    connect(&m_commands, &BrokerCommands::journal, this, &SparkplugCommands::journal);
    connect(&m_commands, &BrokerCommands::configurationReadBack, this, &SparkplugCommands::configurationReadBack);
}

SparkplugCommands::Command SparkplugCommands::Translate(const QString &name, const QVariant &value)
{
    if (!value.isValid())
        return {{}, {}, QStringLiteral("%1: no value (null)").arg(name)};
    if (name == sparkplug::ResetCounterName) {
        // A momentary control: written true, it resets; false does nothing.
        if (value.typeId() == QMetaType::Bool && value.toBool())
            // Not empty: an empty message is never a command.
            return {QStringLiteral("cmd/reset-counter"), QByteArray("true"), {}};
        return {{}, {}, QStringLiteral("%1: only true resets the counter").arg(name)};
    }
    if (!name.startsWith(sparkplug::ParametersFolder))
        return {{}, {}, QStringLiteral("%1: no metric of the counter that can be written").arg(name)};
    const QString parameter = name.mid(sparkplug::ParametersFolder.size());
    const ParameterTable::Parameter *p = ParameterTable::Find(parameter);
    // The name must match the table's own spelling exactly, whatever Find() accepts.
    if (!p || p->name != parameter)
        return {{}, {}, QStringLiteral("%1: no metric of the counter that can be written").arg(name)};
    const QString leaf = QStringLiteral("cmd/set/") + p->name;
    switch (value.typeId()) {
    case QMetaType::Bool:
        if (p->kind == ParameterTable::Kind::Switch)
            return {leaf, value.toBool() ? QByteArray("ON") : QByteArray("OFF"), {}};
        // Not a switch: the word is passed on as it is, and the rules for the parameter's kind
        // decide about it.
        return {leaf, value.toBool() ? QByteArray("true") : QByteArray("false"), {}};
    case QMetaType::Float:
        return {leaf, floatText(value.toFloat()), {}};
    case QMetaType::LongLong:
        if (p->kind == ParameterTable::Kind::List) {
            // The entry index, as the birth gives it: the entry's text.
            const QStringList items = ParameterTable::Items(*p);
            const qlonglong index = value.toLongLong();
            // Checked before items[index] is read, since the number comes from outside. With four
            // entries, 0 to 3 pass, and -1 and 4 are refused.
            if (index < 0 || index >= items.size())
                return {
                    {},
                    {},
                    QStringLiteral("%1: no entry %2 in the list (0 to %3)").arg(name).arg(index).arg(items.size() - 1)};
            // The text names the entry without doubt; a bare number could be taken as the
            // parameter's value, which differs from the index where firstValue is not 0.
            return {leaf, items[index].trimmed().toUtf8(), {}};
        }
        return {leaf, QByteArray::number(value.toLongLong()), {}};
    default:
        return {leaf, value.toString().toUtf8(), {}};
    }
}

void SparkplugCommands::take(const QString &name, const QVariant &value, bool retained)
{
    const Command c = Translate(name, value);
    // An empty leaf is the mark of a refusal; each accepted write has one.
    if (c.leaf.isEmpty()) {
        emit journal(QStringLiteral("sparkplug command on %1: refused: %2")
                         .arg(commandtopic::Printable(m_prefix, 200), commandtopic::Printable(c.error, 200)));
        return;
    }
    // The prefix is the one m_commands was built with, so the topic lies under the command topic
    // it knows.
    m_commands.take((m_prefix + QLatin1Char('/') + c.leaf).toUtf8(), c.payload, retained);
}

} // namespace norvik

#include "moc_SparkplugCommands.cpp"
