/*
 * Reads MQTT messages under <prefix>/cmd/ into requests and builds the JSON answers to them. Parse
 * lets parseTopic choose the form by the rest of the topic, and the JSON form goes on to
 * parseSetObject; Parse then fills in a missing id and refuses empty messages. A refused command
 * keeps isCommand true and carries its reason in error, while a topic that is no command gives a
 * default Parsed. The caller therefore looks at isCommand first, then at error, and only then at
 * the assignments.
 */
#include "mqtt/CommandTopics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QVariant>

namespace norvik::commandtopic {

namespace {

const QString SetWord = QStringLiteral("set");
const QString ResetWord = QStringLiteral("reset-counter");
const QString FactoryWord = QStringLiteral("factory-settings");

// A parameter's name as it may stand in a topic level or before "=".
bool isNameWord(const QString &name)
{
    // ASCII letters and digits alone keep "=", "/" and blanks out of a name, so the first "=" of
    // an assignment is where its name ends.
    if (name.isEmpty() || name.size() > 16)
        return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return false;
    return true;
}

// A JSON value as --set takes it in NAME=VALUE.
std::optional<QString> valueText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Double:
        // The shortest text that reads back as the same number: 0.1, not 0.1000000001.
        return v.toVariant().toString();
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        // A switch takes it; the value layer refuses it for a number.
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Null, arrays and objects have no plain text form, and the caller refuses the whole command
    // for them.
    default:
        return std::nullopt;
    }
}

Parsed parseSetObject(const QByteArray &payload)
{
    Parsed p;
    p.isCommand = true;
    p.command = Command::Set;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &parseError);
    // False for broken text as well as for valid JSON such as [1]; parseError tells the two apart
    // in the message.
    if (!doc.isObject()) {
        p.error = QStringLiteral("the command is not a JSON object (%1)")
                      .arg(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                        : QStringLiteral("another JSON value"));
        return p;
    }
    const QJsonObject o = doc.object();
    // The id comes back as it came: 7 stays a number, "7" a text.
    const QJsonValue id = o.value(QStringLiteral("id"));
    // An empty text, null or no id at all passes as "no id", which leaves room for the correlation
    // data in Parse. True/false, an array or an object is refused.
    if ((id.isString() && !id.toString().isEmpty()) || id.isDouble())
        p.id = id;
    else if (!id.isUndefined() && !id.isNull() && !id.isString()) {
        p.error = QStringLiteral("the id is a text or a number");
        return p;
    }
    // Read after the id, so that a refusal from here on still carries the id and its sender can
    // match the answer.
    const QJsonValue set = o.value(QStringLiteral("set"));
    if (!set.isObject() || set.toObject().isEmpty()) {
        p.error = QStringLiteral("the command has no \"set\" object of NAME: VALUE");
        return p;
    }
    const QJsonObject values = set.toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!isNameWord(it.key())) {
            p.error = QStringLiteral("unknown parameter \"%1\"").arg(Printable(it.key()));
            return p;
        }
        const std::optional<QString> value = valueText(it.value());
        if (!value) {
            p.error = QStringLiteral("%1: a value is a number, a text or true/false").arg(it.key());
            return p;
        }
        // {"set": {"LIMIT": 0.5}} gives "LIMIT=0.5". Entries read before a bad one stay in the
        // list, so it means nothing once error is set.
        p.assignments << it.key() + QLatin1Char('=') + *value;
    }
    return p;
}

} // namespace

// Words add up in any order and case, and repeats change nothing. The error pointer is written
// without a test, so it must point to a string. Empty parts are skipped ("set,,all" is fine), but
// a part of blanks alone is refused as an unknown word.
std::optional<Enabled> ParseList(const QString &list, QString *error)
{
    Enabled e;
    const QStringList words = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &raw : words) {
        const QString w = raw.trimmed().toLower();
        if (w == u"all")
            e.set = e.resetCounter = e.factorySettings = true;
        else if (w == SetWord)
            e.set = true;
        else if (w == ResetWord)
            e.resetCounter = true;
        else if (w == FactoryWord)
            e.factorySettings = true;
        else {
            *error = QStringLiteral("--mqtt-commands takes set, reset-counter, factory-settings or all, not \"%1\"")
                         .arg(raw.trimmed());
            return std::nullopt;
        }
    }
    // Reached with nothing set when the list is empty or holds only commas.
    if (!e.any()) {
        *error = QStringLiteral("--mqtt-commands needs a list: set, reset-counter, factory-settings or all");
        return std::nullopt;
    }
    return e;
}

QString Name(Command command)
{
    switch (command) {
    case Command::Set:
        return SetWord;
    case Command::ResetCounter:
        return ResetWord;
    case Command::FactorySettings:
        return FactoryWord;
    }
    return {};
}

QList<QByteArray> Subscriptions(const QString &prefix)
{
    const QByteArray base = prefix.toUtf8() + "/cmd/";
    // "set/+" covers exactly one level below set. A wider "cmd/#" would also bring back the
    // recorder's own answers on cmd/result.
    return {base + "set", base + "set/+", base + "reset-counter", base + "factory-settings"};
}

QByteArray ResultTopic(const QString &prefix)
{
    return prefix.toUtf8() + "/cmd/result";
}

