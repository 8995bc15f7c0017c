/*
 * Turns the program's arguments into a CommandLineRequest, and tells whether they are for the
 * command line or for the window. One option table, filled by addOptions, serves the help text,
 * IsForCommandLine and Parse, so the three agree on which options exist. Parse settles the command
 * first, then checks which options may go with it, and only then reads most of their values
 * through the helpers. A helper answers unreadable text with nullopt; Parse turns that into a
 * message naming the option and stops at the first problem.
 */
#include "cli/CommandLine.h"

#include "config/ProgramOptions.h"
#include "device/DeviceSelector.h"
#include "cli/MqttCommandLine.h"
#include "recording/CsvExtension.h"
#include "recording/RateTable.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QSet>

namespace norvik {

namespace {
const QString Record = QStringLiteral("record");
const QString Rate = QStringLiteral("rate");
const QString Columns = QStringLiteral("columns");
const QString For = QStringLiteral("for");
const QString Records = QStringLiteral("records");
const QString Wait = QStringLiteral("wait");
const QString List = QStringLiteral("list");
const QString Get = QStringLiteral("get");
const QString Json = QStringLiteral("json");
const QString Set = QStringLiteral("set");
const QString ResetCounter = QStringLiteral("reset-counter");
const QString Factory = QStringLiteral("factory-settings");
const QString Yes = QStringLiteral("yes");
const QString Device = QStringLiteral("device");
const QString Split = QStringLiteral("split");
const QString DecimalPoint = QStringLiteral("decimal-point");
const QString Header = QStringLiteral("header");

// The order of the declarations is the order in the help text. An option without a value name is a
// switch, and parsing fails when a value is attached to it, as in --json=1.
void addOptions(QCommandLineParser &p)
{
    // "-platform" is one unknown option, not eight letters, and "-h" and "-v"
    // still work.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.setApplicationDescription(
        QStringLiteral("The companion of the NORVIK pulse counter. Without a command it opens the window; with\n"
                       "one it works on the command line, without a display. Without a command the arguments\n"
                       "belong to the window, which takes Qt's own options (-platform offscreen, -style NAME,\n"
                       "-reverse, ...).\n"
                       "\n"
                       "Exit status: 0 done (also when ended by SIGINT, SIGTERM or SIGHUP), 1 usage (bad option,\n"
                       "unknown parameter, refused value, a declined --factory-settings: nothing sent), 2 no counter\n"
                       "(or it did not answer), 3 file error (the recording file, or standard output),\n"
                       "4 the MQTT broker refused the user, password, access or certificate before publishing\n"
                       "ever worked."));
    // Not addHelpOption(): its --help-all would list Qt's window options,
    // which a program without a display cannot know.
    p.addOption(
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays help on commandline options.")});
    p.addVersionOption();
    p.addOptions({
        {List, QStringLiteral("List the HID devices (node, name, serial, port, access); with --json as JSON.")},
        {Device,
         QStringLiteral("Use this counter only: serial:TEXT, port:PATH (as --list shows them) or its"
                        " node (/dev/hidraw3, /dev/norvik/by-serial/TEXT). Needed when several counters"
                        " are plugged in. Alone, opens the window on that counter."),
         QStringLiteral("SELECTOR")},
        {Record,
         QStringLiteral("Record the readings into FILE (\".csv\" is added unless the name ends in it;"
                        " \"-\": standard output) until SIGINT, SIGTERM or SIGHUP, --for or --records."),
         QStringLiteral("FILE")},
        {Rate,
         QStringLiteral("Recording rate: \"100 / s.\", \"50 / s.\", \"20 / s.\", \"10 / s.\", \"1 / s.\","
                        " \"10 / min.\", \"1 / min\", \"10 / h.\", \"1 / h.\" or its index 0..8 (default 0)."),
         QStringLiteral("TEXT|INDEX")},
        {Columns,
         QStringLiteral("Recorded columns, comma-separated: date, time, iso, number, outputs, position,"
                        " speed, cycles (default date,time,position)."),
         QStringLiteral("LIST")},
        {For, QStringLiteral("Record for this long: 10s, 5m, 2h, 1d, 250ms or seconds."), QStringLiteral("DURATION")},
        {Records, QStringLiteral("Record N records, then stop."), QStringLiteral("N")},
        {Split,
         QStringLiteral("With --record: a new file each local day (NAME-2026-12-16.csv) or hour"
                        " (NAME-2026-12-16T13.csv)."),
         QStringLiteral("daily|hourly")},
        {DecimalPoint,
         QStringLiteral("With --record: the decimal point of the numbers (default: the regional"
                        " one, as the window writes)."),
         QStringLiteral(".|,")},
        {Header, QStringLiteral("With --record: a first line naming the columns when the file is new.")},
        {Wait, QStringLiteral("Wait up to DURATION (as --for; default 0) for a counter when none is attached."),
         QStringLiteral("DURATION")},
        {Get, QStringLiteral("Print the counter's version and its seventeen parameters.")},
        {Json, QStringLiteral("With --get or --set: print one JSON object.")},
        {Set,
         QStringLiteral("Write parameters (P1 ... LED), several allowed: numbers with \".\" as"
                        " decimal point, lists by value or entry text, switches 1/0. Only the groups"
                        " named are written; then the configuration is read back and printed."),
         QStringLiteral("NAME=VALUE")},
        {ResetCounter, QStringLiteral("Reset the counter.")},
        {Factory, QStringLiteral("Restore the counter's factory settings (asks first on a terminal).")},
        {Yes, QStringLiteral("Do not ask before --factory-settings.")},
    });
    MqttCommandLine::AddOptions(p);
    p.addPositionalArgument(QStringLiteral("NAME=VALUE"), QStringLiteral("More parameters for --set."),
                            QStringLiteral("[NAME=VALUE...]"));
}
} // namespace

QString CommandLine::HelpText()
{
    QCommandLineParser p;
    addOptions(p);
    return p.helpText();
}

// The unit may be in either case and set off by blanks; without one the number counts seconds.
// "1.5 M" gives 90000, "250ms" gives 250 and "10" gives 10000. A sign, an exponent or a decimal
// comma does not match the pattern, so the result is nullopt.
std::optional<qint64> CommandLine::ParseDurationMs(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)\\s*(ms|s|m|min|h|d)?\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const double n = m.captured(1).toDouble();
    const QString unit = m.captured(2).toLower();
    double ms = n * 1000.0;
    if (unit == u"ms")
        ms = n;
    else if (unit == u"m" || unit == u"min")
        ms = n * 60'000.0;
    else if (unit == u"h")
        ms = n * 3'600'000.0;
    else if (unit == u"d")
        ms = n * 86'400'000.0;
    // Zero is refused here; ParseWaitMs lets it through for --wait. The upper bound keeps the
    // value far inside qint64, since the cast below would be undefined for a number beyond its
    // range.
    if (ms <= 0 || ms > 1e15)
        return std::nullopt;
    return qint64(ms);
}

