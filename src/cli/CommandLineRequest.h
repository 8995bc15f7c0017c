#pragma once

#include "mqtt/MqttOptions.h"
#include "recording/RecordColumns.h"
#include "recording/SplitFileName.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <optional>

namespace norvik {

// Exit statuses of the command line.
namespace exitstatus {
constexpr int Done = 0;
constexpr int Usage = 1; // bad options, unknown parameter, refused value, nothing sent
constexpr int NoCounter = 2; // no counter, or it did not answer
constexpr int FileError = 3; // the recording file cannot be opened or written, or standard output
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

    // --device: which counter (serial:TEXT, port:PATH or a path); empty: any.
    // Alone on the command line it opens the window on that counter.
    QString device;

    // --record
    QString recordPath; // with the ".csv" rule applied; "-": standard output
    bool recordToStdout = false; // --record -
    using Split = FileSplit;
    Split split = Split::None; // --split: a file per local day or hour
    QChar decimalPoint; // --decimal-point; null: the regional separator
    bool header = false; // --header: a first line naming the columns in a new file
    int rateIndex = 0;
    RecordColumns columns;
    std::optional<qint64> durationMs; // --for
    std::optional<qint64> records; // --records
    // --wait: how long to wait for a counter when none is attached
    qint64 waitMs = 0;

    bool json = false; // --get, --set: print JSON
    QStringList assignments; // --set NAME=VALUE ...
    bool yes = false; // --factory-settings without the question

    // --mqtt: publish the records (with --record, or alone: recordPath empty)
    std::optional<MqttOptions> mqtt;
};

} // namespace norvik
