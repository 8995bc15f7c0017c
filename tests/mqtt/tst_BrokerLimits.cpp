// The recorder within a broker's limits: its Receive Maximum, its Maximum
// Packet Size, a size limit it does not announce, late or missing
// acknowledgements, refusals for now (a quota) and for good (a record too
// large even alone). What fits is delivered at the counter's rate, what
// waits is told with the reason MQTT 5 gives, and nothing is retried for
// ever. Debian's mosquitto where it can show it, a fake broker where only a
// fake can.
#include "support/FakeMqttBroker.h"
#include "support/HeadlessRig.h"
#include "support/MosquittoBroker.h"
#include "support/MqttRecords.h"
#include "support/MqttSubscriber.h"
#include "support/TestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace norvik;
using test::FakeMqttBroker;
using test::MosquittoBroker;
using test::MqttSubscriber;
using Rig = test::HeadlessRig;

namespace {

// The record numbers the fake broker took on <prefix>/records, first
// arrivals in order.
QList<int> recordsTaken(const FakeMqttBroker &broker)
{
    QList<int> out;
    QSet<int> seen;
    for (const auto &m : broker.messages()) {
        if (!m.topic.endsWith("/records"))
            continue;
        for (const auto &r : QJsonDocument::fromJson(m.payload).object().value(QStringLiteral("records")).toArray()) {
            const int n = r.toObject().value(QStringLiteral("n")).toInt();
            if (!seen.contains(n)) {
                seen.insert(n);
                out << n;
            }
        }
    }
    return out;
}

QList<int> fileNumbers(const QString &path)
{
    QList<int> out;
    for (const QByteArray &line : test::linesOf(test::readBytes(path)))
        out << line.split(';').first().trimmed().toInt();
    return out;
}

} // namespace

class tst_BrokerLimits : public QObject
{
    Q_OBJECT
private slots:
    // Two messages in flight, each acknowledged a second late: the batches
    // grow with the backlog, `state` (QoS 0) takes none of the window, and
    // every record is there by the end.
    void lateAcknowledgementsWithinTheBrokersWindow()
    {
        FakeMqttBroker::Setup setup;
        setup.receiveMaximum = 2;
        setup.pubackDelayMs = 1'000;
        FakeMqttBroker broker(setup);
        Rig rig;
        const QString file = rig.path("r.csv");
        QCOMPARE(rig.run({"--record", file, "--columns", "number", "--records", "600", "--mqtt", broker.url(),
                          "--mqtt-topic", "p"}),
                 exitstatus::Done);
        QVERIFY2(rig.errText.contains(QStringLiteral("at most 2 messages unacknowledged")), qPrintable(rig.errText));
        QVERIFY2(broker.mostInFlight() <= 2, qPrintable(QString::number(broker.mostInFlight())));
        QVERIFY2(!rig.errText.contains(QStringLiteral("not delivered")), qPrintable(rig.errText));
        QCOMPARE(recordsTaken(broker), test::numbers(1, 600));
        bool sawState = false;
        for (const auto &m : broker.messages())
            if (m.topic == "p/state") {
                sawState = true;
                QCOMPARE(m.qos, 0);
            }
        QVERIFY(sawState);
    }

    // One message in flight, half a second late, packets of 2 KB: the
    // broker takes about 25 records a second, the counter makes 100.
    void slowBrokerIsToldWithItsPace()
    {
        FakeMqttBroker::Setup setup;
        setup.receiveMaximum = 1;
        setup.maximumPacketSize = 2'000;
        setup.pubackDelayMs = 500;
        FakeMqttBroker broker(setup);
        Rig rig;
        const QRegularExpression told(
            QStringLiteral("acknowledges (\\d+) records/s, the counter makes (\\d+): the buffer fills in"));
        QCOMPARE(
            rig.run({"--record", rig.path("r.csv"), "--columns", "number", "--mqtt", broker.url(), "--mqtt-topic", "p"},
                    [&] {
                        if (told.match(rig.errText).hasMatch())
                            rig.stop();
                    }),
            exitstatus::Done);
        const auto m = told.match(rig.errText);
        QVERIFY2(m.hasMatch(), qPrintable(rig.errText));
        QVERIFY(m.captured(1).toInt() < m.captured(2).toInt());
    }