// Tries the list's texts first, then the index. "1/S" and "1 / s." both squeeze to "1/s" and so
// find the same entry; a bare "4" matches no text and is taken as the index.
std::optional<int> CommandLine::ParseRate(const QString &text)
{
    // Blanks and dots optional: "1 / min." and "10 / h" are the list's
    // "1 / min" and "10 / h.".
    const auto squeeze = [](QString s) {
        s.remove(QRegularExpression(QStringLiteral("[\\s.]")));
        return s.toLower();
    };
    const QStringList &items = RateTable::ItemTexts();
    for (int i = 0; i < items.size(); ++i) {
        if (squeeze(items[i]) == squeeze(text))
            return i;
    }
    // toInt() gives 0 for text that is no number, so without ok any typo would select rate 0.
    bool ok = false;
    const int index = text.trimmed().toInt(&ok);
    if (ok && index >= 0 && index < RateTable::Count)
        return index;
    return std::nullopt;
}

// Sets one flag per name, so order and repeats do not matter: "time,Date,date" equals "date,time".
// One unknown name refuses the whole list, and so does an empty entry, as in "date,,time" or an
// empty text.
std::optional<RecordColumns> CommandLine::ParseColumns(const QString &text)
{
    RecordColumns c;
    bool any = false;
    for (const QString &raw : text.split(QLatin1Char(','))) {
        const QString name = raw.trimmed().toLower();
        if (name == u"date")
            c.Date = true;
        else if (name == u"time")
            c.Time = true;
        else if (name == u"iso")
            c.Iso = true;
        else if (name == u"number")
            c.DataCnt = true;
        else if (name == u"outputs")
            c.Output = true;
        else if (name == u"position")
            c.Pos = true;
        else if (name == u"speed")
            c.Speed = true;
        else if (name == u"cycles")
            c.Cycles = true;
        else
            return std::nullopt;
        any = true;
    }
    if (!any)
        return std::nullopt;
    return c;
}

