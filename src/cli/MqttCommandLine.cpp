/*
 * Reads the MQTT part of the command line into an MqttOptions, or into one message that says what
 * is wrong. Prepare() has to rewrite the raw arguments before the parser sees them, and
 * AddOptions() has to register the options before parsing; Parse() then reads the values. It
 * checks option by option and stops at the first fault, so a returned result has passed the checks
 * made here. Problems that do not prevent a run are collected as warnings, which
 * HeadlessPublishing prints when it starts.
 */
#include "cli/MqttCommandLine.h"

#include "mqtt/MqttPayloads.h"
#include "mqtt/MqttPublisher.h"
#include "mqtt/TlsFiles.h"
#include "mqtt/SparkplugPayloads.h"

#include <QFile>
#include <QFileInfo>

namespace norvik {

namespace {
// Names stand without dashes, as QCommandLineParser expects them; messages that insert a name add
// the "--" themselves.
const QString Mqtt = QStringLiteral("mqtt");
const QString Topic = QStringLiteral("mqtt-topic");
const QString ClientId = QStringLiteral("mqtt-client-id");
const QString User = QStringLiteral("mqtt-user");
const QString PasswordFile = QStringLiteral("mqtt-password-file");
const QString CaFile = QStringLiteral("mqtt-cafile");
const QString Cert = QStringLiteral("mqtt-cert");
const QString Key = QStringLiteral("mqtt-key");
const QString Buffer = QStringLiteral("mqtt-buffer");
const QString Discovery = QStringLiteral("mqtt-discovery");
const QString DiscoveryPrefix = QStringLiteral("mqtt-discovery-prefix");
const QString Commands = QStringLiteral("mqtt-commands");
const QString SparkplugOption = QStringLiteral("sparkplug");
const QString SparkplugNodeOption = QStringLiteral("sparkplug-node");
const QString SparkplugHostOption = QStringLiteral("sparkplug-host");

// Tries a real open instead of looking at permission bits, so a missing file fails the same way as
// a forbidden one. The file closes again when f goes out of scope.
bool readable(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly);
}
} // namespace

void MqttCommandLine::AddOptions(QCommandLineParser &p)
{
    p.addOptions({
        {Mqtt,
         QStringLiteral("Publish the records to the MQTT broker at URL (mqtt://host[:port], mqtts://host[:port]"
                        " for TLS), with --record or alone (publishing only, at --rate)."),
         QStringLiteral("URL")},
        {Topic, QStringLiteral("Topic prefix (default norvik/<counter id>); levels of A-Z a-z 0-9 _ -."),
         QStringLiteral("PREFIX")},
        {ClientId, QStringLiteral("MQTT client id (default norvik-pc-<counter id>)."), QStringLiteral("ID")},
        {User, QStringLiteral("MQTT user name."), QStringLiteral("NAME")},
        {PasswordFile,
         QStringLiteral("Read the MQTT password from the first line of FILE (else from the"
                        " environment variable NORVIK_MQTT_PASSWORD)."),
         QStringLiteral("FILE")},
        {CaFile,
         QStringLiteral("CA certificates that sign the broker's certificate (mqtts; default: the"
                        " system's)."),
         QStringLiteral("FILE")},
        {Cert, QStringLiteral("Client certificate (mqtts), with --mqtt-key."), QStringLiteral("FILE")},
        {Key, QStringLiteral("Private key of the client certificate."), QStringLiteral("FILE")},
        {Buffer,
         QStringLiteral("Records kept while the broker cannot be reached; the oldest are dropped beyond"
                        " (default 61000: ten minutes at 100 per second and the longest wait before a reconnect)."),
         QStringLiteral("N")},
        {Discovery,
         QStringLiteral("Home Assistant discovery, under PREFIX (default homeassistant):"
                        " --mqtt-discovery or --mqtt-discovery=PREFIX.")},
        {Commands,
         QStringLiteral("Take commands from the broker on <prefix>/cmd/...: a comma list of set,"
                        " reset-counter, factory-settings, or all (default: none, nothing subscribed)."),
         QStringLiteral("LIST")},
        {SparkplugOption,
         QStringLiteral("Publish as a Sparkplug B edge node of group GROUP (spBv1.0/GROUP/...) instead of the"
                        " JSON topics."),
         QStringLiteral("GROUP")},
        {SparkplugNodeOption, QStringLiteral("The edge node's id (default: the host name)."), QStringLiteral("NAME")},
        {SparkplugHostOption,
         QStringLiteral("A primary host application: births and records wait until spBv1.0/STATE/ID says"
                        " it is online."),
         QStringLiteral("ID")},
    });
    // Carries the value of --mqtt-discovery. QCommandLineParser has no options with an optional
    // value, so the visible one is a plain flag and Prepare() moves a given prefix into this one,
    // which the help leaves out.
    QCommandLineOption prefix(DiscoveryPrefix, QString(), QStringLiteral("PREFIX"));
    prefix.setFlags(QCommandLineOption::HiddenFromHelp);
    p.addOption(prefix);
}

