#pragma once

#include "recording/Record.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace norvik {

// The messages of an edge node for the plant's SCADA, as bytes: Protocol
// Buffers payloads of typed metrics, and their topics
// spBv1.0/<group>/<type>/<node>[/<device>]. Plain functions, no connection.
namespace sparkplug {

// The metric types the recorder uses, with the numbers hosts know them by.
enum class DataType : quint32
{
    Int32 = 3,
    Int64 = 4,
    Float = 9,
    Boolean = 11,
    String = 12,
};

struct Metric
{
    QString name; // empty: known by its alias alone (data after the birth)
    std::optional<quint64> alias;
    DataType type = DataType::Int32;
    std::variant<std::monostate, qint64, float, bool, QString> value; // monostate: null
    std::optional<quint64> timestamp; // ms since 1970, UTC
    bool historical = false;
    bool operator==(const Metric &) const = default;
};

struct Payload
{
    quint64 timestamp = 0;
    std::optional<quint64> seq;
    QList<Metric> metrics;
};

QByteArray Encode(const Payload &payload);
// nullopt for bytes that are no payload.
std::optional<Payload> Decode(const QByteArray &bytes);

// The topic namespace and the message types.
inline constexpr char Namespace[] = "spBv1.0";
QByteArray Topic(const QString &group, const char *type, const QString &node, const QString &device = {});
// A group, node or device id as a topic level: "/", "+" and "#" (and
// control characters) become "_"; empty gives "_".
QString IdLevel(const QString &text);
bool IsValidId(const QString &text);

// Names and aliases of the metrics, one alias for each across the node.
namespace alias {
constexpr quint64 Rebirth = 1;
constexpr quint64 ProgramVersion = 2;
constexpr quint64 Record = 10;
constexpr quint64 Position = 11;
constexpr quint64 Speed = 12;
constexpr quint64 Cycles = 13;
constexpr quint64 Pulses = 14;
constexpr quint64 Pk1 = 15;
constexpr quint64 Pk2 = 16;
constexpr quint64 InputA = 17;
constexpr quint64 InputB = 18;
constexpr quint64 InputRst = 19;
constexpr quint64 ResetCounter = 20;
constexpr quint64 FirmwareVersion = 21;
constexpr quint64 FirstParameter = 30; // Parameters/<NAME>, in the order given
constexpr quint64 FirstParameterText = 60; // Parameter Texts/<NAME> of the lists
} // namespace alias
inline const QString RebirthName = QStringLiteral("Node Control/Rebirth");
inline const QString ResetCounterName = QStringLiteral("Device Control/Reset Counter");
inline const QString ParametersFolder = QStringLiteral("Parameters/");
inline const QString ParameterTextsFolder = QStringLiteral("Parameter Texts/");

// The ten values of one record, each with the record's time; with names and
// types for a birth, by alias alone for data.
QList<Metric> RecordMetrics(const Record &record, bool forBirth, bool historical);

quint64 Milliseconds(const QDateTime &time);

} // namespace sparkplug
} // namespace norvik
