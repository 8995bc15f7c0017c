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
#include <QRegularExpression>
#include <QTemporaryDir>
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
// The topic repeats Prefix literally, so a change to one has to be made in the other; otherwise
// the tests would wait for answers on a topic that gets none.
const QString ResultTopic = QStringLiteral("plant/line1/cmd/result");

// The command line on a simulated counter, in this process.
struct Rig : test::HeadlessRig
{
    // Records to the broker only and takes `commands` ("" for none) while
    // `scenario` runs; the recording ends when it returns (or fails).
    int record(const MosquittoBroker &broker, const QString &commands, const std::function<void()> &scenario,
               const QStringList &more = {})
    {
        // No output other than the broker is named, so what a test sees comes from the broker, the
        // simulated counter and the caught standard error.
        QStringList args{"--mqtt", broker.url(), "--mqtt-topic", Prefix};
        if (!commands.isEmpty())
            args << "--mqtt-commands" << commands;
        return recordDuring(args + more, scenario);
    }
};

// mosquitto_pub at QoS 1: once it has ended, the broker has the message.
bool mosquittoPub(const MosquittoBroker &broker, const QString &topic, const QByteArray &payload, bool retain = false,
                  const QString &user = {}, const QString &password = {}, const QStringList &more = {})
{
    // The client runs as a process of its own and connects anew for each call, independent of the
    // subscriber's connection. The arguments in more go in as they are, for instance "-V 5" with
    // message properties.
    QStringList args{"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-q", "1", "-t", topic};
    // mosquitto_pub sends an empty message with -n. The refusal rows with an empty payload take
    // this way.
    if (payload.isEmpty())
        args << "-n";
    else
        args << "-m" << QString::fromUtf8(payload);
    args += more;
    if (retain)
        args << "-r";
    if (!user.isEmpty())
        args << "-u" << user << "-P" << password;
    QProcess p;
    p.start(QStringLiteral("mosquitto_pub"), args);
    // True needs all three: the process ended within 30 s, did not crash and returned 0. It says
    // that the message was handed over, not that the recorder received or accepted it.
    return p.waitForFinished(30'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The answers in the order they arrived. A payload that is not a JSON object becomes an empty
// object, whose "ok" reads as false through toBool(). Tests for a refusal therefore also ask
// isBool(), so that a missing answer does not pass for one.
QList<QJsonObject> answers(const MqttSubscriber &sub)
{
    QList<QJsonObject> out;
    for (const auto &m : sub.messages(ResultTopic))
        out << QJsonDocument::fromJson(m.payload).object();
    return out;
}

// count is the total since the subscriber connected, not the number of new answers: a test that
// has waited for 1 waits for 2 after its next command. More answers than count also satisfy it, so
// an exact number has to be checked separately.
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
    // Needs a subscriber whose filter covers plant/line1/status, such as Prefix + "/#". With a
    // filter on the result topic alone it would run into its 20 s limit.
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

// Each test has a broker of its own, so nothing retained by one test reaches another. The
// subscriber connects before the recording starts and so sees it from its first message. A failing
// QVERIFY inside a scenario leaves just that lambda: the recording ends, and the checks after it
// still run.
class tst_BrokerCommands : public QObject
{
    Q_OBJECT
private slots:
    // The broker's set, as JSON or one parameter per topic, and --set with
    // the same values put the same bytes on the wire; the answer names what
    // was written and the configuration goes out again.
    void setReachesTheCounterAsSetSends_data()
    {
        // topic is given without the prefix. assignments holds the same request in the form --set
        // takes, so each row describes one change in two ways that must give equal bytes.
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
        // The value lies beyond P1's range (the control test further down expects 999999 as its
        // maximum). It is not refused: both ways write the clamped value, and the answer names P1
        // under "clamped".
        QTest::newRow("json, clamped") << "cmd/set" << QByteArray(R"({"id":"a3","set":{"P1":123456789}})")
                                       << QStringList{"P1=123456789"} << "a3" << QStringList{"P1"};
        // A parameter's own topic carries the bare value, which leaves no room for an id, so the
        // answer is expected with a null id.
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

        // The reference is a second simulated counter, driven by --set alone. Its recorded bytes
        // are the expectation, so the test needs no knowledge of the message format.
        Rig reference;
        QStringList setArgs;
        for (const QString &a : assignments)
            setArgs << "--set" << a;
        QCOMPARE(reference.run(setArgs), exitstatus::Done);
        const QList<QByteArray> expected = reference.commandsWritten();
        // Without this check two empty lists would compare equal and the test would pass with
        // nothing sent at all.
        QVERIFY(!expected.isEmpty());

        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {Prefix + "/#"});
        QVERIFY(sub.connect());
        Rig rig;
        int configsBefore = 0;
        // The scenario runs while the recorder is working; when it returns, the recording ends.
        // Whatever needs a live recorder, such as the configuration going out again, must be
        // waited for inside it.
        QCOMPARE(
            rig.record(
                broker, "set",
                [&] {
                    // A command published before the recorder has subscribed would not be
                    // delivered to it, and the wait for its answer would fail.
                    QVERIFY(waitUntilOnline(sub));
                    // The configuration the recorder found at the start.
                    QVERIFY(
                        sub.waitFor([&](const auto &) { return !sub.messages(Prefix + "/config").isEmpty(); }, 20'000));
                    // Counted after the first configuration has come, so that the one caused by
                    // the command can be told from it by number.
                    configsBefore = int(sub.messages(Prefix + "/config").size());
                    QVERIFY(mosquittoPub(broker, Prefix + "/" + topic, payload));
                    QVERIFY(waitForAnswers(sub, 1));
                    // Read back, and published again.
                    QVERIFY(sub.waitFor(
                        [&](const auto &) { return sub.messages(Prefix + "/config").size() > configsBefore; }, 20'000));
                }),
            exitstatus::Done);
        // The lists are compared whole: same messages, same bytes, same order, and nothing extra
        // from the broker's side.
        QCOMPARE(rig.commandsWritten(), expected);
        // The configuration once, whole: everything the recorder sent is in
        // once its "offline" has come.
        QVERIFY(sub.waitFor(
            [&](const auto &) {
                const auto status = sub.messages(Prefix + "/status");
                return !status.isEmpty() && status.last().payload == "offline";
            },
            20'000));
        // One more than before, exactly. A configuration published once per changed parameter
        // would show here in the row that sets five of them.
        QCOMPARE(sub.messages(Prefix + "/config").size(), configsBefore + 1);

        const QList<QJsonObject> a = answers(sub);
        QCOMPARE(a.size(), 1);
        QVERIFY2(a[0]["ok"].toBool(), QJsonDocument(a[0]).toJson().constData());
        QCOMPARE(a[0]["command"].toString(), QStringLiteral("set"));
        if (id.isEmpty())
            QVERIFY(a[0]["id"].isNull());
        else
            QCOMPARE(a[0]["id"].toString(), id);
        // section('=', 0, 0) keeps what stands before the first equals sign: "PMOD=Mode 1" gives
        // "PMOD".
        QStringList names;
        for (const QString &as : assignments)
            names << as.section('=', 0, 0);
        // QJsonObject returns its keys sorted, so the expected names are sorted too: P2, PMOD,
        // FILT, BEP, DP becomes BEP, DP, FILT, P2, PMOD.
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
        // The values in the rows, such as 2.5 and 12.5, are exact as a float, so plain equality
        // holds. For a new row with 0.1, the float widened to double and the decimal text 0.1 are
        // different numbers.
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
        // enabled is the list given to --mqtt-commands. error is a piece of the reason that must
        // be found both in the answer and on standard error.
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown name") << "set"
                                      << "cmd/set" << QByteArray(R"({"id":"b1","set":{"P9":1}})")
                                      << "unknown parameter \"P9\"";
        // One bad value refuses the whole command. P1 = 5 is valid and still must not be sent, so
        // a command is checked completely before its first write.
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
        // Put together as name=value, this name would read "P1=7;x=5", an assignment to P1. It has
        // to be looked up as a name, and there is none like it.
        QTest::newRow("a name that is no name")
            << "set"
            << "cmd/set" << QByteArray(R"({"set":{"P1=7;x":5}})") << "unknown parameter";
        QTest::newRow("set not enabled") << "reset-counter"
                                         << "cmd/set/P1" << QByteArray("5") << "the command set is not enabled";
        QTest::newRow("reset not enabled")
            << "set"
            << "cmd/reset-counter" << QByteArray("PRESS") << "the command reset-counter is not enabled";
        // Enabling other commands does not bring this one along: set and reset-counter are on, and
        // factory-settings is still refused.
        QTest::newRow("factory settings not enabled")
            << "set,reset-counter"
            << "cmd/factory-settings" << QByteArray("yes") << "the command factory-settings is not enabled";
        // The confirmation is compared exactly. "YES" in capitals is refused even though "all"
        // enables the command.
        QTest::newRow("factory settings without yes")
            << "all"
            << "cmd/factory-settings" << QByteArray("YES") << "only when the message is \"yes\"";
        // The values a loose reading took.
        QTest::newRow("true for a number") << "set"
                                           << "cmd/set" << QByteArray(R"({"set":{"P1":true}})") << "P1: \"true\"";
        // Names are matched without regard to case, so P1 and p1 are one parameter with two
        // values. Neither 8 nor 9 is picked.
        QTest::newRow("one name twice, in two cases")
            << "set"
            << "cmd/set" << QByteArray(R"({"set":{"P1":8,"p1":9}})") << "P1 is named twice";
        // A fraction is refused and not rounded: 2.5 must not quietly become a divisor of 2 or 3.
        QTest::newRow("a fractional divisor")
            << "set"
            << "cmd/set" << QByteArray(R"({"set":{"DIV":2.5}})") << "DIV: \"2.5\" is not a whole number";
        QTest::newRow("a fractional divisor on its topic")
            << "set"
            << "cmd/set/DIV" << QByteArray("3.75") << "is not a whole number";
        QTest::newRow("an id that is no text or number")
            << "set"
            << "cmd/set" << QByteArray(R"({"id":{"a":1},"set":{"P1":1}})") << "the id is a text or a number";
        // How a retained command is cleared: never a command, on any topic
        // (a 3.1.1 broker does not mark it retained).
        QTest::newRow("empty reset") << "all"
                                     << "cmd/reset-counter" << QByteArray() << "an empty message is no command";
        QTest::newRow("empty set") << "all"
                                   << "cmd/set" << QByteArray() << "an empty message is no command";
        QTest::newRow("empty value") << "all"
                                     << "cmd/set/P1" << QByteArray() << "an empty message is no command";
        QTest::newRow("empty factory settings")
            << "all"
            << "cmd/factory-settings" << QByteArray() << "an empty message is no command";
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
        // commandsWritten() holds what reached the simulated counter, so an empty list shows that
        // the refusal came before the first byte.
        QVERIFY(rig.commandsWritten().isEmpty());
        const QJsonObject a = answers(sub).value(0);
        // value(0) gives an empty object if no answer came; isBool() is what makes that case fail.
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
        // The payload is the exact word that the command asks for, the counterpart of the "YES"
        // row among the refusals.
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
        // 42 is neither the factory value nor the result of a reset, so the last check can tell
        // the two commands apart: it stays 42 after a reset and goes back to 100 with the factory
        // settings.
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
        // The second byte of a written message is its command code. It goes through uint8_t
        // because char may be signed, and a code of 128 or more would then turn negative.
        QCOMPARE(int(std::uint8_t(rig.commandsWritten().first()[1])), code);
        const QJsonObject a = answers(sub).value(0);
        QVERIFY(a["ok"].toBool());
        QVERIFY(a["id"].isNull());
        // Before "::" only namespaces and types are looked up, so code::RestoreFactorySettings is
        // found although a local variable is also called code.
        QCOMPARE(rig.counter->parameters().P1, code == code::RestoreFactorySettings ? 100.0f : 42.0f);
    }

    // Retained on the command topic, a command would run at every connection:
    // it never runs, and says so.
    void retainedCommandIsNotExecuted()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        // Published before the recorder exists: the broker stores both messages and delivers them
        // as soon as the recorder subscribes.
        QVERIFY(mosquittoPub(broker, Prefix + "/cmd/reset-counter", "PRESS", true));
        QVERIFY(mosquittoPub(broker, Prefix + "/cmd/set", R"({"id":"r1","set":{"P1":5}})", true));
        // This filter does not cover the status topic, so waitUntilOnline() cannot be used here.
        // The two refusals themselves show that the recorder has subscribed.
        MqttSubscriber sub(broker.port(), {ResultTopic});
        QVERIFY(sub.connect());
        Rig rig;
        // Two retained before the recorder connects, one while it is subscribed.
        QCOMPARE(rig.record(broker, "all",
                            [&] {
                                QVERIFY(waitForAnswers(sub, 2));
                                // To a client that is already subscribed, a 3.1.1 broker forwards
                                // this message without the retain mark. The third refusal
                                // therefore covers a different path from the first two.
                                QVERIFY(mosquittoPub(broker, Prefix + "/cmd/set/P2", "3", true));
                                QVERIFY(waitForAnswers(sub, 3));
                            }),
                 exitstatus::Done);
        QVERIFY(rig.commandsWritten().isEmpty());
        // The value on the P2 topic and the reset carry no id and add an empty text; r1 must be
        // among the ids, so a refused command is still answered under its own id.
        QStringList ids;
        for (const QJsonObject &a : answers(sub)) {
            ids << a["id"].toString();
            QVERIFY(a["ok"].isBool() && !a["ok"].toBool());
            QVERIFY2(a["error"].toString().contains("retained command is not executed"),
                     qPrintable(a["error"].toString()));
        }
        QVERIFY(ids.contains(QStringLiteral("r1")));
        // One line, the other two folded into it.
        QCOMPARE(rig.errText.count("a retained command is not executed"), 1);
        QVERIFY2(rig.errText.contains("2 more like that"), qPrintable(rig.errText));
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
                                // This copy comes after the command is done, so it tests the
                                // remembered answer, while the copies before it test a command
                                // still running or waiting.
                                QVERIFY(mosquittoPub(broker, Prefix + "/cmd/set", command));
                                QVERIFY(waitForAnswers(sub, 3));
                            }),
                 exitstatus::Done);
        QCOMPARE(rig.commandsWritten().size(), 1);
        const QList<QJsonObject> a = answers(sub);
        QCOMPARE(a.size(), 3);
        for (const QJsonObject &x : a) {
            // The three answers must be identical in every field. A sender that missed the first
            // one learns the same from a later one.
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
                                // From here the simulated counter holds back its acknowledgements,
                                // so c0 stays under way and the commands after it pile up.
                                rig.counter->setAckDelay(600'000);
                                // arg() replaces both places marked %1, so for i = 5 the message
                                // is {"id":"c5","set":{"P1":5}}. c0 runs, c1 to c16 fill the
                                // sixteen places, and c17, c18 and c19 find none left.
                                for (int i = 0; i < 20; ++i)
                                    QVERIFY(
                                        sub.publish(Prefix + "/cmd/set",
                                                    QStringLiteral(R"({"id":"c%1","set":{"P1":%1}})").arg(i).toUtf8()));
                                // While c0 is held, the three refusals are the only answers that
                                // can come, which is why they are the first three in the list.
                                QVERIFY(waitForAnswers(sub, 3));
                                // The delay must be cleared before the held acknowledgement is
                                // released. In the other order c1 could start under the old delay
                                // and be held in its turn.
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
        // Seventeen: the one that was running and the sixteen behind it, c0 to c16.
        for (int i = 0; i < 17; ++i)
            expected << QStringLiteral("c%1").arg(i);
        QCOMPARE(ran, expected);
        // c16 ran last and set P1 to 16. A 17, 18 or 19 here would mean that a command answered as
        // busy had run after all.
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
        // The reply timeout is raised along with the delay, so that e1 is still waiting when the
        // recording ends and is not given up as unanswered before that.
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
        // The answers are sent while the recorder shuts down and may reach the subscriber after
        // record() has returned, so they are waited for here.
        QVERIFY(waitForAnswers(sub, 4));
        QList<std::pair<QString, QString>> told;
        for (const QJsonObject &x : answers(sub)) {
            QVERIFY(!x["ok"].toBool());
            told << std::pair(x["id"].toString(), x["error"].toString());
        }
        const QString notRun = QStringLiteral("the recording ended before the command ran");
        // The order is part of the check: the commands still waiting are answered first, in the
        // order they came, and e1, which had already been started, comes last with a different
        // reason.
        QCOMPARE(told,
                 (QList<std::pair<QString, QString>>{{"e2", notRun},
                                                     {"e3", notRun},
                                                     {"e3", notRun},
                                                     {"e1", "the recording ended before the command was done"}}));
        // 11 is not ruled out: e1 was under way and may have reached the counter without its
        // acknowledgement coming back. That is also why its answer says "not done" and not "not
        // run".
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
                                // Both publishes end only when the broker has the messages, so the
                                // silence checked afterwards is not due to commands that were
                                // never handed over.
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
                                // The unplugging is noticed some time after it happens. Without
                                // this wait the command could be taken while the recorder still
                                // believed the counter attached, and its answer would give another
                                // reason.
                                QVERIFY(sub.waitFor(
                                    [&](const auto &) {
                                        const auto c = sub.messages(Prefix + "/counter");
                                        return !c.isEmpty() && c.last().payload == "disconnected";
                                    },
                                    20'000));
                                QVERIFY(mosquittoPub(broker, Prefix + "/cmd/set/P1", "5"));
                                // The counter is not plugged in again, so an answer can come only
                                // if the recorder does not hold the command until the counter
                                // returns.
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
        // The recorder may use everything below the prefix. The operator may write commands but
        // read nothing except their results, and the viewer reads without writing.
        setup.acl = "user recorder\ntopic readwrite plant/line1/#\n"
                    "user operator\ntopic write plant/line1/cmd/#\ntopic read plant/line1/cmd/result\n"
                    "user viewer\ntopic read plant/line1/#\n";
        MosquittoBroker broker(setup);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        // The subscriber logs in as the viewer, so the same run shows that reading works for the
        // user whose command is dropped.
        MqttSubscriber sub(broker.port(), {Prefix + "/#"}, "viewer", "v-secret");
        QVERIFY(sub.connect());
        Rig rig;
        QTemporaryDir dir;
        QFile password(dir.filePath("password"));
        QVERIFY(password.open(QIODevice::WriteOnly));
        // The file ends in a line break and the broker's password does not, so the recorder has to
        // strip it to be let in.
        password.write("r-secret\n");
        password.close();
        QCOMPARE(rig.record(broker, "set",
                            [&] {
                                QVERIFY(waitUntilOnline(sub));
                                // The viewer may read, not write: the broker drops its command.
                                QVERIFY(mosquittoPub(broker, Prefix + "/cmd/set/P1", "7", false, "viewer", "v-secret"));
                                // The viewer's publish has to succeed as well: a 3.1.1 broker
                                // acknowledges a message it then drops. The operator's command
                                // follows it, so if the viewer's had got through, its answer would
                                // have come before this one.
                                QVERIFY(
                                    mosquittoPub(broker, Prefix + "/cmd/set/P2", "6", false, "operator", "o-secret"));
                                QVERIFY(waitForAnswers(sub, 1));
                            },
                            {"--mqtt-user", "recorder", "--mqtt-password-file", password.fileName()}),
                 exitstatus::Done);
        QCOMPARE(answers(sub).size(), 1);
        QCOMPARE(answers(sub)[0]["written"].toObject().keys(), QStringList{"P2"});
        // 100 is the value P1 starts with, so the viewer's 7 did not arrive. The single journal
        // line confirms that the recorder did not even see it.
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
        // Set before the recording starts, because the step offered for the number controls
        // follows from DP: two decimals give 0.01.
        p.DP = 2;
        rig.counter->setParameters(p);
        QHash<QString, QJsonObject> controls; // by component and key: "number/p1"
        QCOMPARE(rig.record(broker, "set,reset-counter",
                            [&] {
                                QVERIFY(waitUntilOnline(sub));
                                // The loop below takes what has arrived by this moment, so the
                                // test counts on the button being published after the numbers,
                                // lists and switches.
                                QVERIFY(sub.waitFor(
                                    [](const auto &m) {
                                        for (const auto &x : m)
                                            if (x.topic.startsWith("homeassistant/button/"))
                                                return true;
                                        return false;
                                    },
                                    20'000));
                                for (const auto &m : sub.messages()) {
                                    // A discovery topic has five levels: homeassistant, component,
                                    // device, key, config. Level 1 and level 3 make the lookup
                                    // key, for example "number/p1". Sensors and the two-level
                                    // status topic are passed over.
                                    const QStringList levels = m.topic.split('/');
                                    if (levels.size() == 5 && levels[0] == "homeassistant"
                                        && QStringList{"number", "select", "switch", "button"}.contains(levels[1]))
                                        controls.insert(levels[1] + '/' + levels[3],
                                                        QJsonDocument::fromJson(m.payload).object());
                                }
                                // Home Assistant's own payloads on the controls' topics.
                                const auto press = [&](const QString &key, const QByteArray &payload) {
                                    // A failed check here leaves press() alone and not the
                                    // scenario; the later wait for four answers then fails as
                                    // well.
                                    QVERIFY2(controls.contains(key), qPrintable(key));
                                    // The topic is taken from the control's own discovery message,
                                    // as Home Assistant would take it, so a wrong command_topic
                                    // shows as a missing answer.
                                    QVERIFY(mosquittoPub(broker, controls[key]["command_topic"].toString(), payload));
                                };
                                press("number/p1", "12.34");
                                // The fourth entry is chosen by its text, and PMOD is expected to
                                // become 3 below. This ties the order of the offered options to
                                // the values of the parameter.
                                press("select/pmod",
                                      controls["select/pmod"]["options"].toArray()[3].toString().toUtf8());
                                press("switch/filt", controls["switch/filt"]["payload_on"].toString().toUtf8());
                                press("button/reset_counter",
                                      controls["button/reset_counter"]["payload_press"].toString().toUtf8());
                                QVERIFY(waitForAnswers(sub, 4));
                            },
                            {"--mqtt-discovery"}),
                 exitstatus::Done);

        // controls was filled inside the scenario; the checks on it run after the recording,
        // outside the lambda, where a failure ends the test.
        const QJsonObject p1 = controls["number/p1"];
        QCOMPARE(p1["min"].toDouble(), -99999.0);
        QCOMPARE(p1["max"].toDouble(), 999999.0);
        QCOMPARE(p1["step"].toDouble(), 0.01);
        QCOMPARE(p1["state_topic"].toString(), Prefix + "/config");
        QCOMPARE(p1["value_template"].toString(), QStringLiteral("{{ value_json.P1 }}"));
        // The divisor takes whole numbers, so its step is 1 and does not follow DP, which is 2
        // here.
        QCOMPARE(controls["number/div"]["step"].toDouble(), 1.0);
        QCOMPARE(p1["default_entity_id"].toString(), "number." + p1["unique_id"].toString().toLower());
        for (const char *key : {"number/p2", "number/ptin", "number/offs", "switch/mem", "switch/bep", "select/in",
                                "select/dp", "select/rs1", "select/led"})
            QVERIFY2(controls.contains(key), qPrintable(key));
        // On the sensors' device; none for factory settings.
        const auto deviceOf = [](const QJsonObject &c) {
            return c["device"].toObject()["identifiers"].toArray().at(0).toString();
        };
        const QString device = deviceOf(controls["number/p1"]);
        // A control without a device would yield an empty identifier, and equal empty ones would
        // pass the loop below. This check rules that out.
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
        // The reset was pressed last and is the last message written, so the commands reached the
        // counter in the order they were published.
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
                                // The subscriber listens to homeassistant/# and does not see the
                                // recorder's status, so the button's arrival takes the place of
                                // waitUntilOnline().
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
        // Those an earlier run may have offered are withdrawn.
        int withdrawn = 0;
        // An empty retained message on a discovery topic makes Home Assistant drop the control. A
        // message on these topics is therefore fine as long as it is empty.
        for (const auto &m : sub.messages())
            for (const char *component : {"/number/", "/select/", "/switch/"})
                if (m.topic.contains(component)) {
                    QVERIFY2(m.payload.isEmpty(), qPrintable(m.topic));
                    ++withdrawn;
                }
        // The loop above passes trivially when no such message came, so the count makes sure that
        // the withdrawals were really sent, even to a broker that is new and holds nothing.
        QVERIFY(withdrawn >= 17);
    }

    // The README's access list, as it stands there: the recorder publishes
    // everything it publishes (discovery included) and hears its commands;
    // the operator commands and reads.
    void readmeAccessListWorks()
    {
        QFile readme(QStringLiteral(NORVIK_TEST_DATA "/../../README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        // The list runs from this comment line to the next code fence. If the README is reworded
        // and the line is gone, indexOf gives -1 and the check stops the test before a wrong piece
        // is cut out.
        const qsizetype from = text.indexOf("# the recorder of line 1");
        QVERIFY(from > 0);
        const QString acl = text.mid(from, text.indexOf("```", from) - from);
        MosquittoBroker::Setup setup;
        // The user names must be the ones the README's list grants rights to; under another name
        // the broker would refuse what the test relies on.
        setup.user = "line1";
        setup.password = "l-secret";
        setup.moreUsers = {{"operator", "o-secret"}};
        setup.acl = acl.toUtf8();
        MosquittoBroker broker(setup);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        // Here the operator is also the reader, so the list has to give it the status, the results
        // and the discovery messages as well as the right to command.
        MqttSubscriber sub(broker.port(), {Prefix + "/#", "homeassistant/#"}, "operator", "o-secret");
        QVERIFY(sub.connect());
        Rig rig;
        QTemporaryDir dir;
        QFile password(dir.filePath("password"));
        QVERIFY(password.open(QIODevice::WriteOnly));
        password.write("l-secret\n");
        password.close();
        int discovery = 0;
        QCOMPARE(rig.record(broker, "set,reset-counter",
                            [&] {
                                QVERIFY(waitUntilOnline(sub));
                                // Home Assistant publishes this when it starts, and the recorder
                                // answers by offering its controls again; the list must let that
                                // message through to the recorder.
                                QVERIFY(sub.publish("homeassistant/status", "online"));
                                QVERIFY(sub.publish(Prefix + "/cmd/set", R"({"id":"acl1","set":{"P1":3}})"));
                                QVERIFY(waitForAnswers(sub, 1));
                                QVERIFY(sub.waitFor(
                                    [&](const auto &m) {
                                        // The condition is tried again with the whole list of
                                        // messages as more come in, so the count starts from zero
                                        // each time.
                                        discovery = 0;
                                        // Empty messages are withdrawals and are left out of the
                                        // count.
                                        for (const auto &x : m)
                                            discovery += x.topic.startsWith("homeassistant/") && !x.payload.isEmpty();
                                        return discovery >= 28;
                                    },
                                    20'000));
                            },
                            {"--mqtt-user", "line1", "--mqtt-password-file", password.fileName(), "--mqtt-discovery"}),
                 exitstatus::Done);
        QVERIFY(answers(sub).value(0)["ok"].toBool());
        QVERIFY2(!rig.errText.contains("refused"), qPrintable(rig.errText));
        QVERIFY2(!rig.errText.contains("refuses"), qPrintable(rig.errText));
    }

    // Home Assistant's view follows the counter: steps it accepts at DP 4,
    // the speed's unit published again when SPD changes, controls
    // unavailable while the counter is away, entity ids of its characters,
    // and a flood of "online" answered at most once an interval.
    void discoveryFollowsTheCounter()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {Prefix + "/#", "homeassistant/#"});
        QVERIFY(sub.connect());
        Rig rig;
        SimCounter::Parameters p = rig.counter->parameters();
        // At DP 4 the step computed as for DP 2 would be 0.0001, which is below what Home
        // Assistant takes for a number. The check further down wants at least 0.001.
        p.DP = 4;
        p.SPD = 0;
        rig.counter->setParameters(p);
        // One entry per publication, in order of arrival, so first() is the unit at the start and
        // last() the current one.
        const auto speedUnits = [&] {
            QStringList units;
            for (const auto &m : sub.messages())
                if (m.topic.startsWith("homeassistant/sensor/") && m.topic.endsWith("/speed/config"))
                    units << QJsonDocument::fromJson(m.payload).object()["unit_of_measurement"].toString();
            return units;
        };
        // Counts publications, not different topics: the same control offered twice counts twice.
        // The test's own "online" messages end in /status and are left out.
        const auto discoveryCount = [&] {
            int n = 0;
            for (const auto &m : sub.messages())
                n += m.topic.startsWith("homeassistant/") && m.topic.endsWith("/config");
            return n;
        };
        int atStart = 0;
        QCOMPARE(rig.record(broker, "set",
                            [&] {
                                QVERIFY(waitUntilOnline(sub));
                                QVERIFY(sub.waitFor([&](const auto &) { return !speedUnits().isEmpty(); }, 20'000));
                                QVERIFY(sub.waitFor([&](const auto &) { return discoveryCount() >= 28; }, 20'000));
                                // Taken once at least 28 have come, as the measure for one full
                                // round of discovery.
                                atStart = discoveryCount();
                                // Answered one by one, fifty messages would bring fifty more
                                // rounds. The bound below allows three, with room for the SPD
                                // change: from 28 at the start that is 84 further publications and
                                // not 1400.
                                for (int i = 0; i < 50; ++i)
                                    QVERIFY(sub.publish("homeassistant/status", "online"));
                                QVERIFY(mosquittoPub(broker, Prefix + "/cmd/set/SPD", "1"));
                                QVERIFY(waitForAnswers(sub, 1));
                                // last() needs a non-empty list, which the wait for the first unit
                                // above has made sure of.
                                QVERIFY(
                                    sub.waitFor([&](const auto &) { return speedUnits().last() == "1/min"; }, 20'000));
                            },
                            {"--mqtt-discovery"}),
                 exitstatus::Done);
        QCOMPARE(speedUnits().first(), QStringLiteral("Hz"));
        // Fifty "online": one answer now and at most one owed, not fifty.
        QVERIFY2(discoveryCount() - atStart <= 3 * atStart, qPrintable(QString::number(discoveryCount())));
        // A component, one dot, then lower-case letters, digits and underscores. A dash or a
        // capital taken over from a serial number would fail here.
        static const QRegularExpression entityId(QStringLiteral("^[a-z_]+\\.[a-z0-9_]+$"));
        for (const auto &m : sub.messages()) {
            if (!m.topic.startsWith("homeassistant/") || m.payload.isEmpty() || !m.topic.endsWith("/config"))
                continue;
            const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
            QVERIFY2(entityId.match(o["default_entity_id"].toString()).hasMatch(),
                     qPrintable(o["default_entity_id"].toString()));
            if (m.topic.startsWith("homeassistant/number/")) {
                // Step and availability are checked for the number controls, the ones whose step
                // depends on DP.
                QVERIFY2(o["step"].toDouble() >= 0.001, m.payload.constData());
                // Unavailable while the recorder is offline or the counter away.
                QCOMPARE(o["availability_mode"].toString(), QStringLiteral("all"));
                // The order of the topics is compared as well: the recorder's status first, then
                // the counter's.
                QStringList topics;
                for (const QJsonValue &a : o["availability"].toArray())
                    topics << a.toObject()["topic"].toString();
                QCOMPARE(topics, (QStringList{Prefix + "/status", Prefix + "/counter"}));
            }
        }
    }

    // An id is remembered with what it asked: the same command again is
    // answered again, another under a used id is refused; 7 and "7" are
    // two ids and come back as they came; an empty id is no id.
    void idsNameOneCommand()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {Prefix + "/#"});
        QVERIFY(sub.connect());
        Rig rig;
        // Step by step: d1 writes 5; d1 with 9 is refused; d1 with 5 again gets its first answer
        // without a write; 7 and "7" both write P2, 6 and then 8; the two empty ids both write P1,
        // 0.1 and then 0.3.
        const QList<QByteArray> commands{
            R"({"id":"d1","set":{"P1":5}})", R"({"id":"d1","set":{"P1":9}})", R"({"id":"d1","set":{"P1":5}})",
            R"({"id":7,"set":{"P2":6}})",    R"({"id":"7","set":{"P2":8}})",  R"({"id":"","set":{"P1":0.1}})",
            R"({"id":"","set":{"P1":0.3}})",
        };
        QCOMPARE(rig.record(broker, "set",
                            [&] {
                                QVERIFY(waitUntilOnline(sub));
                                int n = 0;
                                // Each command waits for the answer to the one before, so the
                                // answer at index i belongs to the command at index i.
                                for (const QByteArray &c : commands) {
                                    QVERIFY(mosquittoPub(broker, Prefix + "/cmd/set", c));
                                    QVERIFY(waitForAnswers(sub, ++n));
                                }
                            }),
                 exitstatus::Done);
        const QList<QJsonObject> a = answers(sub);
        QCOMPARE(a.size(), commands.size());
        QVERIFY(a[0]["ok"].toBool());
        QVERIFY(!a[1]["ok"].toBool());
        QVERIFY2(a[1]["error"].toString().contains("named another command"), qPrintable(a[1]["error"].toString()));
        // The refused attempt in between has not replaced what is remembered under d1.
        QCOMPARE(a[2], a[0]);
        // The number 7 must come back as a number. Turned into text, it could not be told from the
        // id "7" of the next command.
        QVERIFY(a[3]["id"].isDouble());
        QCOMPARE(a[3]["id"].toDouble(), 7.0);
        QVERIFY(a[4]["ok"].toBool());
        QCOMPARE(a[4]["id"].toString(), QStringLiteral("7"));
        QVERIFY(a[5]["id"].isNull() && a[6]["id"].isNull());
        QVERIFY(a[5]["ok"].toBool() && a[6]["ok"].toBool());
        // The value as the counter holds it, in its shortest form.
        const QByteArray raw = sub.messages(ResultTopic)[5].payload;
        // The raw text is compared because the form of the number matters: 0.1 held as a float and
        // widened to double prints as 0.10000000149011612.
        QVERIFY2(raw.contains(R"("written":{"P1":0.1})"), raw.constData());
        QVERIFY2(rig.errText.contains("written P1=0.3"), qPrintable(rig.errText));
        // d1 once, 7, "7" and the two without an id: five writes.
        QCOMPARE(rig.commandsWritten().size(), 5);
        // The last write without an id counts. Had the two empty ids been treated as one, the
        // second command would have been refused and P1 would still be 0.1.
        QCOMPARE(rig.counter->parameters().P1, 0.3f);
        QCOMPARE(rig.counter->parameters().P2, 8.0f);
    }

    // What comes from outside reaches the journal printable and bounded, and
    // a flood of refusals is a few lines with a count.
    void journalTakesNoRawText()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {Prefix + "/#"});
        QVERIFY(sub.connect());
        Rig rig;
        constexpr int Refused = 200;
        QCOMPARE(rig.record(broker, "set",
                            [&] {
                                QVERIFY(waitUntilOnline(sub));
                                // The backslashes are doubled for C++, so the message itself is
                                // printable JSON. The control characters come into being when the
                                // recorder parses it: line break, escape, bell and a zero
                                // character, with a made-up journal line between them.
                                QVERIFY(sub.publish(Prefix + "/cmd/set",
                                                    "{\"id\":\"x\\n\\u001b[31m\",\"set\":{\"P1\":\"\\u001b]0;"
                                                    "PWNED\\u0007\\nfake: id \\\"forged\\\": "
                                                    "done, written P1=5\\u0000\"}}"));
                                QVERIFY(waitForAnswers(sub, 1));
                                for (int i = 0; i < Refused; ++i)
                                    QVERIFY(sub.publish(Prefix + "/cmd/set", "not json " + QByteArray::number(i)));
                                // Folding concerns the journal alone: each of the 200 refusals,
                                // and the one before them, is still answered to the broker.
                                QVERIFY(waitForAnswers(sub, 1 + Refused));
                            }),
                 exitstatus::Done);
        QVERIFY(!rig.errText.contains(QChar(0x1b)));
        QVERIFY(!rig.errText.contains(QChar(0x07)));
        QVERIFY(!rig.errText.contains(QChar(0)));
        // If the line break in the value were written raw, the rest would begin a new line with
        // "fake:" and miss the program's name in front.
        for (const QString &l : rig.errText.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(l.startsWith("norvik-pc: "), qPrintable(l));
        QVERIFY2(rig.errText.contains(R"(\x1b]0;PWNED\x07\nfake: id)"), qPrintable(rig.errText));
        // Every refusal accounted for, in far fewer lines.
        const int lines = int(rig.errText.count("not a JSON object"));
        // With 200 refusals, fewer than 50 full lines may appear.
        QVERIFY2(lines < Refused / 4, qPrintable(rig.errText));
        int folded = 0;
        // Matches the folding line for unreadable commands alone and captures its count; refusals
        // of other kinds would spoil the sum.
        static const QRegularExpression more(
            QStringLiteral(R"((\d+) more like that within \d+ s: refused \(not readable\))"));
        for (auto it = more.globalMatch(rig.errText); it.hasNext();)
            folded += it.next().captured(1).toInt();
        // Full lines and folded counts must add up to 200. A count still pending when the
        // recording ends therefore has to be written out by then, or the sum falls short.
        QCOMPARE(lines + folded, Refused);
    }

    // MQTT 5's request and response: the answer goes to the response topic
    // as well, with the correlation data, which names the per-parameter
    // command; a command topic is never a response topic.
    void responseTopicAnsweredWithCorrelationData()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {Prefix + "/#"});
        QVERIFY(sub.connect());
        Rig rig;
        // Declared outside the scenario because its output is read after the recording has ended.
        QProcess replies;
        QCOMPARE(rig.record(broker, "all",
                            [&] {
                                QVERIFY(waitUntilOnline(sub));
                                // Response topic and correlation data are MQTT 5 properties, so
                                // the publisher has to be switched to version 5 for them.
                                const QStringList v5{"-V",
                                                     "5",
                                                     "-D",
                                                     "publish",
                                                     "response-topic",
                                                     "plant/replies/op1",
                                                     "-D",
                                                     "publish",
                                                     "correlation-data",
                                                     "req-42"};
                                // Line-buffered, so that its debug lines come as they are said.
                                replies.start("stdbuf",
                                              {"-oL", "mosquitto_sub", "-h", "127.0.0.1", "-p",
                                               QString::number(broker.port()), "-d", "-V", "5", "-t",
                                               "plant/replies/op1", "-C", "1", "-W", "60", "-F", "%t|%D|%p"});
                                // Its debug lines say when the broker has its subscription.
                                QByteArray said;
                                // The reply is not retained, so the command may go out only when
                                // the subscription stands. The loop also ends after 30 s without
                                // new output, and the check after it reports what was said until
                                // then.
                                while (!said.contains("SUBACK") && replies.waitForReadyRead(30'000))
                                    said += replies.readAllStandardOutput();
                                QVERIFY2(said.contains("SUBACK"), said.constData());
                                // The topic form has no id of its own; the correlation data
                                // "req-42" takes its place, also in the answer on cmd/result.
                                QVERIFY(mosquittoPub(broker, Prefix + "/cmd/set/P1", "4", false, {}, {}, v5));
                                QVERIFY(waitForAnswers(sub, 1));
                                // A command topic as the response topic: answered on cmd/result only.
                                QVERIFY(mosquittoPub(
                                    broker, Prefix + "/cmd/set/P2", "3", false, {}, {},
                                    {"-V", "5", "-D", "publish", "response-topic", Prefix + "/cmd/reset-counter"}));
                                QVERIFY(waitForAnswers(sub, 2));
                                // It ends once it has the answer (and may have ended already).
                                replies.waitForFinished(60'000);
                            }),
                 exitstatus::Done);
        const QList<QJsonObject> a = answers(sub);
        QCOMPARE(a[0]["id"].toString(), QStringLiteral("req-42"));
        QVERIFY(a[0]["ok"].toBool());
        // What the loop above has read is gone from the process's buffer; this is the rest, with
        // the reply formatted as topic, correlation data and payload.
        const QByteArray out = replies.readAllStandardOutput();
        QVERIFY2(out.contains("plant/replies/op1|req-42|{"), out.constData());
        // Two sets, no reset.
        QCOMPARE(rig.commandsWritten().size(), 2);
        // An answer published on the second command's response topic would arrive at the recorder
        // as a reset command. The codes written show that none was run.
        for (const QByteArray &c : rig.commandsWritten())
            QVERIFY(std::uint8_t(c[1]) != code::ResetCounter);
    }

    // A flood of valid commands while recording: every one answered, and
    // the counter's reading thread never falls behind (no report lost from
    // the queue the kernel keeps).
    void floodOfCommandsLeavesTheRecordingWhole()
    {
        // The broker keeps every message for a slow reader, so that all
        // ten thousand reach the recorder and every answer the test.
        MosquittoBroker::Setup setup;
        setup.extraConfig = "max_queued_messages 0\n";
        MosquittoBroker broker(setup);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        // Only the results and the status are subscribed, so the subscriber does not also receive
        // its ten thousand commands back.
        MqttSubscriber sub(broker.port(), {ResultTopic, Prefix + "/status"});
        QVERIFY(sub.connect());
        Rig rig;
        constexpr int Commands = 10'000;
        QCOMPARE(
            rig.record(broker, "set",
                       [&] {
                           QVERIFY(waitUntilOnline(sub));
                           // The ids f0 to f9999 are all different, so no command counts as a
                           // redelivery. The values repeat from 0 to 99 and stay in P1's range.
                           for (int i = 0; i < Commands; ++i)
                               QVERIFY(sub.publish(
                                   Prefix + "/cmd/set",
                                   QStringLiteral(R"({"id":"f%1","set":{"P1":%2}})").arg(i).arg(i % 100).toUtf8()));
                           // Sending has finished when this wait begins, and the answers may take
                           // up to 300 s. The subscriber's status messages are not counted.
                           QVERIFY(sub.waitFor(
                               [&](const auto &m) {
                                   int n = 0;
                                   for (const auto &x : m)
                                       n += x.topic == ResultTopic;
                                   return n >= Commands;
                               },
                               300'000));
                       }),
            exitstatus::Done);
        // Exactly one answer per command: the wait would also be satisfied by more.
        QCOMPARE(answers(sub).size(), Commands);
        QCOMPARE(rig.counter->measurementReportsLost(), quint64(0));
        // How many were written is left open, because commands that arrive while sixteen are
        // waiting are answered as busy and write nothing.
        QVERIFY(!rig.commandsWritten().isEmpty());
    }
};

// No widgets are used here, so the test runs with a core application and needs no display.
QTEST_GUILESS_MAIN(tst_BrokerCommands)
#include "tst_BrokerCommands.moc"