// Splits --mqtt-discovery with a value into the flag and the hidden prefix option and copies the
// other arguments unchanged. For example, "--mqtt-discovery=ha" becomes "--mqtt-discovery
// --mqtt-discovery-prefix ha".
QStringList MqttCommandLine::Prepare(const QStringList &arguments)
{
    QStringList out;
    const QString flag = QStringLiteral("--") + Discovery;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // Index 0 is the program's name and is never rewritten. With nothing after the "=", an
        // empty prefix is passed on and left to Parse() to judge.
        if (i > 0 && a.startsWith(flag + QLatin1Char('='))) {
            out << flag << QStringLiteral("--") + DiscoveryPrefix << a.mid(flag.size() + 1);
        } else if (i > 0 && a == flag && i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1Char('-'))) {
            // The next argument counts as the prefix unless it starts with "-". So
            // "--mqtt-discovery ha" takes "ha", while "--mqtt-discovery --record" keeps the
            // default prefix and leaves --record alone. The extra step of i keeps the prefix from
            // being copied twice.
            out << flag << QStringLiteral("--") + DiscoveryPrefix << arguments[i + 1];
            ++i;
        } else {
            out << a;
        }
    }
    return out;
}

bool MqttCommandLine::IsSet(const QCommandLineParser &p)
{
    return p.isSet(Mqtt);
}

// Gives the first detail option that is set, in the order of this list and not that of the command
// line, or a null string when there is none. The hidden prefix option is not listed because
// Prepare() adds it together with the discovery flag.
QString MqttCommandLine::AnyDetailSet(const QCommandLineParser &p)
{
    for (const QString &o : {Topic, ClientId, User, PasswordFile, CaFile, Cert, Key, Buffer, Discovery, Commands,
                             SparkplugOption, SparkplugNodeOption, SparkplugHostOption})
        if (p.isSet(o))
            return o;
    return {};
}

