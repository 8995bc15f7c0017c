// The edge node's state machine without a broker: what it answers to each
// turn of the connection, read back with the program's own decoder (the wire
// form is checked against Python's protobuf in tst_SparkplugNode).
#include "mqtt/SparkplugNode.h"

#include <QTest>

using namespace norvik;
using Message = PublishingDialect::Message;

namespace {

SparkplugNode::Identity identity(const QString &host = {})
{
    return {QStringLiteral("g"), QStringLiteral("n"), QStringLiteral("d"), QStringLiteral("1.0"), host};
}

QString typeOf(const Message &m)
{
    return QString::fromUtf8(m.topic).section(u'/', 2, 2);
}

QStringList types(const QList<Message> &messages)
{
    QStringList out;
    for (const Message &m : messages)
        out << typeOf(m);
    return out;
}

qint64 seqOf(const Message &m)
{
    const auto p = sparkplug::Decode(m.payload);
    return p && p->seq ? qint64(*p->seq) : -1;
}

Record record(int n)
{
    Record r;
    r.Number = n;
    r.Time = QDateTime::currentDateTimeUtc();
    r.Values.Position = float(n);
    return r;
}

const QByteArray Config = R"({"version":1.01,"P1":100,"DIV":1,"FILT":false,"PMOD":{"index":0,"value":"Mode 0"}})";

} // namespace

class tst_SparkplugStates : public QObject
{
    Q_OBJECT
private slots:
    // One more bdSeq for each CONNECT that went out, 255 followed by 0; an
    // attempt that never sent one (the broker unreachable) uses none. The
    // birth carries the will's.
    void bdSeqWrapsAndBirthCarriesTheWills()
    {
        SparkplugNode node(identity());
        const auto willBdSeq = [&] {
            const Message will = node.will();
            const auto death = sparkplug::Decode(will.payload);
            return will.qos == 1 && death && death->metrics.size() == 1 ? std::get<qint64>(death->metrics[0].value)
                                                                        : -1;
        };
        for (int attempt = 0; attempt < 258; ++attempt) {
            QCOMPARE(willBdSeq(), qint64(attempt % 256));
            node.connectSent();
        }
        QCOMPARE(willBdSeq(), 2);
        QCOMPARE(willBdSeq(), 2); // not sent: the same number again
        const QList<Message> births = node.connected();
        QCOMPARE(types(births), QStringList{"NBIRTH"});
        QCOMPARE(std::get<qint64>(sparkplug::Decode(births[0].payload)->metrics[0].value), 2);
    }

    // Records that waited for the broker after the counter went: born again
    // for them, then dead again; never data of a dead device.
    void recordsAfterTheCounterWentAreBracketed()
    {
        SparkplugNode node(identity());
        node.will();
        QVERIFY(node.counterChanged(true).isEmpty()); // not born yet
        QCOMPARE(types(node.connected()), (QStringList{"NBIRTH", "DBIRTH"}));
        QCOMPARE(types(node.counterChanged(false)), QStringList{"DDEATH"});
        const QList<Message> out = node.records({record(1), record(2)});
        QCOMPARE(types(out), (QStringList{"DBIRTH", "DDATA", "DDEATH"}));
        QVERIFY(out[1].carriesRecords && !out[0].carriesRecords && !out[2].carriesRecords);
        QCOMPARE(seqOf(out[0]), 3);
        QCOMPARE(seqOf(out[2]), 5);
        // Back: born once.
        QCOMPARE(types(node.counterChanged(true)), QStringList{"DBIRTH"});
        QCOMPARE(types(node.records({record(3)})), QStringList{"DDATA"});
    }

    // A changed value is data of that metric alone; the same configuration
    // again is nothing; a new set of parameters is a new birth.
    void configurationChanges()
    {
        SparkplugNode node(identity());
        node.will();
        node.counterChanged(true);
        node.configurationChanged(Config, QStringLiteral("1.01"));
        node.connected();
        QVERIFY(node.configurationChanged(Config, QStringLiteral("1.01")).isEmpty());
        QByteArray changed = Config;
        changed.replace("\"P1\":100", "\"P1\":7.5");
        const QList<Message> out = node.configurationChanged(changed, QStringLiteral("1.01"));
        QCOMPARE(types(out), QStringList{"DDATA"});
        const auto data = sparkplug::Decode(out[0].payload);
        QCOMPARE(data->metrics.size(), 1);
        QCOMPARE(data->metrics[0].alias, std::optional<quint64>(sparkplug::alias::FirstParameter + 2)); // DIV, FILT, P1
        QCOMPARE(std::get<float>(data->metrics[0].value), 7.5f);
        QByteArray more = changed;
        more.replace("\"FILT\":false", "\"FILT\":false,\"MEM\":true");
        QCOMPARE(types(node.configurationChanged(more, QStringLiteral("1.01"))), QStringList{"DBIRTH"});
    }

