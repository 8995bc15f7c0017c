// The --mqtt options as the command line takes them.
#include "cli/CommandLine.h"

#include <QTemporaryDir>
#include <QTest>

using namespace norvik;
using C = CommandLineRequest::Command;

// Runs command lines through CommandLine::Parse and compares the returned request, so no broker is
// contacted here. Qt Test pairs each slot with the slot of the same name plus _data: the _data
// slot runs first and fills a table, then the test slot runs once per row. Accepted rows must give
// an empty error and a filled mqtt part, refused rows an error that names the culprit. The
// Sparkplug and password cases build their arguments inline. Only the password case touches state
// outside the request, a temporary file and an environment variable.
class tst_MqttCommandLine : public QObject
{
    Q_OBJECT
private slots:
    // Each row streams its values in the order of the addColumn calls, and the types must match
    // the columns. A new column therefore needs a value in every row.
    void accepted_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("recordPath");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<int>("buffer");
        QTest::addColumn<QString>("discovery"); // empty: off
        // --mqtt with no --record still makes a Record command, but leaves the record path and
        // topic prefix empty and the buffer at its default of 61000.
        QTest::newRow("alone: publishing only")
            << QStringList{"--mqtt", "mqtt://b", "--rate", "1 / s.", "--for", "1h"} << ""
            << "" << 61000 << "";
        // The expected path shows that a name without an extension gets one: "x" becomes "x.csv".
        // The buffer of 100 is the smallest accepted size, as the refused row with 3 shows.
        QTest::newRow("with a file") << QStringList{"--record",     "x",        "--mqtt",        "mqtts://b",
                                                    "--mqtt-topic", "plant/l1", "--mqtt-buffer", "100"}
                                     << "x.csv"
                                     << "plant/l1" << 100 << "";
        QTest::newRow("discovery, default prefix") << QStringList{"--mqtt", "mqtt://b", "--mqtt-discovery"} << ""
                                                   << "" << 61000 << "homeassistant";
        QTest::newRow("discovery prefix after a blank")
            << QStringList{"--mqtt-discovery", "ha", "--mqtt", "mqtt://b"} << ""
            << "" << 61000 << "ha";
        QTest::newRow("discovery prefix after =") << QStringList{"--mqtt", "mqtt://b", "--mqtt-discovery=ha/x"} << ""
                                                  << "" << 61000 << "ha/x";
        // The prefix is optional, so the parser must not swallow a following option as its value.
        // Here --records keeps its 5 and discovery falls back to "homeassistant".
        QTest::newRow("discovery before another option")
            << QStringList{"--mqtt", "mqtt://b", "--mqtt-discovery", "--records", "5"} << ""
            << "" << 61000 << "homeassistant";
    }
    void accepted()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, discovery);
        // The program name goes first, as in a real argument list; the options under test follow
        // it.
        const CommandLineRequest r = CommandLine::Parse(QStringList{"norvik-pc"} + args);
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.command, C::Record);
        QTEST(r.recordPath, "recordPath");
        // QVERIFY leaves the slot on failure, so the dereferences below are reached only when the
        // mqtt part exists.
        QVERIFY(r.mqtt);
        QTEST(r.mqtt->topicPrefix, "topic");
        QTEST(r.mqtt->bufferRecords, "buffer");
        // An empty column stands for discovery off; the prefix is then not compared, since no row
        // states what it would hold.
        QCOMPARE(r.mqtt->discovery, !discovery.isEmpty());
        if (!discovery.isEmpty())
            QCOMPARE(r.mqtt->discoveryPrefix, discovery);
    }

    // Every row is one mistake. "named" is a piece of text the error must contain, so that the
    // user learns which option to change, not merely that parsing failed.
    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("named");
        QTest::newRow("with --get") << QStringList{"--get", "--mqtt", "mqtt://b"} << "--mqtt";
        QTest::newRow("option without --mqtt") << QStringList{"--record", "x", "--mqtt-topic", "a"} << "mqtt-topic";
        QTest::newRow("not a broker URL") << QStringList{"--mqtt", "http://b"} << "--mqtt";
        QTest::newRow("wildcard in topic") << QStringList{"--mqtt", "mqtt://b", "--mqtt-topic", "a/#"} << "mqtt-topic";
        QTest::newRow("empty buffer") << QStringList{"--mqtt", "mqtt://b", "--mqtt-buffer", "0"} << "mqtt-buffer";
        // Below one batch a healthy broker would see records dropped.
        QTest::newRow("buffer below one batch")
            << QStringList{"--mqtt", "mqtt://b", "--mqtt-buffer", "3"} << "from 100 (one batch)";
        QTest::newRow("buffer not a number")
            << QStringList{"--mqtt", "mqtt://b", "--mqtt-buffer", "lots"} << "mqtt-buffer";
        QTest::newRow("CA without TLS") << QStringList{"--mqtt", "mqtt://b", "--mqtt-cafile", "/etc/hostname"}
                                        << "mqtts";
        // A client certificate is of use only with its private key, so the message points to the
        // option that is absent, not the one given.
        QTest::newRow("certificate without key")
            << QStringList{"--mqtt", "mqtts://b", "--mqtt-cert", "/etc/hostname"} << "mqtt-key";
        QTest::newRow("CA file missing") << QStringList{"--mqtt", "mqtts://b", "--mqtt-cafile", "/nonexistent/ca.crt"}
                                         << "/nonexistent/ca.crt";
        QTest::newRow("password file without user")
            << QStringList{"--mqtt", "mqtt://b", "--mqtt-password-file", "/etc/hostname"} << "mqtt-user";
        QTest::newRow("password file missing")
            << QStringList{"--mqtt", "mqtt://b", "--mqtt-user", "u", "--mqtt-password-file", "/nonexistent/pw"}
            << "/nonexistent/pw";
        QTest::newRow("no password option")
            << QStringList{"--mqtt", "mqtt://b", "--mqtt-password", "x"} << "mqtt-password";
        QTest::newRow("commands without --mqtt")
            << QStringList{"--record", "x", "--mqtt-commands", "set"} << "mqtt-commands";
        // One unknown name refuses the whole list, although "set" is valid, and the message quotes
        // the bad entry.
        QTest::newRow("an unknown command")
            << QStringList{"--mqtt", "mqtt://b", "--mqtt-commands", "set,shell"} << "\"shell\"";
        // A lone comma holds no command name, and such a list is refused instead of being read as
        // no commands.
        QTest::newRow("no command") << QStringList{"--mqtt", "mqtt://b", "--mqtt-commands", ","} << "mqtt-commands";
        QTest::newRow("edge node without --mqtt") << QStringList{"--record", "x", "--sparkplug", "g"} << "sparkplug";
        QTest::newRow("node id without a group")
            << QStringList{"--mqtt", "mqtt://b", "--sparkplug-node", "n"} << "--sparkplug";
        QTest::newRow("wildcard in the group")
            << QStringList{"--mqtt", "mqtt://b", "--sparkplug", "g/#"} << "sparkplug";
        QTest::newRow("slash in the node id")
            << QStringList{"--mqtt", "mqtt://b", "--sparkplug", "g", "--sparkplug-node", "a/b"} << "sparkplug-node";
        // An explicitly empty host id is an error, not the same as leaving the option out.
        QTest::newRow("empty host id") << QStringList{"--mqtt", "mqtt://b", "--sparkplug", "g", "--sparkplug-host", ""}
                                       << "sparkplug-host";
        // The two ways of naming topics exclude each other: with a Sparkplug group, a topic prefix
        // is refused.
        QTest::newRow("a topic prefix with an edge node")
            << QStringList{"--mqtt", "mqtt://b", "--sparkplug", "g", "--mqtt-topic", "p"} << "mqtt-topic";
    }
    // The accepted counterpart to the Sparkplug refusals: a blank in the group and a dot in the
    // node id pass through unchanged, while "/" and "#" are refused above. Commands can be enabled
    // together with an edge node.
    void edgeNode()
    {
        const CommandLineRequest r =
            CommandLine::Parse({"norvik-pc", "--mqtt", "mqtt://b", "--sparkplug", "plant A", "--sparkplug-node",
                                "line1.example", "--sparkplug-host", "scada", "--mqtt-commands", "set"});
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QVERIFY(r.mqtt);
        QCOMPARE(r.mqtt->sparkplugGroup, QStringLiteral("plant A"));
        QCOMPARE(r.mqtt->sparkplugNode, QStringLiteral("line1.example"));
        QCOMPARE(r.mqtt->sparkplugHost, QStringLiteral("scada"));
        QVERIFY(r.mqtt->commands.set);
    }
    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, named);
        const CommandLineRequest r = CommandLine::Parse(QStringList{"norvik-pc"} + args);
        QVERIFY(!r.error.isEmpty());
        QVERIFY2(r.error.contains(named), qPrintable(r.error));
    }

    void commandsEnabled_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("set");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<bool>("factory");
        // Remote commands are opt-in: plain --mqtt leaves all three off.
        QTest::newRow("none unless asked") << QStringList{} << false << false << false;
        QTest::newRow("one") << QStringList{"--mqtt-commands", "reset-counter"} << false << true << false;
        // The blank after the comma must be trimmed, or " factory-settings" would not match. The
        // counter reset stays off because the list does not name it.
        QTest::newRow("a list") << QStringList{"--mqtt-commands", "set, factory-settings"} << true << false << true;
        QTest::newRow("all") << QStringList{"--mqtt-commands", "all"} << true << true << true;
    }
    void commandsEnabled()
    {
        QFETCH(QStringList, args);
        const CommandLineRequest r = CommandLine::Parse(QStringList{"norvik-pc", "--mqtt", "mqtt://b"} + args);
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QVERIFY(r.mqtt);
        QTEST(r.mqtt->commands.set, "set");
        QTEST(r.mqtt->commands.resetCounter, "reset");
        QTEST(r.mqtt->commands.factorySettings, "factory");
    }

    void passwordFromFileOrEnvironment()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("pw"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Only the line end goes: "from file \r\n" yields "from file ", with the trailing blank
        // kept because it may belong to the password. The second line is ignored.
        f.write("from file \r\nsecond line\n");
        // Closing flushes the buffered text, so the parser finds it when it opens the file by
        // path.
        f.close();
        // Set before the first parse, so that file and environment compete there.
        qputenv("NORVIK_MQTT_PASSWORD", "from environment");
        const auto parse = [](const QStringList &args) {
            return CommandLine::Parse(QStringList{"norvik-pc", "--mqtt", "mqtt://b"} + args);
        };
        // The file wins, its first line without the line end.
        CommandLineRequest r = parse({"--mqtt-user", "u", "--mqtt-password-file", file});
        QVERIFY(r.mqtt && r.mqtt->hasPassword);
        QCOMPARE(r.mqtt->password, QStringLiteral("from file "));
        // With no password file the environment variable is the fallback.
        r = parse({"--mqtt-user", "u"});
        QVERIFY(r.mqtt && r.mqtt->hasPassword);
        QCOMPARE(r.mqtt->password, QStringLiteral("from environment"));
        // Without a user no password goes to the broker.
        r = parse({});
        QVERIFY(r.mqtt && !r.mqtt->hasPassword);
        // With the variable gone neither source is left; a user alone is still accepted, with
        // hasPassword false.
        qunsetenv("NORVIK_MQTT_PASSWORD");
        r = parse({"--mqtt-user", "u"});
        QVERIFY(r.mqtt && !r.mqtt->hasPassword);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_MqttCommandLine)
#include "tst_MqttCommandLine.moc"
