#pragma once

#include "mqtt/MqttOptions.h"
#include "recording/RecordColumns.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace norvik {

// Exit statuses of the command line.
namespace exitstatus {
constexpr int Done = 0;
constexpr int Usage = 1;     // bad options, unknown parameter, refused value, nothing sent
constexpr int NoCounter = 2; // no counter, or it did not answer
constexpr int FileError = 3; // the recording file cannot be opened or written
constexpr int BrokerRefused = 4; // the MQTT broker refused the user, password or certificate
} // namespace exitstatus

// What the options ask for, once parsed.
struct CommandLineRequest
{
    enum class Command
    {
        Window, // no options: the window
        Help,
        Version,
        List,
        Record,
        Get,
        Set,
        ResetCounter,
        FactorySettings,
    };

    Command command = Command::Window;
    QString error; // a usage error: the message, exit status 1

    // --record
    QString recordPath; // with the ".csv" rule applied
    int rateIndex = 0;
    RecordColumns columns;
    std::optional<qint64> durationMs; // --for
    std::optional<qint64> records;    // --records
    // --wait: seconds to wait for a counter when none is attached
    int waitSeconds = 0;

    bool json = false;       // --get, --set: print JSON
    QStringList assignments; // --set NAME=VALUE ...
    bool yes = false;        // --factory-settings without the question

    // --mqtt: publish the records (with --record, or alone: recordPath empty)
    std::optional<MqttOptions> mqtt;
};

} // namespace norvik
