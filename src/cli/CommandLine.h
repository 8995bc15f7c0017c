#pragma once

#include "cli/CommandLineRequest.h"

#include <QStringList>
#include <optional>

namespace norvik {

// The options of norvik-pc and norvik-pc-demo (QCommandLineParser), parsed
// into a request. Needs a QCoreApplication for the help text.
class CommandLine
{
public:
    // `arguments` as QCoreApplication::arguments(), program name first.
    static CommandLineRequest Parse(const QStringList &arguments);
    static QString HelpText();
    // True when an option of the command line is among the arguments; without
    // one they belong to the window (Qt's own options such as -platform).
    static bool IsForCommandLine(const QStringList &arguments);

    // "10s", "5m", "2h", "1d", "250ms" or plain seconds ("90", "0.5").
    static std::optional<qint64> ParseDurationMs(const QString &text);
    // A duration as --for takes it, or zero ("0", "0s"): the --wait value.
    static std::optional<qint64> ParseWaitMs(const QString &text);
    // A rate text of the recording group ("100 / s.", "1 / min", blanks
    // and dots optional) or its index 0..8.
    static std::optional<int> ParseRate(const QString &text);
    // Comma-separated column names: date, time, number, outputs, position,
    // speed, cycles.
    static std::optional<RecordColumns> ParseColumns(const QString &text);
};

} // namespace norvik