// The parser must have processed its arguments already. `error` is written on failure alone and
// must not be null then; environmentPassword is empty when there is no such variable to use.
std::optional<MqttOptions> MqttCommandLine::Parse(const QCommandLineParser &p,
                                                  const std::optional<QString> &environmentPassword, QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<MqttOptions> {
        *error = why;
        return std::nullopt;
    };
    MqttOptions o;
    QString why;
    const auto url = MqttUrl::Parse(p.value(Mqtt), &why);
    if (!url)
        return fail(QStringLiteral("--mqtt: ") + why);
    o.url = *url;

    // The longest leaf under the prefix: "/records", "/counter".
    constexpr qsizetype LongestLeaf = 8;
    if (p.isSet(Topic)) {
        o.topicPrefix = p.value(Topic);
        // Counts UTF-8 bytes, not characters, because that is what the topic limit measures. The 8
        // bytes of "/records" are reserved, so the prefix may take MaxTopicBytes - 8.
        if (o.topicPrefix.toUtf8().size() + LongestLeaf > mqttpayload::MaxTopicBytes)
            return fail(QStringLiteral("--mqtt-topic: %1 bytes; an MQTT topic holds at most %2, \"/records\" included")
                            .arg(o.topicPrefix.toUtf8().size())
                            .arg(mqttpayload::MaxTopicBytes));
        if (!mqttpayload::IsValidTopicPrefix(o.topicPrefix))
            return fail(QStringLiteral("--mqtt-topic: \"%1\" must be levels of A-Z a-z 0-9 _ - separated by \"/\"")
                            .arg(o.topicPrefix));
    }
    if (p.isSet(ClientId)) {
        o.clientId = p.value(ClientId);
        // An MQTT string carries its length in two bytes, hence 65535. An empty id is refused here
        // because HeadlessPublishing reads an empty one as not given and makes its own.
        if (o.clientId.isEmpty() || o.clientId.toUtf8().size() > 65535)
            return fail(QStringLiteral("--mqtt-client-id needs a name"));
    }
    o.user = p.value(User);
    // The password file wins over the environment variable, and either needs a user name. A file
    // without a user is an error, as it was asked for explicitly; a variable without one may just
    // be left in the environment and gives a warning.
    if (p.isSet(PasswordFile)) {
        if (o.user.isEmpty())
            return fail(QStringLiteral("--mqtt-password-file goes with --mqtt-user"));
        QFile f(p.value(PasswordFile));
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("--mqtt-password-file: cannot read %1: %2").arg(f.fileName(), f.errorString()));
        // The first line, without its line end.
        QByteArray line = f.readLine(65536);
        // Strips line ends of either kind, so "secret\r\n" gives "secret"; spaces at the end stay
        // part of the password. An empty first line gives an empty password with hasPassword set.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        o.password = QString::fromUtf8(line);
        o.hasPassword = true;
        o.passwordFile = f.fileName();
        // Just a warning: the password has been read and the run can go on.
        if (f.permissions() & QFileDevice::ReadOther)
            o.warnings
                << QStringLiteral("%1 is readable by every user of this computer: chmod 600 %1").arg(f.fileName());
    } else if (environmentPassword && !o.user.isEmpty()) {
        o.password = *environmentPassword;
        o.hasPassword = true;
    } else if (environmentPassword) {
        o.warnings << QStringLiteral("NORVIK_MQTT_PASSWORD is set but not used: it goes with --mqtt-user");
    }

    o.caFile = p.value(CaFile);
    o.certFile = p.value(Cert);
    o.keyFile = p.value(Key);
    for (const QString &option : {CaFile, Cert, Key}) {
        if (!p.isSet(option))
            continue;
        if (!o.url.tls)
            return fail(QStringLiteral("--%1 goes with an mqtts:// URL").arg(option));
        if (!readable(p.value(option)))
            return fail(QStringLiteral("--%1: cannot read %2").arg(option, p.value(option)));
    }
    // True when exactly one of the two is given; both or neither pass.
    if (o.certFile.isEmpty() != o.keyFile.isEmpty())
        return fail(QStringLiteral("--mqtt-cert and --mqtt-key go together"));
    // The operator's own files, checked before any connection: a broker
    // could only answer "a TLS error occurred", once a minute, for ever.
    if (const QString problem = TlsFiles::Problem(o.caFile, o.certFile, o.keyFile); !problem.isEmpty())
        return fail(problem);

    if (p.isSet(Buffer)) {
        bool ok = false;
        const qlonglong n = p.value(Buffer).toLongLong(&ok);
        // Below one batch, records would be dropped with a healthy broker.
        const auto least = qlonglong(MqttPublisher::BatchRecords);
        // The number is read as 64 bits and checked before it is narrowed. So 3000000000 is
        // refused here instead of overflowing the int below, while the upper limit of 100000000
        // fits.
        if (!ok || n < least || n > 100'000'000)
            return fail(QStringLiteral("--mqtt-buffer takes a number of records from %1 (one batch) to 100000000, "
                                       "not \"%2\"")
                            .arg(least)
                            .arg(p.value(Buffer)));
        o.bufferRecords = int(n);
    }
    o.discovery = p.isSet(Discovery);
    if (p.isSet(DiscoveryPrefix)) {
        // Without a prefix the default in MqttOptions stays. The 300 bytes in the check below
        // leave room for the levels that follow the prefix in a discovery topic.
        o.discoveryPrefix = p.value(DiscoveryPrefix);
        // <prefix>/binary_sensor/norvik_<id>/<key>/config
        if (o.discoveryPrefix.toUtf8().size() + 300 > mqttpayload::MaxTopicBytes)
            return fail(QStringLiteral("--mqtt-discovery: the prefix is too long for an MQTT topic"));
        if (!mqttpayload::IsValidTopicPrefix(o.discoveryPrefix))
            return fail(QStringLiteral("--mqtt-discovery: \"%1\" is not a topic prefix").arg(o.discoveryPrefix));
    }
    // Without the option, o.commands keeps its default. ParseList writes the reason for a bad list
    // into `why`.
    if (p.isSet(Commands)) {
        const auto commands = commandtopic::ParseList(p.value(Commands), &why);
        if (!commands)
            return fail(why);
        o.commands = *commands;
    }

    // Without a group the options are complete here. The node and host options mean nothing on
    // their own, so they are refused instead of ignored.
    if (!p.isSet(SparkplugOption)) {
        for (const QString &option : {SparkplugNodeOption, SparkplugHostOption})
            if (p.isSet(option))
                return fail(QStringLiteral("--%1 goes with --sparkplug").arg(option));
        return o;
    }
    // With a Sparkplug node, HeadlessPublishing replaces the topic prefix and announces no
    // discovery controls, so these two would have no effect there.
    for (const QString &option : {Topic, Discovery})
        if (p.isSet(option))
            return fail(QStringLiteral("--%1 is for the JSON topics, not --sparkplug").arg(option));
    // Each id becomes one level of a topic, where "/" would split it and "+" and "#" are MQTT
    // wildcards. The node and host may be left out, so each is checked when set.
    for (const QString &option : {SparkplugOption, SparkplugNodeOption, SparkplugHostOption}) {
        if (p.isSet(option) && !sparkplug::IsValidId(p.value(option)))
            return fail(QStringLiteral("--%1: \"%2\" must be a topic level of up to 255 bytes, without / + #")
                            .arg(option, p.value(option)));
    }
    // A non-empty group is what makes HeadlessPublishing build a Sparkplug node. An empty node
    // name is replaced there by the host name.
    o.sparkplugGroup = p.value(SparkplugOption);
    o.sparkplugNode = p.value(SparkplugNodeOption);
    o.sparkplugHost = p.value(SparkplugHostOption);
    return o;
}

} // namespace norvik
