#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace norvik {

// The commands the plant may send under <prefix>/cmd/: which of them the
// recorder takes, the topics it subscribes to, a message read into a request
// and the answer on <prefix>/cmd/result. Plain functions, no connection and
// no counter: what a name or a value means is the command layer's to decide.
namespace commandtopic {

enum class Command
{
    Set,
    ResetCounter,
    FactorySettings,
};

// What --mqtt-commands enables.
struct Enabled
{
    bool set = false;
    bool resetCounter = false;
    bool factorySettings = false;

    bool any() const { return set || resetCounter || factorySettings; }
    bool has(Command c) const
    {
        return c == Command::Set ? set : c == Command::ResetCounter ? resetCounter : factorySettings;
    }
    bool operator==(const Enabled &) const = default;
};

// "set,reset-counter", "factory-settings", "all": nullopt and the reason for
// an unknown word or an empty list.
std::optional<Enabled> ParseList(const QString &list, QString *error);

// The command's name as the answer and the log give it: "set", "reset-counter".
QString Name(Command command);

// The topic filters to subscribe to (QoS 1): every command, also those not
// enabled, so that a command not enabled is answered rather than lost. The
// answers' own topic is not among them.
QList<QByteArray> Subscriptions(const QString &prefix);
QByteArray ResultTopic(const QString &prefix);

// A message longer than this is not read.
constexpr qsizetype MaxPayload = 16 * 1024;

// An MQTT 5 correlation data longer than this is not taken as an id.
constexpr qsizetype MaxCorrelation = 256;

struct Parsed
{
    bool isCommand = false; // a command topic under the prefix
    Command command = Command::Set;
    // cmd/set's JSON "id" as it came (a text or a number), or the message's
    // correlation data on the other topics; Null when there is none (an
    // empty text is none).
    QJsonValue id = QJsonValue::Null;
    QStringList assignments; // Set: "NAME=VALUE"
    QString error; // not empty: refused as it stands, nothing to send

    bool hasId() const { return !id.isNull(); }
    // What the id asks for, to tell a redelivery from another command under
    // the same id: the command and its values in a fixed order.
    QString request() const;
};

// Reads a message: cmd/set (JSON {"id": ..., "set": {NAME: VALUE, ...}}),
// cmd/set/NAME (the plain value), cmd/reset-counter (any payload but an
// empty one), cmd/factory-settings (exactly "yes"). Numbers, texts and
// true/false are values; a name is one word of letters and digits. An empty
// message is never a command: it is how a retained one is cleared.
// `correlation`: MQTT 5's correlation data, the id of a message that has
// no JSON id.
Parsed Parse(const QString &prefix, const QByteArray &topic, const QByteArray &payload,
             const QByteArray &correlation = {});

// The answer: {"id":...,"command":"set","ok":true,"written":{...}} or with
// "ok":false and "error". `clamped` names the values brought within limits.
QByteArray Answer(const QJsonValue &id, Command command, bool ok, const QJsonObject &written,
                  const QStringList &clamped, const QString &error);

// Whether an answer may go to a command's MQTT 5 response topic: a topic of
// at most 256 bytes without wildcards, not a broker's own ($...) nor Sparkplug's, and no
// command topic (no level "cmd" but in ".../cmd/result"): whoever may send a
// command must not make the recorder send one.
bool IsResponseTopic(const QByteArray &topic);

// An id as the journal shows it: "text" (its quotes escaped), a number, or null.
QString IdText(const QJsonValue &id);

// Text from the broker made fit for one log line: control characters and
// backslashes escaped (\n, \x1b, \\), so that nothing from outside can
// end a line or drive a terminal, and a long text cut (...).
QString Printable(const QString &text, qsizetype max = 80);

} // namespace commandtopic
} // namespace norvik
