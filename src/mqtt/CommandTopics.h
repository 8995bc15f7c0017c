#pragma once

#include <QByteArray>
#include <QJsonObject>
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

struct Parsed
{
    bool isCommand = false; // a command topic under the prefix
    Command command = Command::Set;
    std::optional<QString> id; // cmd/set's JSON "id"; null on the other topics
    QStringList assignments; // Set: "NAME=VALUE"
    QString error; // not empty: refused as it stands, nothing to send
};

// Reads a message: cmd/set (JSON {"id": ..., "set": {NAME: VALUE, ...}}),
// cmd/set/NAME (the plain value), cmd/reset-counter (any payload),
// cmd/factory-settings (exactly "yes"). Numbers, texts and true/false are
// values; a name is one word of letters and digits.
Parsed Parse(const QString &prefix, const QByteArray &topic, const QByteArray &payload);

// The answer: {"id":...,"command":"set","ok":true,"written":{...}} or with
// "ok":false and "error". `clamped` names the values brought within limits.
QByteArray Answer(const std::optional<QString> &id, Command command, bool ok, const QJsonObject &written,
                  const QStringList &clamped, const QString &error);

// Text from the broker made fit for one log line: control characters become
// "?", and a long text is cut.
QString Printable(const QString &text, qsizetype max = 80);

} // namespace commandtopic
} // namespace norvik
