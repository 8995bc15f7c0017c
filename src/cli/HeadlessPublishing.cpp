/*
 * Sets up MQTT publishing for one recording run and reports its outcome at the end. The
 * constructor derives the identity from the attached counter, builds the publisher with either a
 * Sparkplug node or the JSON topics, wires session and command signals to it, and starts it last.
 * While the run lasts, signals carry data: counter state and configuration flow to the publisher,
 * broker commands flow to a command runner, and journal lines flow to standard error. finish()
 * ends commands first, then the publisher, and sums up the delivery.
 */
#include "cli/HeadlessPublishing.h"

#include "cli/ConfigurationText.h"
#include "session/BrokerCommands.h"
#include "session/SparkplugCommands.h"
#include "session/HeadlessSession.h"
#include "mqtt/MqttPayloads.h"
#include "mqtt/SparkplugNode.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSysInfo>

namespace norvik {

namespace {
void sendConfiguration(MqttPublisher &publisher, const ConfigurationReport &report)
{
    const QJsonObject json = ConfigurationText::Json(report);
    publisher.setConfiguration(QJsonDocument(json).toJson(QJsonDocument::Compact),
                               QString::number(json.value(QStringLiteral("version")).toDouble()));
}
} // namespace

HeadlessPublishing::HeadlessPublishing(const MqttOptions &options, HeadlessSession &session, QTextStream &err,
                                       const QString &programName, std::function<void()> stop, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_err(err)
    , m_programName(programName)
{
    // The counter's USB serial number names it; without one, its USB port.
    QString serial;
    QString port;
    // Without an active device both strings stay empty, and CounterId gets the host name alone to
    // work with.
    if (const HidDevice *device = session.link().ActiveDevice) {
        serial = device->info().serial;
        // A device without a port is named by the last part of its path: /dev/hidraw3 gives
        // "hidraw3".
        port = device->info().port.isEmpty() ? QFileInfo(device->info().path).fileName() : device->info().port;
    }
    const QString counterId = mqttpayload::CounterId(serial, port, QSysInfo::machineHostName());
    m_identity.counterId = counterId;
    m_identity.serial = serial;
    // Options that were given win over the derived names. For a counter id of "abc" the defaults
    // are the prefix "norvik/abc" and the client id "norvik-pc-abc".
    m_identity.topicPrefix =
        options.topicPrefix.isEmpty() ? QStringLiteral("norvik/") + counterId : options.topicPrefix;
    m_identity.clientId = options.clientId.isEmpty() ? QStringLiteral("norvik-pc-") + counterId : options.clientId;
    if (!options.sparkplugGroup.isEmpty()) {
        // An edge node of the plant's SCADA instead of the JSON topics: the
        // counter is its device.
        SparkplugNode::Identity node;
        node.group = options.sparkplugGroup;
        node.node =
            sparkplug::IdLevel(options.sparkplugNode.isEmpty() ? QSysInfo::machineHostName() : options.sparkplugNode);
        node.device = counterId;
        node.programVersion = QStringLiteral(NORVIK_PROGRAM_VERSION);
        node.primaryHost = options.sparkplugHost;
        // Replaces the prefix chosen above. It has to happen before the publisher is built, since
        // that is constructed from m_identity.
        m_identity.topicPrefix = QStringLiteral("%1/%2").arg(QLatin1String(sparkplug::Namespace), node.group);
        m_node = std::make_unique<SparkplugNode>(node);
        connect(m_node.get(), &SparkplugNode::event, this, &HeadlessPublishing::line);
    }
    m_publisher = std::make_unique<MqttPublisher>(options, m_identity);
    if (m_node) {
        // The publisher gets a plain pointer, while m_node keeps the ownership. m_node is declared
        // before m_publisher in the class, so it is destroyed after it and the pointer stays valid
        // for the publisher's whole life.
        m_publisher->setDialect(m_node.get());
        // Writes from the SCADA: refused and told unless --mqtt-commands
        // enables them; on this thread, as the command line's commands.
        const SparkplugNode::Identity &node = m_node->identity();
        m_sparkplugCommands = std::make_unique<SparkplugCommands>(
            session, QString::fromUtf8(sparkplug::Topic(node.group, "DCMD", node.node, node.device)), options.commands);
        connect(m_node.get(), &SparkplugNode::deviceCommand, m_sparkplugCommands.get(), &SparkplugCommands::take);
        connect(m_sparkplugCommands.get(), &SparkplugCommands::journal, this, &HeadlessPublishing::line);
        connect(m_sparkplugCommands.get(), &SparkplugCommands::configurationReadBack, m_publisher.get(), [this] {
            if (m_session.configuration())
                sendConfiguration(*m_publisher, *m_session.configuration());
        });
    }
    // The JSON command runner and the Sparkplug one exclude each other: this branch needs m_node
    // to be null, the one above needs it set.
    if (options.commands.any() && !m_node) {
        // Commands run on this thread, as the command line's do; the answers
        // go out from the publisher's.
        m_commands = std::make_unique<BrokerCommands>(session, m_identity.topicPrefix, options.commands);
        m_publisher->setSubscriptions(commandtopic::Subscriptions(m_identity.topicPrefix));
        // The object after the signal is the connection's context: the slot runs on that object's
        // thread, and the connection goes away with it.
        connect(m_publisher.get(), &MqttPublisher::received, m_commands.get(),
                [this](const QByteArray &topic, const QByteArray &payload, bool retained, int) {
                    m_commands->take(topic, payload, retained);
                });
        const QByteArray resultTopic = commandtopic::ResultTopic(m_identity.topicPrefix);
        connect(m_commands.get(), &BrokerCommands::answer, m_publisher.get(),
                [this, resultTopic](const QByteArray &payload) { m_publisher->publishMessage(resultTopic, payload); });
        connect(m_commands.get(), &BrokerCommands::journal, this, &HeadlessPublishing::line);
        connect(m_commands.get(), &BrokerCommands::configurationReadBack, m_publisher.get(), [this] {
            if (m_session.configuration())
                sendConfiguration(*m_publisher, *m_session.configuration());
            // Outside the if: the repeat is asked for even when the session holds no
            // configuration.
            m_publisher->publishConfigurationAgain();
        });
    }
    // Controls are announced for discovery with the JSON topics. In the other cases the set stays
    // empty and the any() checks below skip setControls, while enabled commands still run.
    const commandtopic::Enabled controls = options.discovery && !m_node ? options.commands : commandtopic::Enabled{};

    connect(m_publisher.get(), &MqttPublisher::event, this, &HeadlessPublishing::line);
    // The flag lets the first refusal through and drops repeats, so the reason is told and the
    // recording stopped once. finish() reads the same flag to leave out the delivery summary.
    connect(m_publisher.get(), &MqttPublisher::refused, this, [this, stop = std::move(stop)](const QString &reason) {
        if (m_refused)
            return;
        m_refused = true;
        line(QStringLiteral("mqtt: ") + reason);
        stop();
    });
    connect(&session, &HeadlessSession::counterAttachedChanged, m_publisher.get(),
            [this](bool attached) { m_publisher->setCounterConnected(attached); });
    connect(&session, &HeadlessSession::configurationReceived, m_publisher.get(), [this, controls] {
        if (!m_session.configuration())
            return;
        sendConfiguration(*m_publisher, *m_session.configuration());
        if (controls.any())
            m_publisher->setControls(BrokerCommands::Controls(*m_session.configuration(), controls));
    });
    // The signals connected above tell later changes. RecordCounter waits for the counter and its
    // configuration before it builds this object, so what is already known has to be handed over
    // here or the publisher would miss it.
    m_publisher->setCounterConnected(session.counterAttached());
    if (session.configuration()) {
        sendConfiguration(*m_publisher, *session.configuration());
        if (controls.any())
            m_publisher->setControls(BrokerCommands::Controls(*session.configuration(), controls));
    }
    for (const QString &warning : options.warnings)
        line(QStringLiteral("mqtt: ") + warning);
    if (m_node)
        line(QStringLiteral("publishing to %1 as Sparkplug B edge node %2/%3, device %4")
                 .arg(m_publisher->brokerName(), m_identity.topicPrefix, m_node->identity().node, counterId));
    else
        line(QStringLiteral("publishing to %1 on %2/records, run %3")
                 .arg(m_publisher->brokerName(), m_identity.topicPrefix, QString::fromLatin1(m_publisher->runId())));
    // Tells which writes are enabled, for example "set,reset-counter". With Sparkplug the runner
    // exists even when nothing is enabled, so the options are asked instead of the pointer.
    if (m_commands || (m_node && options.commands.any())) {
        const commandtopic::Enabled &e = options.commands;
        QStringList words;
        if (e.set)
            words << QStringLiteral("set");
        if (e.resetCounter)
            words << QStringLiteral("reset-counter");
        if (e.factorySettings)
            words << QStringLiteral("factory-settings");
        if (m_node)
            line(QStringLiteral("taking writes (%1) on %2")
                     .arg(words.join(QLatin1Char(',')),
                          QString::fromUtf8(sparkplug::Topic(m_node->identity().group, "DCMD", m_node->identity().node,
                                                             m_node->identity().device))));
        else
            line(QStringLiteral("taking commands (%1) on %2/cmd/")
                     .arg(words.join(QLatin1Char(',')), m_identity.topicPrefix));
    }
    // Comes last so that the dialect, subscriptions, connections and first state are in place
    // before the publisher can report an event, a refusal or a command.
    m_publisher->start();
}

// Defined here because the header just forward-declares some of the types held by unique_ptr, and
// deleting them needs their full definitions.
HeadlessPublishing::~HeadlessPublishing() = default;

// Also serves as the slot for event and journal signals. Qt queues those when they are emitted on
// another thread, so the stream is written on this object's thread. The flush shows each line at
// once.
void HeadlessPublishing::line(const QString &text)
{
    m_err << m_programName << ": " << text << '\n';
    m_err.flush();
}

void HeadlessPublishing::setReplyTimeout(int ms)
{
    // At most one of the two runners exists. With neither, the timeout has no use and the call
    // does nothing.
    if (m_commands)
        m_commands->setReplyTimeout(ms);
    if (m_sparkplugCommands)
        m_sparkplugCommands->setReplyTimeout(ms);
}

// Both steps are handed the full bound: 600 ms each after a signal, 3000 ms each otherwise.
// Commands end first because their answers still go out through the publisher.
void HeadlessPublishing::finish(bool signalled)
{
    // Every command taken is answered while the broker can still hear it.
    if (m_commands)
        m_commands->end(signalled ? AfterSignalMs : AtTheEndMs);
    const std::size_t left = m_publisher->finish(signalled ? AfterSignalMs : AtTheEndMs);
    // What the thread told on its way out.
    QCoreApplication::sendPostedEvents(this);
    // Checked after the posted events, since a refusal still waiting in the queue sets the flag
    // just there. Its reason has then been told, and a delivery count would add nothing.
    if (m_refused)
        return;
    QString text =
        QStringLiteral("%1 records delivered to %2").arg(m_publisher->delivered()).arg(m_publisher->brokerName());
    if (m_publisher->refusedRecords() > 0)
        text += QStringLiteral(", %1 refused by the broker").arg(m_publisher->refusedRecords());
    // The tails appear when their counts are above zero. With 1000 delivered, 5 left and no record
    // file, the line reads "1000 records delivered to ..., 5 not delivered (lost: there is no
    // record file)".
    if (left > 0)
        text += m_recordFile ? QStringLiteral(", %1 not delivered (the record file holds them)").arg(left)
                             : QStringLiteral(", %1 not delivered (lost: there is no record file)").arg(left);
    if (m_publisher->dropped() > 0)
        text += QStringLiteral(", %1 dropped (buffer full)").arg(m_publisher->dropped());
    line(text);
}

} // namespace norvik

#include "moc_HeadlessPublishing.cpp"