    // A broker that takes the messages and never acknowledges them is told
    // well before the keep-alive gives up.
    void brokerThatNeverAcknowledgesIsTold()
    {
        FakeMqttBroker::Setup setup;
        setup.pubackDelayMs = -1;
        FakeMqttBroker broker(setup);
        Rig rig;
        const QString said = QStringLiteral("has acknowledged nothing for");
        QCOMPARE(
            rig.run({"--record", rig.path("r.csv"), "--columns", "number", "--mqtt", broker.url(), "--mqtt-topic", "p"},
                    [&] {
                        if (rig.errText.contains(said))
                            rig.stop();
                    }),
            exitstatus::Done);
        QVERIFY2(rig.errText.contains(said), qPrintable(rig.errText));
        QVERIFY(!rig.errText.contains(QStringLiteral("keep-alive")));
    }

    // Refusals a later attempt may get past keep the records and try again;
    // the reason is told as MQTT 5 names it.
    void refusalsForNowKeepTheRecords_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("said");
        QTest::newRow("quota exceeded") << 0x97 << "Quota exceeded";
        QTest::newRow("implementation specific") << 0x83 << "Implementation specific error";
        QTest::newRow("not authorized, for a while") << 0x87 << "Not authorized";
    }
    void refusalsForNowKeepTheRecords()
    {
        QFETCH(int, reason);
        QFETCH(QString, said);
        FakeMqttBroker::Setup setup;
        setup.recordsReason = [reason](int n) { return n < 2 ? reason : 0; };
        FakeMqttBroker broker(setup);
        Rig rig;
        const QString file = rig.path("r.csv");
        QCOMPARE(rig.run({"--record", file, "--columns", "number", "--records", "500", "--mqtt", broker.url(),
                          "--mqtt-topic", "p"}),
                 exitstatus::Done);
        QVERIFY2(rig.errText.contains(QStringLiteral("refuses records on p/records for now: ") + said),
                 qPrintable(rig.errText));
        QVERIFY2(rig.errText.contains(QStringLiteral("500 records delivered")), qPrintable(rig.errText));
        QVERIFY(!rig.errText.contains(QStringLiteral("refused by the broker")));
        QCOMPARE(recordsTaken(broker), test::numbers(1, 500));
    }

    // A record larger than the broker's Maximum Packet Size even alone is
    // dropped, counted and told, never retried for ever.
    void recordTooLargeEvenAloneIsDroppedAndCounted()
    {
        FakeMqttBroker::Setup setup;
        setup.maximumPacketSize = 120;
        FakeMqttBroker broker(setup);
        Rig rig;
        QCOMPARE(rig.run({"--record", rig.path("r.csv"), "--columns", "number", "--records", "50", "--mqtt",
                          broker.url(), "--mqtt-topic", "p"}),
                 exitstatus::Done);
        QVERIFY2(rig.errText.contains(QStringLiteral("over the broker's Maximum Packet Size of 120")),
                 qPrintable(rig.errText));
        QVERIFY2(rig.errText.contains(QStringLiteral("0 records delivered")), qPrintable(rig.errText));
        QVERIFY2(rig.errText.contains(QStringLiteral("50 refused by the broker")), qPrintable(rig.errText));
        QVERIFY(!rig.errText.contains(QStringLiteral("not delivered")));
    }

    // Mosquitto's limits: a Maximum Packet Size it announces, a message size
    // it does not (a PUBACK "Packet too large" instead): every record
    // arrives, in batches that fit.
    void mosquittosSizeLimits_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::newRow("max_packet_size 8000") << QByteArray("max_packet_size 8000\n");
        QTest::newRow("message_size_limit 4000") << QByteArray("message_size_limit 4000\n");
    }
    void mosquittosSizeLimits()
    {
        QFETCH(QByteArray, config);
        MosquittoBroker::Setup setup;
        setup.extraConfig = config;
        MosquittoBroker broker(setup);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {"p/records"});
        QVERIFY(sub.connect());
        Rig rig;
        const QString file = rig.path("r.csv");
        QCOMPARE(rig.run({"--record", file, "--columns", "number", "--records", "400", "--mqtt", broker.url(),
                          "--mqtt-topic", "p"}),
                 exitstatus::Done);
        QVERIFY2(rig.errText.contains(QStringLiteral("400 records delivered")), qPrintable(rig.errText));
        QVERIFY(test::holdsRecord(sub, QStringLiteral("p/records"), 400));
        QCOMPARE(test::firstArrivals(test::recordsIn(sub.messages(), "p/records")), test::numbers(1, 400));
    }

    // A broker that closes each connection right after accepting it shuts
    // us out: told, and backed off as any failure, not as a takeover.
    void connectionClosedRightAfterEachAccept()
    {
        FakeMqttBroker::Setup setup;
        setup.closeAfterConnack = true;
        FakeMqttBroker broker(setup);
        Rig rig;
        const QString file = rig.path("r.csv");
        QCOMPARE(rig.run({"--record", file, "--columns", "number", "--mqtt", broker.url(), "--mqtt-topic", "p"},
                         [&] {
                             if (rig.errText.contains(QStringLiteral("retrying in 4 s")))
                                 rig.stop();
                         }),
                 exitstatus::Done);
        QVERIFY2(rig.errText.contains(QStringLiteral("closed the connection right after accepting it")),
                 qPrintable(rig.errText));
        QVERIFY2(!rig.errText.contains(QStringLiteral("another client uses the id")), qPrintable(rig.errText));
    }

    // A broker that restarts, twice, is a broker that restarts, not another
    // client with our id.
    void brokerRestartsAreNoTakeover()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        Rig rig;
        const QString file = rig.path("r.csv");
        int restarts = 0;
        qsizetype told = 0;
        QCOMPARE(rig.run({"--record", file, "--columns", "number", "--mqtt", broker.url(), "--mqtt-topic", "p"},
                         [&] {
                             const qsizetype at = rig.errText.lastIndexOf(QStringLiteral("connected "));
                             if (at <= told)
                                 return;
                             told = at;
                             if (restarts == 3) {
                                 rig.stop();
                                 return;
                             }
                             ++restarts;
                             broker.kill();
                             QVERIFY2(broker.start(), qPrintable(broker.error()));
                         }),
                 exitstatus::Done);
        QCOMPARE(restarts, 3);
        QVERIFY2(!rig.errText.contains(QStringLiteral("another client uses the id")), qPrintable(rig.errText));
        const QList<int> numbers = fileNumbers(file);
        QCOMPARE(numbers, test::numbers(1, int(numbers.size())));
    }

    // Some brokers of MQTT 3.1.1 only close the connection on an MQTT 5
    // CONNECT without a word: 3.1.1 is tried next, and records go.
    void brokerOf311ThatClosesWithoutAWord()
    {
        FakeMqttBroker::Setup setup;
        setup.only311 = true;
        FakeMqttBroker broker(setup);
        Rig rig;
        QCOMPARE(rig.run({"--record", rig.path("r.csv"), "--columns", "number", "--records", "200", "--mqtt",
                          broker.url(), "--mqtt-topic", "p"}),
                 exitstatus::Done);
        QVERIFY2(rig.errText.contains(QStringLiteral("trying MQTT 3.1.1")), qPrintable(rig.errText));
        QVERIFY2(rig.errText.contains(QStringLiteral("200 records delivered")), qPrintable(rig.errText));
        QCOMPARE(broker.levels().mid(0, 2), (QList<int>{5, 4}));
    }
};

QTEST_GUILESS_MAIN(tst_BrokerLimits)
#include "tst_BrokerLimits.moc"
