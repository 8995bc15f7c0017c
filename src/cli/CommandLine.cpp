#include "cli/CommandLine.h"

#include "app/ProgramOptions.h"
#include "cli/MqttCommandLine.h"
#include "recording/CsvExtension.h"
#include "recording/RateTable.h"

#include <QCommandLineParser>
#include <QRegularExpression>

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

void addOptions(QCommandLineParser &p)
{
    p.setApplicationDescription(QStringLiteral(
        "The companion of the NORVIK pulse counter. Without options it opens the window; with\n"
        "options it works on the command line, without a display.\n"
        "\n"
        "Exit status: 0 done, 1 usage (bad option, unknown parameter, refused value: nothing sent),\n"
        "2 no counter (or it did not answer), 3 file error (the recording file),\n"
        "4 the MQTT broker refused the user, password or certificate."));
    p.addHelpOption();
    p.addVersionOption();
    p.addOptions({
        {List, QStringLiteral("List the HID devices; counters are marked with their access.")},
        {Record, QStringLiteral("Record the readings into FILE (\".csv\" is added unless the name ends in it)"
                                " until SIGINT, SIGTERM or SIGHUP, --for or --records."),
         QStringLiteral("FILE")},
        {Rate, QStringLiteral("Recording rate: \"100 / s.\", \"50 / s.\", \"20 / s.\", \"10 / s.\", \"1 / s.\","
                              " \"10 / min.\", \"1 / min\", \"10 / h.\", \"1 / h.\" or its index 0..8 (default 0)."),
         QStringLiteral("TEXT|INDEX")},
        {Columns, QStringLiteral("Recorded columns, comma-separated: date, time, number, outputs, position,"
                                 " speed, cycles (default date,time,position)."),
         QStringLiteral("LIST")},
        {For, QStringLiteral("Record for this long: 10s, 5m, 2h, 1d, 250ms or seconds."),
         QStringLiteral("DURATION")},
        {Records, QStringLiteral("Record N records, then stop."), QStringLiteral("N")},
        {Wait, QStringLiteral("Wait up to SECONDS for a counter when none is attached (default 0)."),
         QStringLiteral("SECONDS")},
        {Get, QStringLiteral("Print the counter's version and its seventeen parameters.")},
        {Json, QStringLiteral("With --get or --set: print one JSON object.")},
        {Set, QStringLiteral("Write parameters (P1 ... LED), several allowed: numbers with \".\" as"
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
    if (ms <= 0 || ms > 1e15)
        return std::nullopt;
    return qint64(ms);
}

std::optional<int> CommandLine::ParseRate(const QString &text)
{
    const auto squeeze = [](QString s) { return s.remove(QLatin1Char(' ')).toLower(); };
    const QStringList &items = RateTable::ItemTexts();
    for (int i = 0; i < items.size(); ++i) {
        if (squeeze(items[i]) == squeeze(text))
            return i;
    }
    bool ok = false;
    const int index = text.trimmed().toInt(&ok);
    if (ok && index >= 0 && index < RateTable::Count)
        return index;
    return std::nullopt;
}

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

CommandLineRequest CommandLine::Parse(const QStringList &arguments)
{
    using C = CommandLineRequest::Command;
    CommandLineRequest r;
    // The window's defaults.
    const ProgramOptions defaults;
    r.rateIndex = defaults.dataAcquistionSpeed;
    r.columns = {defaults.saveDate, defaults.saveTime,  defaults.saveDataCnt, defaults.saveOutputs,
                 defaults.savePos,  defaults.saveSpeed, defaults.saveCycles};
    if (arguments.size() <= 1)
        return r;

    QCommandLineParser p;
    addOptions(p);
    const auto fail = [&r](const QString &message) {
        r.command = C::Window;
        r.error = message;
        return r;
    };
    if (!p.parse(MqttCommandLine::Prepare(arguments)))
        return fail(p.errorText());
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
    // --mqtt alone records without a file and publishes.
    const bool publishOnly = commands.isEmpty() && MqttCommandLine::IsSet(p);
    if (publishOnly)
        commands << C::Record;
    if (commands.isEmpty())
        return fail(QStringLiteral("no command given: --list, --record, --get, --set, --reset-counter or "
                                   "--factory-settings"));
    if (commands.size() > 1)
        return fail(QStringLiteral("one command at a time: --list, --record, --get, --set, --reset-counter or "
                                   "--factory-settings"));
    r.command = commands.first();

    const auto only = [&](const QString &option, std::initializer_list<C> allowed) {
        return !p.isSet(option) || std::find(allowed.begin(), allowed.end(), r.command) != allowed.end();
    };
    for (const QString &o : {Rate, Columns, For, Records})
        if (!only(o, {C::Record}))
            return fail(QStringLiteral("--%1 goes with --record").arg(o));
    if (!only(QStringLiteral("mqtt"), {C::Record}))
        return fail(QStringLiteral("--mqtt goes with --record, or alone"));
    if (const QString detail = MqttCommandLine::AnyDetailSet(p); !detail.isEmpty() && !MqttCommandLine::IsSet(p))
        return fail(QStringLiteral("--%1 goes with --mqtt").arg(detail));
    if (!only(Json, {C::Get, C::Set}))
        return fail(QStringLiteral("--json goes with --get or --set"));
    if (!only(Yes, {C::FactorySettings}))
        return fail(QStringLiteral("--yes goes with --factory-settings"));
    if (r.command != C::Set && !p.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument \"%1\"").arg(p.positionalArguments().first()));

    if (p.isSet(Wait)) {
        bool ok = false;
        r.waitSeconds = p.value(Wait).toInt(&ok);
        if (!ok || r.waitSeconds < 0)
            return fail(QStringLiteral("--wait takes whole seconds, not \"%1\"").arg(p.value(Wait)));
    }
    r.json = p.isSet(Json);
    r.yes = p.isSet(Yes);

    if (r.command == C::Record) {
        const QString path = p.value(Record);
        if (!publishOnly && path.trimmed().isEmpty())
            return fail(QStringLiteral("--record needs a file name"));
        if (!publishOnly)
            r.recordPath = WithCsvExtension(path);
        if (MqttCommandLine::IsSet(p)) {
            QString error;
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
        if (p.isSet(For) && p.isSet(Records))
            return fail(QStringLiteral("--for or --records, not both"));
        if (p.isSet(For)) {
            r.durationMs = ParseDurationMs(p.value(For));
            if (!r.durationMs)
                return fail(QStringLiteral("--for: \"%1\" is not a duration (10s, 5m, 2h, 1d)").arg(p.value(For)));
        }
        if (p.isSet(Records)) {
            bool ok = false;
            const qint64 n = p.value(Records).toLongLong(&ok);
            if (!ok || n <= 0)
                return fail(QStringLiteral("--records takes a number above 0, not \"%1\"").arg(p.value(Records)));
            r.records = n;
        }
    }
    if (r.command == C::Set)
        r.assignments = p.values(Set) + p.positionalArguments();
    return r;
}

} // namespace norvik
