#pragma once

#include "mqtt/MqttOptions.h"

#include <QCommandLineParser>
#include <QStringList>
#include <optional>

namespace norvik {

// The --mqtt options of the command line: declared on the parser, and read
// back into MqttOptions once it has parsed.
class MqttCommandLine
{
public:
    static void AddOptions(QCommandLineParser &parser);
    // --mqtt-discovery takes an optional prefix, which QCommandLineParser
    // cannot express: "--mqtt-discovery PREFIX" and "--mqtt-discovery=PREFIX"
    // become the flag and a hidden prefix option.
    static QStringList Prepare(const QStringList &arguments);

    static bool IsSet(const QCommandLineParser &parser);
    // Some --mqtt-... option other than --mqtt itself is given (its name, for
    // a message), or empty.
    static QString AnyDetailSet(const QCommandLineParser &parser);

    // The options, or nullopt and the reason. The password comes from
    // --mqtt-password-file, else from `environmentPassword` (the variable
    // NORVIK_MQTT_PASSWORD), never from the command line.
    static std::optional<MqttOptions> Parse(const QCommandLineParser &parser,
                                            const std::optional<QString> &environmentPassword, QString *error);
};

} // namespace norvik
