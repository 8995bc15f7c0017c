// Commands from the plant's broker (Debian's mosquitto on loopback, started
// here) run on a simulated counter by the headless recorder in this process:
// what reaches the counter, byte for byte, against what --set sends; what is
// refused and answered; Home Assistant's controls driving the counter.
#include "cli/CommandLine.h"
#include "cli/HeadlessProgram.h"
#include "device/Messages.h"
#include "device/sim/SimBus.h"
#include "support/HeadlessRig.h"
#include "support/MosquittoBroker.h"
#include "support/MqttSubscriber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>

using namespace norvik;
using test::MosquittoBroker;
using test::MqttSubscriber;

namespace {

const QString Prefix = QStringLiteral("plant/line1");
const QString ResultTopic = QStringLiteral("plant/line1/cmd/result");

// The command line on a simulated counter, in this process.
struct Rig : test::HeadlessRig
{
    // Records to the broker only and takes `commands` ("" for none) while
    // `scenario` runs; the recording ends when it returns (or fails).
    int record(const MosquittoBroker &broker, const QString &commands, const std::function<void()> &scenario,
               const QStringList &more = {})
    {
        QStringList args{"--mqtt", broker.url(), "--mqtt-topic", Prefix};
        if (!commands.isEmpty())
            args << "--mqtt-commands" << commands;
        return recordDuring(args + more, scenario);
    }
};

// mosquitto_pub at QoS 1: once it has ended, the broker has the message.
bool mosquittoPub(const MosquittoBroker &broker, const QString &topic, const QByteArray &payload, bool retain = false,
                  const QString &user = {}, const QString &password = {})
{
    QStringList args{"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-q", "1",
                     "-t", topic,       "-m", QString::fromUtf8(payload)};
    if (retain)
        args << "-r";
    if (!user.isEmpty())
        args << "-u" << user << "-P" << password;
    QProcess p;
    p.start(QStringLiteral("mosquitto_pub"), args);
    return p.waitForFinished(30'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QList<QJsonObject> answers(const MqttSubscriber &sub)
{
    QList<QJsonObject> out;
    for (const auto &m : sub.messages(ResultTopic))
        out << QJsonDocument::fromJson(m.payload).object();
    return out;
}

bool waitForAnswers(MqttSubscriber &sub, int count)
{
    return sub.waitFor(
        [count](const auto &m) {
            int n = 0;
            for (const auto &x : m)
                n += x.topic == ResultTopic;
            return n >= count;
        },
        20'000);
}

// The recorder is connected and subscribed: it subscribes before it says
// "online", and the broker takes one client's packets in order.
bool waitUntilOnline(MqttSubscriber &sub)
{
    return sub.waitFor(
        [](const auto &m) {
            for (const auto &x : m)
                if (x.topic == Prefix + QStringLiteral("/status") && x.payload == "online")
                    return true;
            return false;
        },
        20'000);
}

} // namespace

class tst_BrokerCommands : public QObject
{
    Q_OBJECT
private slots:
    // The broker's set, as JSON or one parameter per topic, and --set with
    // the same values put the same bytes on the wire; the answer names what
    // was written and the configuration goes out again.
    void setReachesTheCounterAsSetSends_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<QString>("id"); // "" for null
        QTest::addColumn<QStringList>("clamped");
        QTest::newRow("json, one number")
            << "cmd/set" << QByteArray(R"({"id":"a1","set":{"P1":5}})") << QStringList{"P1=5"} << "a1" << QStringList{};
        QTest::newRow("json, three groups")
            << "cmd/set" << QByteArray(R"({"id":"a2","set":{"P2":2.5,"PMOD":"Mode 1","FILT":true,"BEP":0,"DP":"2"}})")
            << QStringList{"P2=2.5", "PMOD=Mode 1", "FILT=1", "BEP=0", "DP=2"} << "a2" << QStringList{};
        QTest::newRow("json, clamped") << "cmd/set" << QByteArray(R"({"id":"a3","set":{"P1":123456789}})")
                                       << QStringList{"P1=123456789"} << "a3" << QStringList{"P1"};
        QTest::newRow("one number") << "cmd/set/P2" << QByteArray("12.5") << QStringList{"P2=12.5"} << ""
                                    << QStringList{};
        QTest::newRow("list entry by its text")
            << "cmd/set/PMOD" << QByteArray("Mode 2") << QStringList{"PMOD=Mode 2"} << "" << QStringList{};
        QTest::newRow("switch ON") << "cmd/set/FILT" << QByteArray("ON") << QStringList{"FILT=1"} << ""
                                   << QStringList{};
        QTest::newRow("switch OFF") << "cmd/set/BEP" << QByteArray("OFF") << QStringList{"BEP=0"} << ""
                                    << QStringList{};
    }
    void setReachesTheCounterAsSetSends()
    {
        QFETCH(QString, topic);
        QFETCH(QByteArray, payload);
        QFETCH(QStringList, assignments);
        QFETCH(QString, id);
        QFETCH(QStringList, clamped);

        Rig reference;
        QStringList setArgs;
        for (const QString &a : assignments)
            setArgs << "--set" << a;
        QCOMPARE(reference.run(setArgs), exitstatus::Done);
        const QList<QByteArray> expected = reference.commandsWritten();
        QVERIFY(!expected.isEmpty());

        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {Prefix + "/#"});
        QVERIFY(sub.connect());
        Rig rig;
        int configsBefore = 0;
        QCOMPARE(
            rig.record(broker, "set",
                       [&] {
                           QVERIFY(waitUntilOnline(sub));
                           configsBefore = int(sub.messages(Prefix + "/config").size());
                           QVERIFY(mosquittoPub(broker, Prefix + "/" + topic, payload));
                           QVERIFY(waitForAnswers(sub, 1));
                           // Read back, and published again.
                           QVERIFY(sub.waitFor(
                               [&](const auto &) { return sub.messages(Prefix + "/config").size() > configsBefore; },
                               20'000));
                       }),
            exitstatus::Done);
        QCOMPARE(rig.commandsWritten(), expected);

        const QList<QJsonObject> a = answers(sub);
        QCOMPARE(a.size(), 1);
        QVERIFY2(a[0]["ok"].toBool(), QJsonDocument(a[0]).toJson().constData());
        QCOMPARE(a[0]["command"].toString(), QStringLiteral("set"));
        if (id.isEmpty())
            QVERIFY(a[0]["id"].isNull());
        else
            QCOMPARE(a[0]["id"].toString(), id);
        QStringList names;
        for (const QString &as : assignments)
            names << as.section('=', 0, 0);
        QStringList writtenNames = a[0]["written"].toObject().keys();
        names.sort();
        QCOMPARE(writtenNames, names);
        QStringList clampedNames;
        for (const QJsonValue &v : a[0]["clamped"].toArray())
            clampedNames << v.toString();
        QCOMPARE(clampedNames, clamped);
        // The configuration retained afterwards is the counter's.
        const QJsonObject config = QJsonDocument::fromJson(sub.messages(Prefix + "/config").last().payload).object();
        const SimCounter::Parameters p = rig.counter->parameters();
        QCOMPARE(config["P1"].toDouble(), double(p.P1));
        QCOMPARE(config["P2"].toDouble(), double(p.P2));
        QCOMPARE(config["FILT"].toBool(), p.FILT);
        QCOMPARE(config["BEP"].toBool(), p.BEP);
        // The journal on standard error: topic, id, result.
        QVERIFY2(rig.errText.contains(QStringLiteral("mqtt command on %1/%2, id %3: done")
                                          .arg(Prefix, topic, id.isEmpty() ? "null" : '"' + id + '"')),
                 qPrintable(rig.errText));
    }

    // Refused before anything is sent: answered ok:false with the reason,
    // told on standard error, and the counter takes no command.
    void refusedCommandsSendNothing_data()
    {
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown name") << "set"
                                      << "cmd/set" << QByteArray(R"({"id":"b1","set":{"P9":1}})")
                                      << "unknown parameter \"P9\"";
        QTest::newRow("one bad value, a good one beside it")
            << "set"
            << "cmd/set" << QByteArray(R"({"id":"b2","set":{"P1":5,"P2":"five"}})") << "P2: \"five\" is not a number";
        QTest::newRow("not a switch value")
            << "set"
            << "cmd/set/FILT" << QByteArray("maybe") << "FILT: \"maybe\" is not a switch value";
        QTest::newRow("not a list entry")
            << "set"
            << "cmd/set/PMOD" << QByteArray("Mode 9") << "PMOD: \"Mode 9\" is not one of its values";
        QTest::newRow("not JSON") << "set"
                                  << "cmd/set" << QByteArray("P1=5") << "not a JSON object";
        QTest::newRow("a value that is no value")
            << "set"
            << "cmd/set" << QByteArray(R"({"set":{"P1":[5]}})") << "P1: a value is";
        QTest::newRow("a name that is no name")
            << "set"
            << "cmd/set" << QByteArray(R"({"set":{"P1=7;x":5}})") << "unknown parameter";
        QTest::newRow("set not enabled") << "reset-counter"
                                         << "cmd/set/P1" << QByteArray("5") << "the command set is not enabled";
        QTest::newRow("reset not enabled")
            << "set"
            << "cmd/reset-counter" << QByteArray("PRESS") << "the command reset-counter is not enabled";
        QTest::newRow("factory settings not enabled")
            << "set,reset-counter"
            << "cmd/factory-settings" << QByteArray("yes") << "the command factory-settings is not enabled";
        QTest::newRow("factory settings without yes")
            << "all"
            << "cmd/factory-settings" << QByteArray("YES") << "only when the message is \"yes\"";
    }
    void refusedCommandsSendNothing()
    {
        QFETCH(QString, enabled);
        QFETCH(QString, topic);
        QFETCH(QByteArray, payload);
        QFETCH(QString, error);
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {Prefix + "/#"});
        QVERIFY(sub.connect());
        Rig rig;
        QCOMPARE(rig.record(broker, enabled,
                            [&] {
                                QVERIFY(waitUntilOnline(sub));
                                QVERIFY(mosquittoPub(broker, Prefix + "/" + topic, payload));
                                QVERIFY(waitForAnswers(sub, 1));
                            }),
                 exitstatus::Done);
        QVERIFY(rig.commandsWritten().isEmpty());
        const QJsonObject a = answers(sub).value(0);
        QVERIFY(a["ok"].isBool() && !a["ok"].toBool());
        QVERIFY2(a["error"].toString().contains(error), qPrintable(a["error"].toString()));
        QVERIFY2(rig.errText.contains(QStringLiteral("mqtt command on %1/%2").arg(Prefix, topic)),
                 qPrintable(rig.errText));
        QVERIFY2(rig.errText.contains(error), qPrintable(rig.errText));
    }

    void resetAndFactorySettingsWhenEnabled_data()
    {
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("code");
        QTest::newRow("reset, Home Assistant's button")
            << "reset-counter"
            << "cmd/reset-counter" << QByteArray("PRESS") << int(code::ResetCounter);
        QTest::newRow("reset, an empty message") << "all"
                                                 << "cmd/reset-counter" << QByteArray() << int(code::ResetCounter);
        QTest::newRow("factory settings")
            << "factory-settings"
            << "cmd/factory-settings" << QByteArray("yes") << int(code::RestoreFactorySettings);
    }
    void resetAndFactorySettingsWhenEnabled()
    {
        QFETCH(QString, enabled);
        QFETCH(QString, topic);
        QFETCH(QByteArray, payload);
        QFETCH(int, code);
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {Prefix + "/#"});
        QVERIFY(sub.connect());
        Rig rig;
        SimCounter::Parameters p = rig.counter->parameters();
        p.P1 = 42.0f;
        rig.counter->setParameters(p);
        QCOMPARE(rig.record(broker, enabled,
                            [&] {
                                QVERIFY(waitUntilOnline(sub));
                                QVERIFY(mosquittoPub(broker, Prefix + "/" + topic, payload));
                                QVERIFY(waitForAnswers(sub, 1));
                            }),
                 exitstatus::Done);
        QCOMPARE(rig.commandsWritten().size(), 1);
        QCOMPARE(int(std::uint8_t(rig.commandsWritten().first()[1])), code);
        const QJsonObject a = answers(sub).value(0);
        QVERIFY(a["ok"].toBool());
        QVERIFY(a["id"].isNull());
        QCOMPARE(rig.counter->parameters().P1, code == code::RestoreFactorySettings ? 100.0f : 42.0f);
    }

    // Retained on the command topic, a command would run at every connection:
    // it never runs, and says so.
    void retainedCommandIsNotExecuted()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        QVERIFY(mosquittoPub(broker, Prefix + "/cmd/reset-counter", "PRESS", true));
        QVERIFY(mosquittoPub(broker, Prefix + "/cmd/set", R"({"id":"r1","set":{"P1":5}})", true));
        MqttSubscriber sub(broker.port(), {ResultTopic});
        QVERIFY(sub.connect());
        Rig rig;
        // Two retained before the recorder connects, one while it is subscribed.
        QCOMPARE(rig.record(broker, "all",
                            [&] {
                                QVERIFY(waitForAnswers(sub, 2));
                                QVERIFY(mosquittoPub(broker, Prefix + "/cmd/set/P2", "3", true));
                                QVERIFY(waitForAnswers(sub, 3));
                            }),
                 exitstatus::Done);
        QVERIFY(rig.commandsWritten().isEmpty());
        QStringList ids;
        for (const QJsonObject &a : answers(sub)) {
            ids << a["id"].toString();
            QVERIFY(a["ok"].isBool() && !a["ok"].toBool());
            QVERIFY2(a["error"].toString().contains("retained command is not executed"),
                     qPrintable(a["error"].toString()));
        }
        QVERIFY(ids.contains(QStringLiteral("r1")));
        QCOMPARE(rig.errText.count("a retained command is not executed"), 3);
    }

    // QoS 1 may deliver twice: one id runs once, and each delivery is answered.
    void redeliveredIdRunsOnce()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {Prefix + "/#"});
        QVERIFY(sub.connect());
        Rig rig;
        const QByteArray command = R"({"id":"twice","set":{"P1":7}})";
        QCOMPARE(rig.record(broker, "set",
                            [&] {
                                QVERIFY(waitUntilOnline(sub));
                                // Both while the first runs, then one after its answer.
                                QVERIFY(sub.publish(Prefix + "/cmd/set", command));
                                QVERIFY(sub.publish(Prefix + "/cmd/set", command));
                                QVERIFY(waitForAnswers(sub, 2));
                                QVERIFY(mosquittoPub(broker, Prefix + "/cmd/set", command));
                                QVERIFY(waitForAnswers(sub, 3));
                            }),
                 exitstatus::Done);
        QCOMPARE(rig.commandsWritten().size(), 1);
        const QList<QJsonObject> a = answers(sub);
        QCOMPARE(a.size(), 3);
        for (const QJsonObject &x : a) {
            QVERIFY(x == a[0]);
            QVERIFY(x["ok"].toBool());
        }
    }

    // One at a time: with the first command waiting for the counter, sixteen
    // wait behind it and the rest are refused as busy.
    void busyBeyondSixteenWaiting()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {Prefix + "/#"});
        QVERIFY(sub.connect());
        Rig rig;
        // The first command is held until the test lets its acknowledgement
        // go, however long the other twenty take to come.
        rig.program->setReplyTimeout(600'000);
        QCOMPARE(rig.record(broker, "set",
                            [&] {
                                QVERIFY(waitUntilOnline(sub));
                                rig.counter->setAckDelay(600'000);
                                for (int i = 0; i < 20; ++i)
                                    QVERIFY(
                                        sub.publish(Prefix + "/cmd/set",
                                                    QStringLiteral(R"({"id":"c%1","set":{"P1":%1}})").arg(i).toUtf8()));
                                QVERIFY(waitForAnswers(sub, 3));
                                rig.counter->setAckDelay(0);
                                rig.counter->releaseHeld();
                                QVERIFY(waitForAnswers(sub, 20));
                            }),
                 exitstatus::Done);
        const QList<QJsonObject> a = answers(sub);
        QStringList busy;
        for (const QJsonObject &x : a.mid(0, 3)) {
            QCOMPARE(x["error"].toString(), QStringLiteral("busy"));
            busy << x["id"].toString();
        }
        QCOMPARE(busy, (QStringList{"c17", "c18", "c19"}));
        // The others in the order they came.
        QStringList ran;
        for (const QJsonObject &x : a.mid(3))
            ran << x["id"].toString();
        QStringList expected;
        for (int i = 0; i < 17; ++i)
            expected << QStringLiteral("c%1").arg(i);
        QCOMPARE(ran, expected);
        QCOMPARE(rig.counter->parameters().P1, 16.0f);
    }

    // A recording that ends while a command waits for the counter answers
    // every command it took: the running one as not done, those behind it
    // (a redelivered one too) as not run, and none of those reaches the
    // counter.
    void commandsUnderWayAreAnsweredAtTheEnd()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {Prefix + "/#"});
        QVERIFY(sub.connect());
        Rig rig;
        rig.program->setReplyTimeout(600'000);
        QCOMPARE(rig.record(broker, "set",
                            [&] {
                                QVERIFY(waitUntilOnline(sub));
                                rig.counter->setAckDelay(600'000);
                                for (const QByteArray &payload : {QByteArray(R"({"id":"e1","set":{"P1":11}})"),
                                                                  QByteArray(R"({"id":"e2","set":{"P1":12}})"),
                                                                  QByteArray(R"({"id":"e3","set":{"P1":13}})"),
                                                                  QByteArray(R"({"id":"e3","set":{"P1":13}})")})
                                    QVERIFY(sub.publish(Prefix + "/cmd/set", payload));
                                // The last one is seen as a redelivery: all four are taken.
                                QTRY_VERIFY_WITH_TIMEOUT(rig.errText.contains(R"(id "e3": under way already)"), 20'000);
                            }),
                 exitstatus::Done);
        QVERIFY(waitForAnswers(sub, 4));
        QList<std::pair<QString, QString>> told;
        for (const QJsonObject &x : answers(sub)) {
            QVERIFY(!x["ok"].toBool());
            told << std::pair(x["id"].toString(), x["error"].toString());
        }
        const QString notRun = QStringLiteral("the recording ended before the command ran");
        QCOMPARE(told,
                 (QList<std::pair<QString, QString>>{{"e2", notRun},
                                                     {"e3", notRun},
                                                     {"e3", notRun},
                                                     {"e1", "the recording ended before the command was done"}}));
        QVERIFY(rig.counter->parameters().P1 != 12.0f && rig.counter->parameters().P1 != 13.0f);
    }

    // Without --mqtt-commands nothing is subscribed: the same messages change
    // nothing and are not answered.
    void withoutCommandsNothingRuns()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {Prefix + "/#"});
        QVERIFY(sub.connect());
        Rig rig;
        QCOMPARE(rig.record(broker, "",
                            [&] {
                                QVERIFY(waitUntilOnline(sub));
                                QVERIFY(mosquittoPub(broker, Prefix + "/cmd/set", R"({"id":"n1","set":{"P1":5}})"));
                                QVERIFY(mosquittoPub(broker, Prefix + "/cmd/reset-counter", "PRESS"));
                            }),
                 exitstatus::Done);
        QVERIFY(rig.commandsWritten().isEmpty());
        QVERIFY(sub.messages(ResultTopic).isEmpty());
        QVERIFY2(!rig.errText.contains("mqtt command"), qPrintable(rig.errText));
    }

    // A counter that is not attached answers at once.
    void unpluggedCounterAnswersAtOnce()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {Prefix + "/#"});
        QVERIFY(sub.connect());
        Rig rig;
        QCOMPARE(rig.record(broker, "all",
                            [&] {
                                QVERIFY(waitUntilOnline(sub));
                                rig.bus.unplug(rig.counterPath);
                                QVERIFY(sub.waitFor(
                                    [&](const auto &) {
                                        const auto c = sub.messages(Prefix + "/counter");
                                        return !c.isEmpty() && c.last().payload == "disconnected";
                                    },
                                    20'000));
                                QVERIFY(mosquittoPub(broker, Prefix + "/cmd/set/P1", "5"));
                                QVERIFY(waitForAnswers(sub, 1));
                            }),
                 exitstatus::Done);
        const QJsonObject a = answers(sub).value(0);
        QVERIFY(a["ok"].isBool() && !a["ok"].toBool());
        QVERIFY2(a["error"].toString().contains("no longer attached"), qPrintable(a["error"].toString()));
    }

    // The broker's access rules decide who may command: a user without write
    // access to cmd/# reaches nothing, the operator does.
    void brokerAclRefusesAWriter()
    {
        MosquittoBroker::Setup setup;
        setup.user = "recorder";
        setup.password = "r-secret";
        setup.moreUsers = {{"operator", "o-secret"}, {"viewer", "v-secret"}};
        setup.acl = "user recorder\ntopic readwrite plant/line1/#\n"
                    "user operator\ntopic write plant/line1/cmd/#\ntopic read plant/line1/cmd/result\n"
                    "user viewer\ntopic read plant/line1/#\n";
        MosquittoBroker broker(setup);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {Prefix + "/#"}, "viewer", "v-secret");
        QVERIFY(sub.connect());
        Rig rig;
        QTemporaryDir dir;
        QFile password(dir.filePath("password"));
        QVERIFY(password.open(QIODevice::WriteOnly));
        password.write("r-secret\n");
        password.close();
        QCOMPARE(rig.record(broker, "set",
                            [&] {
                                QVERIFY(waitUntilOnline(sub));
                                // The viewer may read, not write: the broker drops its command.
                                QVERIFY(mosquittoPub(broker, Prefix + "/cmd/set/P1", "7", false, "viewer", "v-secret"));
                                QVERIFY(
                                    mosquittoPub(broker, Prefix + "/cmd/set/P2", "6", false, "operator", "o-secret"));
                                QVERIFY(waitForAnswers(sub, 1));
                            },
                            {"--mqtt-user", "recorder", "--mqtt-password-file", password.fileName()}),
                 exitstatus::Done);
        QCOMPARE(answers(sub).size(), 1);
        QCOMPARE(answers(sub)[0]["written"].toObject().keys(), QStringList{"P2"});
        QCOMPARE(rig.counter->parameters().P1, 100.0f);
        QCOMPARE(rig.counter->parameters().P2, 6.0f);
        QCOMPARE(rig.errText.count("mqtt command on"), 1);
    }

    // Home Assistant's controls: discovered on the counter's device, read
    // from the configuration, and what Home Assistant sends on their command
    // topics drives the counter.
    void homeAssistantControlsDriveTheCounter()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {Prefix + "/#", "homeassistant/#"});
        QVERIFY(sub.connect());
        Rig rig;
        SimCounter::Parameters p = rig.counter->parameters();
        p.DP = 2;
        rig.counter->setParameters(p);
        QHash<QString, QJsonObject> controls; // by component and key: "number/p1"
        QCOMPARE(rig.record(broker, "set,reset-counter",
                            [&] {
                                QVERIFY(waitUntilOnline(sub));
                                QVERIFY(sub.waitFor(
                                    [](const auto &m) {
                                        for (const auto &x : m)
                                            if (x.topic.startsWith("homeassistant/button/"))
                                                return true;
                                        return false;
                                    },
                                    20'000));
                                for (const auto &m : sub.messages()) {
                                    const QStringList levels = m.topic.split('/');
                                    if (levels.size() == 5 && levels[0] == "homeassistant"
                                        && QStringList{"number", "select", "switch", "button"}.contains(levels[1]))
                                        controls.insert(levels[1] + '/' + levels[3],
                                                        QJsonDocument::fromJson(m.payload).object());
                                }
                                // Home Assistant's own payloads on the controls' topics.
                                const auto press = [&](const QString &key, const QByteArray &payload) {
                                    QVERIFY2(controls.contains(key), qPrintable(key));
                                    QVERIFY(mosquittoPub(broker, controls[key]["command_topic"].toString(), payload));
                                };
                                press("number/p1", "12.34");
                                press("select/pmod",
                                      controls["select/pmod"]["options"].toArray()[3].toString().toUtf8());
                                press("switch/filt", controls["switch/filt"]["payload_on"].toString().toUtf8());
                                press("button/reset_counter",
                                      controls["button/reset_counter"]["payload_press"].toString().toUtf8());
                                QVERIFY(waitForAnswers(sub, 4));
                            },
                            {"--mqtt-discovery"}),
                 exitstatus::Done);

        const QJsonObject p1 = controls["number/p1"];
        QCOMPARE(p1["min"].toDouble(), -99999.0);
        QCOMPARE(p1["max"].toDouble(), 999999.0);
        QCOMPARE(p1["step"].toDouble(), 0.01);
        QCOMPARE(p1["state_topic"].toString(), Prefix + "/config");
        QCOMPARE(p1["value_template"].toString(), QStringLiteral("{{ value_json.P1 }}"));
        QCOMPARE(controls["number/div"]["step"].toDouble(), 1.0);
        QCOMPARE(p1["default_entity_id"].toString(), "number." + p1["unique_id"].toString());
        for (const char *key : {"number/p2", "number/ptin", "number/offs", "switch/mem", "switch/bep", "select/in",
                                "select/dp", "select/rs1", "select/led"})
            QVERIFY2(controls.contains(key), qPrintable(key));
        // On the sensors' device; none for factory settings.
        const auto deviceOf = [](const QJsonObject &c) {
            return c["device"].toObject()["identifiers"].toArray().at(0).toString();
        };
        const QString device = deviceOf(controls["number/p1"]);
        QVERIFY(device.startsWith("norvik_"));
        for (const QJsonObject &c : controls)
            QCOMPARE(deviceOf(c), device);
        for (const QString &key : controls.keys())
            QVERIFY2(!key.contains("factory"), qPrintable(key));
        QCOMPARE(controls["button/reset_counter"]["name"].toString(), QStringLiteral("Reset counter"));

        for (const QJsonObject &a : answers(sub))
            QVERIFY2(a["ok"].toBool(), QJsonDocument(a).toJson().constData());
        const SimCounter::Parameters after = rig.counter->parameters();
        QCOMPARE(after.P1, 12.34f);
        QCOMPARE(int(after.PMOD), 3);
        QVERIFY(after.FILT);
        QCOMPARE(int(std::uint8_t(rig.commandsWritten().last()[1])), int(code::ResetCounter));
    }

    // Without the set command enabled, no number, list or switch is offered.
    void controlsFollowTheEnabledCommands()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {"homeassistant/#"});
        QVERIFY(sub.connect());
        Rig rig;
        QCOMPARE(rig.record(broker, "reset-counter,factory-settings",
                            [&] {
                                QVERIFY(sub.waitFor(
                                    [](const auto &m) {
                                        for (const auto &x : m)
                                            if (x.topic.startsWith("homeassistant/button/"))
                                                return true;
                                        return false;
                                    },
                                    20'000));
                            },
                            {"--mqtt-discovery"}),
                 exitstatus::Done);
        for (const auto &m : sub.messages())
            for (const char *component : {"/number/", "/select/", "/switch/"})
                QVERIFY2(!m.topic.contains(component), qPrintable(m.topic));
    }
};

QTEST_GUILESS_MAIN(tst_BrokerCommands)
#include "tst_BrokerCommands.moc"
