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
    // One more bdSeq at each connection attempt, 255 followed by 0; the
    // birth carries the will's.
    void bdSeqWrapsAndBirthCarriesTheWills()
    {
        SparkplugNode node(identity());
        for (int attempt = 0; attempt < 258; ++attempt) {
            const Message will = node.will();
            QCOMPARE(will.qos, 1);
            const auto death = sparkplug::Decode(will.payload);
            QVERIFY(death && death->metrics.size() == 1);
            QCOMPARE(std::get<qint64>(death->metrics[0].value), qint64(attempt % 256));
        }
        const QList<Message> births = node.connected();
        QCOMPARE(types(births), QStringList{"NBIRTH"});
        QCOMPARE(std::get<qint64>(sparkplug::Decode(births[0].payload)->metrics[0].value), 1);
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
        node.received(topic, R"({"online":false,"timestamp":11})", false, &handled);
        QVERIFY(!node.recordsMayGo());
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