    // The counter's birth gives the newest record's values, waiting in the
    // queue or not, never the last one sent.
    void deviceBirthHasTheNewestValues()
    {
        SparkplugNode node(identity());
        RecordQueue queue(100);
        node.setQueue(&queue);
        node.will();
        node.counterChanged(true);
        node.connected();
        node.records({record(1)});
        for (int n = 2; n <= 5; ++n)
            queue.push(record(n));
        node.counterChanged(false);
        const QList<Message> birth = node.counterChanged(true);
        QCOMPARE(types(birth), QStringList{"DBIRTH"});
        const auto p = sparkplug::Decode(birth[0].payload);
        QVERIFY(p);
        for (const sparkplug::Metric &m : p->metrics) {
            QVERIFY2(m.timestamp, qPrintable(m.name));
            if (m.name == u"Record")
                QCOMPARE(std::get<qint64>(m.value), 5);
            if (m.name == u"Position")
                QCOMPARE(std::get<float>(m.value), 5.0f);
        }
    }

    // Report by exception: after a birth every value once, then the record
    // number and the values that changed.
    void reportByException()
    {
        SparkplugNode::Identity id = identity();
        id.reportByException = true;
        SparkplugNode node(id);
        node.will();
        node.counterChanged(true);
        node.connected();
        Record a = record(1);
        Record b = record(2);
        b.Values.Position = a.Values.Position;
        b.Values.Speed = 3.0f;
        const auto aliases = [](const Message &m) {
            QList<quint64> out;
            const auto p = sparkplug::Decode(m.payload);
            for (const sparkplug::Metric &x : p->metrics)
                out << x.alias.value_or(0);
            return out;
        };
        const QList<Message> out = node.records({a, b});
        QCOMPARE(types(out), QStringList{"DDATA"});
        const QList<quint64> sent = aliases(out[0]);
        QCOMPARE(sent.size(), 12);
        QCOMPARE(sent.mid(10), (QList<quint64>{sparkplug::alias::Record, sparkplug::alias::Speed}));
        node.counterChanged(false);
        node.counterChanged(true);
        QCOMPARE(aliases(node.records({b}).last()).size(), 10);
    }

    // The primary host: nothing before it is online, a stale state ignored,
    // offline holds the records.
    void primaryHostState()
    {
        SparkplugNode node(identity(QStringLiteral("h")));
        node.will();
        node.counterChanged(true);
        QVERIFY(node.connected().isEmpty());
        QVERIFY(!node.recordsMayGo());
        bool handled = false;
        const QByteArray topic = "spBv1.0/STATE/h";
        QCOMPARE(types(node.received(topic, R"({"online":true,"timestamp":10})", true, &handled)),
                 (QStringList{"NBIRTH", "DBIRTH"}));
        QVERIFY(handled && node.recordsMayGo());
        QVERIFY(node.received(topic, R"({"online":false,"timestamp":5})", true, &handled).isEmpty());
        QVERIFY(node.recordsMayGo()); // older than the state taken
        // Not Sparkplug 3.0's word: no change.
        for (const QByteArray &odd : {QByteArray("OFFLINE"), QByteArray(R"({"online":"false","timestamp":20})"),
                                      QByteArray(R"({"online":false})"), QByteArray("[false]")})
            QVERIFY(node.received(topic, odd, false, &handled).isEmpty());
        QVERIFY(node.recordsMayGo() && node.takeLeaveReason().isEmpty());
        // Offline (its will has the timestamp of its birth): the node's death
        // at once, and the connection ended.
        QCOMPARE(types(node.received(topic, R"({"online":false,"timestamp":10})", false, &handled)),
                 QStringList{"NDEATH"});
        QVERIFY(!node.recordsMayGo());
        QVERIFY(!node.takeLeaveReason().isEmpty());
        QVERIFY(node.takeLeaveReason().isEmpty());
        node.will();
        node.connectSent();
        QVERIFY(node.connected().isEmpty());
        node.received(topic, R"({"online":false,"timestamp":11})", true, &handled);
        QVERIFY(!node.recordsMayGo() && node.takeLeaveReason().isEmpty());
        // Records held meanwhile are historical once it is back.
        Record held = record(1);
        held.Time = held.Time.addSecs(-1); // taken before the host came back
        node.received(topic, R"({"online":true,"timestamp":12})", false, &handled);
        const QList<Message> out = node.records({held});
        const auto data = sparkplug::Decode(out.last().payload);
        QVERIFY(data && data->metrics.first().historical);
    }
};

QTEST_MAIN(tst_SparkplugStates)
#include "tst_SparkplugStates.moc"