// As ParseDurationMs, but zero is a valid answer: "0", "0s" and "0.0 min" give 0. They are caught
// beforehand, since ParseDurationMs would answer nullopt.
std::optional<qint64> CommandLine::ParseWaitMs(const QString &text)
{
    static const QRegularExpression zero(QStringLiteral("^\\s*0+(?:\\.0*)?\\s*(ms|s|m|min|h|d)?\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (zero.match(text).hasMatch())
        return 0;
    return ParseDurationMs(text);
}

// An option counts here even when the rest of the line is wrong, which leaves the error to Parse.
// Plain words without an option go to the window. --device alone also answers true, though Parse
// then asks for the window.
bool CommandLine::IsForCommandLine(const QStringList &arguments)
{
    if (arguments.size() <= 1)
        return false;
    QCommandLineParser p;
    addOptions(p);
    // Parsing fails on options it does not know (Qt's): those alone go to the
    // window; any option of ours makes it a command line.
    p.parse(arguments);
    return !p.optionNames().isEmpty();
}

// A refused line comes back with a text in error and Window as its command, which is also what
// --device alone gives; so callers must look at error before command. Fields filled before the
// failure keep their values.
CommandLineRequest CommandLine::Parse(const QStringList &arguments)
{
    using C = CommandLineRequest::Command;
    CommandLineRequest r;
    // The window's defaults.
    const ProgramOptions defaults;
    // An option left out records as a window with untouched settings does: both fields are filled
    // before --rate or --columns replaces them.
    r.rateIndex = defaults.dataAcquistionSpeed;
    r.columns = defaults.recordColumns();
    if (arguments.size() <= 1)
        return r;

    QCommandLineParser p;
    addOptions(p);
    const auto fail = [&r](const QString &message) {
        r.command = C::Window;
        r.error = message;
        return r;
    };
    // Here a failed parse counts, unlike in IsForCommandLine: one unknown option refuses the line
    // even beside a valid command, and also beside --help.
    if (!p.parse(MqttCommandLine::Prepare(arguments)))
        return fail(p.errorText());
    // parse() neither prints nor exits for --help and --version, so they become commands. They
    // come before the rules below: --help --get --set P1=5 still gives the help.
    if (p.isSet(QStringLiteral("help"))) {
        r.command = C::Help;
        return r;
    }
    if (p.isSet(QStringLiteral("version"))) {
        r.command = C::Version;
        return r;
    }

    QList<C> commands;
    if (p.isSet(List))
        commands << C::List;
    if (p.isSet(Record))
        commands << C::Record;
    if (p.isSet(Get))
        commands << C::Get;
    if (p.isSet(Set))
        commands << C::Set;
    if (p.isSet(ResetCounter))
        commands << C::ResetCounter;
    if (p.isSet(Factory))
        commands << C::FactorySettings;
    // Names every occurrence, so --device twice gives two entries; comparing as sets still sees
    // --device alone, and value() then takes the last one. With --json added the sets differ, and
    // the line ends at "no command given".
    const QStringList given = p.optionNames();
    if (commands.isEmpty() && p.isSet(Device) && QSet<QString>(given.begin(), given.end()) == QSet<QString>{Device}
        && p.positionalArguments().isEmpty()) {
        // --device alone: the window, on that counter.
        QString error;
        if (!DeviceSelector::Parse(p.value(Device), &error))
            return fail(error);
        r.device = p.value(Device);
        return r;
    }
    // --mqtt alone records without a file and publishes.
    const bool publishOnly = commands.isEmpty() && MqttCommandLine::IsSet(p);
    // Joining the list here keeps the check below from refusing the line; the rules for Record
    // then apply, so --rate or --for may go with --mqtt.
    if (publishOnly)
        commands << C::Record;
    if (commands.isEmpty())
        return fail(QStringLiteral("no command given: --list, --record, --get, --set, --reset-counter or "
                                   "--factory-settings"));
    if (commands.size() > 1)
        return fail(QStringLiteral("one command at a time: --list, --record, --get, --set, --reset-counter or "
                                   "--factory-settings"));
    r.command = commands.first();

    // True when the option is absent or the command is among the allowed ones. It reads r.command
    // by reference, so it works only after the line above has set it.
    const auto only = [&](const QString &option, std::initializer_list<C> allowed) {
        return !p.isSet(option) || std::find(allowed.begin(), allowed.end(), r.command) != allowed.end();
    };
    // The order of this list decides which option the message names: --get --for 5s --rate 1
    // complains about --rate.
    for (const QString &o : {Rate, Columns, For, Records, Split, DecimalPoint, Header})
        if (!only(o, {C::Record}))
            return fail(QStringLiteral("--%1 goes with --record").arg(o));
    if (!only(QStringLiteral("mqtt"), {C::Record}))
        return fail(QStringLiteral("--mqtt goes with --record, or alone"));
    if (const QString detail = MqttCommandLine::AnyDetailSet(p); !detail.isEmpty() && !MqttCommandLine::IsSet(p))
        return fail(QStringLiteral("--%1 goes with --mqtt").arg(detail));
    if (!only(Json, {C::Get, C::Set, C::List}))
        return fail(QStringLiteral("--json goes with --get, --set or --list"));
    if (p.isSet(Device)) {
        QString error;
        if (!DeviceSelector::Parse(p.value(Device), &error))
            return fail(error);
        r.device = p.value(Device);
    }
    if (!only(Yes, {C::FactorySettings}))
        return fail(QStringLiteral("--yes goes with --factory-settings"));
    // Only --set takes further words; elsewhere a stray one, such as the 5 in --get 5, is refused
    // rather than ignored.
    if (r.command != C::Set && !p.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument \"%1\"").arg(p.positionalArguments().first()));

    if (p.isSet(Wait)) {
        const auto wait = ParseWaitMs(p.value(Wait));
        // Tests for nullopt, not for 0: --wait 0 is accepted.
        if (!wait)
            return fail(
                QStringLiteral("--wait: \"%1\" is not a duration (10s, 5m, 2h, 1d, seconds)").arg(p.value(Wait)));
        r.waitMs = *wait;
    }
    r.json = p.isSet(Json);
    r.yes = p.isSet(Yes);

    if (r.command == C::Record) {
        const QString path = p.value(Record);
        if (!publishOnly && path.trimmed().isEmpty())
            return fail(QStringLiteral("--record needs a file name"));
        // Only the exact text "-" means standard output, and it must not get a ".csv". When only
        // publishing, path is empty and recordPath is not set.
        r.recordToStdout = path == u"-";
        if (!publishOnly)
            r.recordPath = r.recordToStdout ? path : WithCsvExtension(path);
        if (p.isSet(Split)) {
            const QString split = p.value(Split).toLower();
            if (split == u"daily")
                r.split = CommandLineRequest::Split::Daily;
            else if (split == u"hourly")
                r.split = CommandLineRequest::Split::Hourly;
            else
                return fail(QStringLiteral("--split takes daily or hourly, not \"%1\"").arg(p.value(Split)));
            // Comes after the value check, so --record - --split weekly complains about weekly
            // first. A split needs a file name to put the day or hour into.
            if (r.recordToStdout || publishOnly)
                return fail(QStringLiteral("--split needs a file, not standard output"));
        }
        if (p.isSet(DecimalPoint)) {
            const QString point = p.value(DecimalPoint);
            if (point != u"." && point != u",")
                return fail(QStringLiteral("--decimal-point takes \".\" or \",\", not \"%1\"").arg(point));
            r.decimalPoint = point.front();
        }
        r.header = p.isSet(Header);
        if (MqttCommandLine::IsSet(p)) {
            QString error;
            // A variable that is set but empty is passed on as an empty password, one that is not
            // set as nullopt, so the two can be told apart.
            r.mqtt = MqttCommandLine::Parse(p,
                                            qEnvironmentVariableIsSet("NORVIK_MQTT_PASSWORD")
                                                ? std::optional<QString>(qEnvironmentVariable("NORVIK_MQTT_PASSWORD"))
                                                : std::nullopt,
                                            &error);
            if (!r.mqtt)
                return fail(error);
        }
        if (p.isSet(Rate)) {
            const auto rate = ParseRate(p.value(Rate));
            if (!rate)
                return fail(QStringLiteral("--rate: \"%1\" is none of %2 or 0..8")
                                .arg(p.value(Rate), RateTable::ItemTexts().join(QStringLiteral(", "))));
            r.rateIndex = *rate;
        }
        if (p.isSet(Columns)) {
            const auto columns = ParseColumns(p.value(Columns));
            if (!columns)
                return fail(QStringLiteral("--columns: \"%1\" is not a list of date, time, number, outputs, "
                                           "position, speed, cycles")
                                .arg(p.value(Columns)));
            r.columns = *columns;
        }
        // Checked before either value is read. With neither, durationMs and records keep their
        // initial state, and the help names a signal as the end.
        if (p.isSet(For) && p.isSet(Records))
            return fail(QStringLiteral("--for or --records, not both"));
        if (p.isSet(For)) {
            r.durationMs = ParseDurationMs(p.value(For));
            if (!r.durationMs)
                return fail(QStringLiteral("--for: \"%1\" is not a duration (10s, 5m, 2h, 1d)").arg(p.value(For)));
        }
        if (p.isSet(Records)) {
            bool ok = false;
            // ok is false for "10k", for "1.5" and for a number too large for qint64.
            const qint64 n = p.value(Records).toLongLong(&ok);
            if (!ok || n <= 0)
                return fail(QStringLiteral("--records takes a number above 0, not \"%1\"").arg(p.value(Records)));
            r.records = n;
        }
    }
    // Words behind the first pair arrive as positional arguments, and all --set values come before
    // them: --set P1=5 LED=1 --set P2=3 gives P1=5, P2=3, LED=1.
    if (r.command == C::Set)
        r.assignments = p.values(Set) + p.positionalArguments();
    return r;
}

} // namespace norvik