namespace {
Parsed parseTopic(const QString &prefix, const QByteArray &topic, const QByteArray &payload)
{
    const QByteArray base = prefix.toUtf8() + "/cmd/";
    if (!topic.startsWith(base))
        return {};
    const QByteArray leaf = topic.mid(base.size());
    Parsed p;
    if (leaf == "set") {
        // Tested before the JSON is parsed, so the parser's work stays bounded. The command keeps
        // its default, Set, which is the right one for this topic.
        if (payload.size() > MaxPayload) {
            p.isCommand = true;
            p.error = QStringLiteral("the command is longer than %1 bytes").arg(MaxPayload);
            return p;
        }
        return parseSetObject(payload);
    }
    if (leaf.startsWith("set/")) {
        p.isCommand = true;
        p.command = Command::Set;
        const QString name = QString::fromUtf8(leaf.mid(4));
        if (!isNameWord(name)) {
            p.error = QStringLiteral("unknown parameter \"%1\"").arg(Printable(name));
            return p;
        }
        if (payload.size() > MaxPayload) {
            p.error = QStringLiteral("the value is longer than %1 bytes").arg(MaxPayload);
            return p;
        }
        // Trimming drops the line end that a piped value brings: "0.5\n" on cmd/set/LIMIT gives
        // "LIMIT=0.5". The value may hold a "=" of its own, since readers split at the first.
        p.assignments << name + QLatin1Char('=') + QString::fromUtf8(payload).trimmed();
        return p;
    }
    if (leaf == ResetWord.toLatin1()) {
        p.isCommand = true;
        p.command = Command::ResetCounter;
        return p;
    }
    if (leaf == FactoryWord.toLatin1()) {
        p.isCommand = true;
        p.command = Command::FactorySettings;
        // A stray message must not wipe a counter's settings.
        if (payload != "yes")
            p.error = QStringLiteral("factory settings are restored only when the message is \"yes\"");
        return p;
    }
    // Other topics under cmd/ end here, among them cmd/result, so an answer is not read as a
    // command.
    return {};
}
} // namespace

// An id from the JSON wins over the correlation data. Correlation data that is too long is dropped
// without refusing the command, which then runs without an id. The test for an empty message comes
// last and replaces any earlier error, such as the one from the JSON parser.
Parsed Parse(const QString &prefix, const QByteArray &topic, const QByteArray &payload, const QByteArray &correlation)
{
    Parsed p = parseTopic(prefix, topic, payload);
    if (p.isCommand && !p.hasId() && !correlation.isEmpty() && correlation.size() <= MaxCorrelation)
        p.id = QString::fromUtf8(correlation);
    // Clearing a retained command (mosquitto_pub -r -n) sends an empty
    // message, which a 3.1.1 broker does not mark as retained.
    if (p.isCommand && payload.isEmpty())
        p.error = QStringLiteral("an empty message is no command");
    return p;
}

// Names are put in capitals and the pairs sorted, so "b=2", "A=1" and "a=1", "B=2" both give "set
// A=1 B=2". Values stay as they were written: 1 and 1.0 count as different requests.
QString Parsed::request() const
{
    QStringList values = assignments;
    for (QString &a : values) {
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        a = a.left(eq).toUpper() + a.mid(eq);
    }
    values.sort();
    return Name(command) + QLatin1Char(' ') + values.join(QLatin1Char(' '));
}

bool IsResponseTopic(const QByteArray &topic)
{
    if (topic.isEmpty() || topic.size() > 256 || topic.startsWith('$') || topic.startsWith("spBv1.0/")
        || topic.contains('+') || topic.contains('#') || topic.contains('\0'))
        return false;
    const QList<QByteArray> levels = topic.split('/');
    // "a/cmd/result" passes, as "cmd" is the last level but one and "result" follows. "a/cmd/set"
    // and "a/cmd/result/x" do not. The next level is read only when the position test has shown
    // that it exists.
    for (qsizetype i = 0; i < levels.size(); ++i)
        if (levels[i] == "cmd" && !(i == levels.size() - 2 && levels[i + 1] == "result"))
            return false;
    return true;
}

QString IdText(const QJsonValue &id)
{
    // The quotes are escaped after Printable has run; the other way round, it would double the
    // backslashes put before them.
    if (id.isString())
        return QLatin1Char('"') + Printable(id.toString()).replace(QLatin1Char('"'), QStringLiteral("\\\""))
            + QLatin1Char('"');
    if (id.isDouble())
        return id.toVariant().toString();
    return QStringLiteral("null");
}

QByteArray Answer(const QJsonValue &id, Command command, bool ok, const QJsonObject &written,
                  const QStringList &clamped, const QString &error)
{
    QJsonObject o{
        {QStringLiteral("id"), id},
        {QStringLiteral("command"), Name(command)},
        {QStringLiteral("ok"), ok},
    };
    // An answer has "written" only for a Set that succeeded and "error" only for a failure;
    // "clamped" depends on neither.
    if (ok && command == Command::Set)
        o.insert(QStringLiteral("written"), written);
    if (!clamped.isEmpty())
        o.insert(QStringLiteral("clamped"), QJsonArray::fromStringList(clamped));
    if (!ok)
        o.insert(QStringLiteral("error"), error);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString Printable(const QString &text, qsizetype max)
{
    QString out;
    out.reserve(std::min(text.size(), max) + 8);
    for (QChar c : text) {
        if (out.size() >= max) {
            out += QStringLiteral("...");
            break;
        }
        const char16_t u = c.unicode();
        if (u == '\\') {
            out += QLatin1Char('\\');
            out += c;
        } else if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (c.isPrint() && !c.isSurrogate())
            out += c;
        else if (u < 0x100)
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
    }
    return out;
}

} // namespace norvik::commandtopic
