// Commands from a real broker (Debian's mosquitto on loopback) reach the
// emulated counter through the program's own hidraw code as the exact reports
// --set writes for the same values; a refused value writes nothing.
#include "cli/CommandLine.h"
#include "cli/HeadlessProgram.h"
#include "device/Messages.h"
#include "device/hidraw/HidrawBus.h"
#include "support/EmulatedCounter.h"
#include "support/MosquittoBroker.h"
#include "support/MqttSubscriber.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

using namespace norvik;
using norvik::test::EmulatedCounter;
using norvik::test::MosquittoBroker;
using norvik::test::MqttSubscriber;

namespace {

// The write commands the node took (codes 0x81..0x92), as written.
QList<QByteArray> commandsWritten(const EmulatedCounter &counter)
{
    QList<QByteArray> found;
    for (const QByteArray &r : counter.writtenReports()) {
        // Byte 0 of a written report is the report ID, so the command code is byte 1. A report too
        // short to hold one counts as code 0 and is passed over.
        const auto code = std::uint8_t(r.size() > 1 ? r[1] : 0);
        // ReadConfiguration (0x1E), sent on every attach, falls below the range. ConfigurationDone
        // (0xA1) lies above it and has to be left out by name.
        if (code >= 0x81 && code != code::ConfigurationDone)
            found << r;
    }
    return found;
}

} // namespace

class tst_BrokerCommandsOnHidraw : public QObject
{
    Q_OBJECT
private slots:
    // A skip in initTestCase skips every row of the class, so none runs without the emulation.
    void initTestCase()
    {
        if (!EmulatedCounter::available())
            QSKIP("needs LD_PRELOAD=libumockdev-preload.so.0 (ctest sets it)");
    }

    void commandsWriteWhatSetWrites_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QStringList>("assignments"); // empty: refused, nothing written
        // The bare cmd/set topic takes a JSON object with several values, while cmd/set/NAME takes
        // one plain value: ON for FILT has to come out as FILT=1.
        QTest::newRow("json") << "cmd/set" << QByteArray(R"({"id":"h1","set":{"P1":5,"PMOD":"Mode 2","LED":3}})")
                              << QStringList{"P1=5", "PMOD=Mode 2", "LED=3"};
        QTest::newRow("one switch") << "cmd/set/FILT" << QByteArray("ON") << QStringList{"FILT=1"};
        QTest::newRow("refused value") << "cmd/set/P1" << QByteArray("5,5") << QStringList{};
    }
    // Runs the program twice: first with --set on a reference counter to learn the expected
    // reports, then under the broker on a second counter, and compares the two lists. The refused
    // row skips the first run, so its expected list stays empty.
    void commandsWriteWhatSetWrites()
    {
        QFETCH(QString, topic);
        QFETCH(QByteArray, payload);
        QFETCH(QStringList, assignments);

        QList<QByteArray> expected;
        if (!assignments.isEmpty()) {
            // Lives only in this block, so the reference is unplugged before the second counter
            // appears and the two runs never share a bus.
            EmulatedCounter reference;
            reference.counter().setStreaming(false);
            HidrawBus bus(HidrawBus::Watch::Rescan);
            QString outText, errText;
            QTextStream out(&outText), err(&errText);
            HeadlessProgram program(bus, out, err);
            QStringList args{"norvik-pc"};
            for (const QString &a : assignments)
                args << "--set" << a;
            QCOMPARE(program.run(CommandLine::Parse(args)), int(exitstatus::Done));
            expected = commandsWritten(reference);
            // An empty reference would let a broker run that writes nothing pass.
            QVERIFY(!expected.isEmpty());
        }

        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {"plant/line1/#"});
        QVERIFY(sub.connect());
        EmulatedCounter counter;
        HidrawBus bus(HidrawBus::Watch::Rescan);
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        HeadlessProgram program(bus, out, err);
        QTimer started;
        // run() below blocks in its event loop, so the broker's side of the test is played from
        // this timer, which polls the error text until recording has begun.
        connect(&started, &QTimer::timeout, this, [&] {
            if (!errText.contains(QStringLiteral("recording into ")))
                return;
            // Stopped first, so that no later tick plays the exchange a second time.
            started.stop();
            // A failing QVERIFY only returns from this lambda. The guard still stops the program
            // then, or run() would never come back.
            const auto end = qScopeGuard([&] { program.stop(); });
            QVERIFY(sub.waitFor(
                [](const auto &m) {
                    for (const auto &x : m)
                        if (x.topic == "plant/line1/status" && x.payload == "online")
                            return true;
                    return false;
                },
                20'000));
            QProcess pub;
            pub.start("mosquitto_pub",
                      {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-q", "1", "-t", "plant/line1/" + topic,
                       "-m", QString::fromUtf8(payload)});
            // With QoS 1, exit code 0 means the broker has acknowledged the message.
            QVERIFY(pub.waitForFinished(30'000) && pub.exitCode() == 0);
            // Refused commands are answered too, so the check for no writes is made after the
            // command was handled, not before it arrived.
            QVERIFY(sub.waitFor(
                [](const auto &m) {
                    for (const auto &x : m)
                        if (x.topic == "plant/line1/cmd/result")
                            return true;
                    return false;
                },
                20'000));
        });
        started.start(10);
        const int status = program.run(CommandLine::Parse(
            {"norvik-pc", "--mqtt", broker.url(), "--mqtt-topic", "plant/line1", "--mqtt-commands", "set"}));
        QCOMPARE(status, int(exitstatus::Done));
        QCOMPARE(commandsWritten(counter), expected);
        const QJsonObject answer =
            QJsonDocument::fromJson(sub.messages("plant/line1/cmd/result").value(0).payload).object();
        QCOMPARE(answer["ok"].toBool(), !assignments.isEmpty());
    }
};

QTEST_MAIN(tst_BrokerCommandsOnHidraw)
#include "tst_BrokerCommandsOnHidraw.moc"
