// The headless recorder as an edge node of the plant's SCADA, against a real
// broker (Debian's mosquitto on loopback, started here). What it publishes is
// read back by a subscriber of the test's own and decoded by Python's
// Protocol Buffers library on the schema compiled apart, never by the
// program's own decoder; commands to the node are encoded the same way.
#include "cli/CommandLine.h"
#include "cli/HeadlessProgram.h"
#include "core/NumberFormat.h"
#include "device/sim/SimBus.h"
#include "support/ChildProcesses.h"
#include "support/DemoProgram.h"
#include "support/HeadlessRig.h"
#include "support/MosquittoBroker.h"
#include "support/MqttSubscriber.h"
#include "support/TestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

using namespace norvik;
using test::MosquittoBroker;
using test::MqttSubscriber;

namespace {

// Runs the headless recorder as a Sparkplug node and checks what a separate subscriber saw on the
// broker. Raw messages pass through decoded, which has a Python child turn each payload into JSON,
// and the cases then compare seq, bdSeq, aliases and values. Commands go the other way: built as
// JSON, encoded by the same child and published to the node's command topics. Each case starts a
// broker of its own, and where the first births matter the subscriber connects before the node
// starts, since their place in the message list is relied on.
const QString Group = QStringLiteral("plantA");
const QString Node = QStringLiteral("line1");
const QString Prefix = QStringLiteral("spBv1.0/plantA/");

// One message of the node, decoded.
struct Spb
{
    QString topic;
    QString type; // NBIRTH, DDATA, ...
    QJsonObject payload;

    // Gives -1 when the field is absent, so a missing seq is not mistaken for a real 0.
    qint64 seq() const { return payload.contains("seq") ? payload["seq"].toInteger() : -1; }
    QJsonArray metrics() const { return payload["metrics"].toArray(); }
    QJsonObject metric(const QString &name) const
    {
        // Searches by name, so it suits births and deaths; the metrics in data messages carry only
        // an alias. An unknown name gives an empty object, whose fields then read as their
        // defaults.
        for (const QJsonValue &m : metrics())
            if (m.toObject()["name"].toString() == name)
                return m.toObject();
        return {};
    }
};

// Python's protobuf on the schema compiled apart: decodes (d) or encodes (e)
// a line each.
QStringList codec(const QStringList &requests)
{
    // One child serves a whole list of requests, and its answers are matched to them by position,
    // one output line for each request.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(NORVIK_SPARKPLUG_CODEC), QStringLiteral(NORVIK_SPARKPLUG_PYTHON)});
    if (!p.waitForStarted(-1))
        return {};
    for (const QString &r : requests)
        p.write(r.toUtf8() + '\n');
    // Ends the child's input. A child that reads to the end of its input would otherwise never
    // finish, and the wait below has no time limit.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const QByteArray err = p.readAllStandardError();
    if (!err.isEmpty())
        qWarning("%s", err.constData());
    // The newline after the last answer would otherwise add an empty entry and upset the count
    // that decoded checks.
    QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    return out;
}

QList<Spb> decoded(const QList<MqttSubscriber::Message> &messages)
{
    QStringList requests;
    QList<Spb> out;
    for (const auto &m : messages) {
        // Leaves out topics outside the group, such as the STATE messages of a primary host, whose
        // payload is plain JSON and not Protocol Buffers.
        if (!m.topic.startsWith(Prefix))
            continue;
        // Base64 keeps a binary payload on one line, whatever bytes it holds.
        requests << QStringLiteral("d ") + QString::fromLatin1(m.payload.toBase64());
        // The type is the third part of the topic: spBv1.0/plantA/DDATA/line1/x gives DDATA. The
        // payload is filled in below.
        out << Spb{m.topic, m.topic.section(u'/', 2, 2), {}};
    }
    const QStringList lines = codec(requests);
    // With an answer missing, the pairing by index would give payloads to the wrong topics, so
    // nothing is returned at all.
    if (lines.size() != out.size())
        return {};
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i].payload = QJsonDocument::fromJson(lines[i].toUtf8()).object();
    return out;
}

QList<Spb> ofType(const QList<Spb> &messages, const QString &type)
{
    QList<Spb> out;
    for (const Spb &m : messages)
        if (m.type == type)
            out << m;
    return out;
}

QByteArray encoded(const QJsonObject &payload)
{
    // Compact JSON has no line breaks, which the codec's one line for each request depends on.
    const QStringList lines =
        codec({QStringLiteral("e ") + QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))});
    // An empty result means that the codec gave no answer; callers that publish it can check for
    // that first.
    return lines.isEmpty() ? QByteArray() : QByteArray::fromBase64(lines[0].toLatin1());
}

QByteArray rebirthCommand()
{
    return encoded(QJsonObject{
        {"timestamp", 1},
        {"metrics",
         QJsonArray{QJsonObject{{"name", "Node Control/Rebirth"}, {"datatype", 11}, {"boolean_value", true}}}}});
}

qint64 bdSeqOf(const Spb &m)
{
    // The default of -1 keeps a missing bdSeq apart from 0, the value of a first connection.
    return m.metric("bdSeq")["long_value"].toInteger(-1);
}

bool holdsType(MqttSubscriber &sub, const QString &type, int count = 1)
{
    // Counts everything the subscriber has received so far, not just what comes after the call:
    // asking for 2 after an earlier wait for 1 waits for the second in total. It looks at topics
    // only and needs no decoding.
    return sub.waitFor(
        [&](const auto &messages) {
            int n = 0;
            for (const auto &m : messages)
                n += m.topic.startsWith(Prefix + type + u'/');
            return n >= count;
        },
        60'000);
}

// Every message of the node but its death carries the next seq, 0 to 255.
bool seqRunsOn(const QList<Spb> &messages, QString *why)
{
    // Stays -1 until the first NBIRTH, so a list that opens with data carrying a real seq fails.
    // Callers that joined in the middle of a stream must cut the list at a birth first.
    qint64 expected = -1;
    for (const Spb &m : messages) {
        // A death carries no seq and does not use one up.
        if (m.type == u"NDEATH")
            continue;
        // Each birth of the node starts the count again, after a rebirth as well as after a new
        // connection.
        if (m.type == u"NBIRTH")
            expected = 0;
        if (m.seq() != expected) {
            *why = QStringLiteral("%1 with seq %2, %3 expected").arg(m.topic).arg(m.seq()).arg(expected);
            return false;
        }
        // After 254 comes 255, and (255 + 1) % 256 brings it back to 0.
        expected = (expected + 1) % 256;
    }
    return true;
}

// Waits until `done` holds for the node's messages, decoded; each new
// message is a new look.
bool waitDecoded(MqttSubscriber &sub, const std::function<bool(const QList<Spb> &)> &done)
{
    // No list has this size, so the first look happens at once, even at messages that came before
    // the call.
    qsizetype seen = -1;
    for (;;) {
        // The limit of 60 seconds applies to the wait for the next message, not to the whole
        // search.
        if (!sub.waitFor([&](const auto &m) { return m.size() != seen; }, 60'000))
            return false;
        // The size is taken from this copy and not from the wait, so messages that slip in between
        // are both decoded and counted as seen.
        const QList<MqttSubscriber::Message> all = sub.messages();
        seen = all.size();
        if (done(decoded(all)))
            return true;
    }
}

QByteArray command(const QString &name, int datatype, const QString &field, const QJsonValue &value)
{
    // A payload with a single metric. The caller names the value field itself, and it must fit the
    // datatype: in these cases 9 goes with float_value, 3 with int_value and 11 with
    // boolean_value.
    return encoded(
        QJsonObject{{"timestamp", 1},
                    {"metrics", QJsonArray{QJsonObject{{"name", name}, {"datatype", datatype}, {field, value}}}}});
}

using Rig = test::HeadlessRig;

} // namespace

class tst_SparkplugNode : public QObject
{
    Q_OBJECT
private slots:
    // The node is born, then its counter, then the data; a clean end is the
    // node's death with the birth's bdSeq. Every record of the file is in the
    // data by its record number, with the file's values and clock reading.
    void birthsDataAndDeathMatchTheFile()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {"spBv1.0/#"});
        QVERIFY(sub.connect());

        Rig rig;
        SimCounter::Parameters p = rig.counter->parameters();
        // Two decimals is also what the file's position and speed are compared with further down;
        // both parameters are looked up again in the counter's birth.
        p.DP = 2;
        p.DIV = 3.0f;
        rig.counter->setParameters(p);
        rig.counter->setReportRate(1000);
        const QString file = rig.path("line1.csv");
        QCOMPARE(
            rig.run({"--records", "1200", "--record", file, "--columns", "time,number,outputs,position,speed,cycles",
                     "--mqtt", broker.url(), "--sparkplug", Group, "--sparkplug-node", Node}),
            exitstatus::Done);
        QVERIFY2(rig.errText.contains(QStringLiteral("1200 records delivered")), qPrintable(rig.errText));
        // The run has returned, but its last message may still be on the way from the broker to
        // the subscriber.
        QVERIFY(holdsType(sub, "NDEATH"));

        const QList<Spb> messages = decoded(sub.messages());
        // The least a full run can show: the node's birth, the counter's birth, one data message
        // and the death.
        QVERIFY(messages.size() >= 4);
        QCOMPARE(messages.first().topic, Prefix + "NBIRTH/" + Node);
        QCOMPARE(messages[1].type, QString("DBIRTH"));
        // The fifth part of the topic is the device's name; the data topics must repeat it.
        const QString device = messages[1].topic.section(u'/', 4);
        QVERIFY(!device.isEmpty());
        QCOMPARE(messages.last().topic, Prefix + "NDEATH/" + Node);
        QCOMPARE(ofType(messages, "NBIRTH").size(), 1);
        // Everything between the two births and the final death must be data of this one device.
        for (qsizetype i = 2; i + 1 < messages.size(); ++i)
            QCOMPARE(messages[i].topic, Prefix + "DDATA/" + Node + u'/' + device);
        QString why;
        QVERIFY2(seqRunsOn(messages, &why), qPrintable(why));

        // The node's birth: bdSeq, the rebirth control, its death's bdSeq.
        const Spb &nbirth = messages.first();
        QCOMPARE(bdSeqOf(nbirth), 0);
        QCOMPARE(nbirth.metric("bdSeq")["datatype"].toInt(), 4);
        const QJsonObject rebirth = nbirth.metric("Node Control/Rebirth");
        QCOMPARE(rebirth["datatype"].toInt(), 11);
        // The default is true, so a control without a value fails here instead of passing as
        // false.
        QCOMPARE(rebirth["boolean_value"].toBool(true), false);
        QVERIFY(!nbirth.metric("Node Info/Program Version")["string_value"].toString().isEmpty());
        QCOMPARE(bdSeqOf(messages.last()), bdSeqOf(nbirth));
        QVERIFY(!messages.last().payload.contains("seq"));

        // The counter's birth: every metric by name, alias and type.
        const Spb &dbirth = messages[1];
        // Two tables from one birth: types is checked against the expected list, and names later
        // turns the aliases in the data back into metric names.
        QMap<QString, int> types;
        QMap<qint64, QString> names;
        for (const QJsonValue &v : dbirth.metrics()) {
            const QJsonObject m = v.toObject();
            QVERIFY2(m.contains("alias") && m.contains("datatype"), qPrintable(m["name"].toString()));
            // An alias used twice would make the data ambiguous, since the alias is all that a
            // data metric has to identify it.
            QVERIFY2(!names.contains(m["alias"].toInteger()), qPrintable(m["name"].toString()));
            types[m["name"].toString()] = m["datatype"].toInt();
            names[m["alias"].toInteger()] = m["name"].toString();
        }
        const QMap<QString, int> expected{
            {"Record", 3},
            {"Position", 9},
            {"Speed", 9},
            {"Cycles", 9},
            {"Pulses", 9},
            {"PK1", 11},
            {"PK2", 11},
            {"A", 11},
            {"B", 11},
            {"RST", 11},
            {"Parameters/P1", 9},
            {"Parameters/DIV", 3},
            {"Parameters/FILT", 11},
            {"Parameters/PMOD", 3},
            {"Parameter Texts/PMOD", 12},
            {"Parameters/DP", 3},
            {"Parameters/OFFS", 9},
            {"Device Control/Reset Counter", 11},
        };
        // A metric missing from the birth yields type 0, which matches no expected entry. Metrics
        // beyond the list are allowed.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(types.value(it.key()) == it.value(), qPrintable(it.key()));
        int parameters = 0;
        for (const QString &name : types.keys())
            parameters += name.startsWith("Parameters/");
        // Counts names that start with "Parameters/"; "Parameter Texts/PMOD" does not match that
        // and stays out.
        QCOMPARE(parameters, 17);
        QCOMPARE(dbirth.metric("Parameters/DIV")["int_value"].toInteger(), 3);
        QCOMPARE(dbirth.metric("Parameters/DP")["int_value"].toInteger(), 2);

        // The data, by alias: each record's ten values with its own time.
        QList<QMap<QString, QJsonObject>> records;
        for (const Spb &m : ofType(messages, "DDATA")) {
            // At most 100 records fit in one message, at ten metrics each.
            QVERIFY(m.metrics().size() <= 100 * 10);
            for (const QJsonValue &v : m.metrics()) {
                const QJsonObject metric = v.toObject();
                QVERIFY(!metric.contains("name"));
                const QString name = names.value(metric["alias"].toInteger());
                // The Record metric opens a new record and the metrics after it belong to that
                // one, so it has to come first among its ten.
                if (name == u"Record")
                    records.append(QMap<QString, QJsonObject>());
                // Fails if a value arrives before any Record, as there would be no entry to put it
                // in.
                QVERIFY(!records.isEmpty());
                records.last()[name] = metric;
            }
        }
        const QList<QByteArray> lines = test::linesOf(test::readBytes(file));
        QCOMPARE(lines.size(), 1200);
        QCOMPARE(records.size(), 1200);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QList<QByteArray> f = lines[i].split(';');
            const QMap<QString, QJsonObject> &r = records[i];
            // The entries are kept by name, so exactly ten different metrics must have come; one
            // sent twice would leave the map short.
            QCOMPARE(r.size(), 10);
            const qint64 ms = r["Record"]["timestamp"].toInteger();
            for (const QJsonObject &metric : r)
                QCOMPARE(metric["timestamp"].toInteger(), ms);
            // The metric's time is in milliseconds since the epoch in UTC, while the file holds
            // local clock time. Its parts are not padded: 9:05:03.007 is written as 9:5:3:7.
            const QTime t = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime().time();
            QCOMPARE(QString::fromLatin1(f[0]),
                     QStringLiteral("%1:%2:%3:%4").arg(t.hour()).arg(t.minute()).arg(t.second()).arg(t.msec()));
            // The outputs column fills two fields, PK1 and PK2, so position, speed and cycles are
            // at 4, 5 and 6.
            QCOMPARE(f[1].toLongLong(), r["Record"]["int_value"].toInteger());
            QCOMPARE(f[2] == "HI", r["PK1"]["boolean_value"].toBool());
            QCOMPARE(f[3] == "HI", r["PK2"]["boolean_value"].toBool());
            // JSON gives a double; narrowing it to float restores the value that was sent before
            // it is formatted for the comparison with the file's text.
            QCOMPARE(QString::fromLatin1(f[4]), FormatFixed(float(r["Position"]["float_value"].toDouble()), 2, u'.'));
            QCOMPARE(QString::fromLatin1(f[5]), FormatFixed(float(r["Speed"]["float_value"].toDouble()), 2, u'.'));
            QCOMPARE(QString::fromLatin1(f[6]), FormatGeneral(float(r["Cycles"]["float_value"].toDouble()), 15, u'.'));
        }
    }

    // seq runs 0..255 and wraps to 0: a buffer of two records sends each
    // record in a message of its own.
    void seqWrapsPast255()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {"spBv1.0/#"});
        QVERIFY(sub.connect());
        Rig rig;
        rig.counter->setReportRate(200);
        rig.mqttBufferRecords = 2;
        QCOMPARE(rig.run({"--records", "1000", "--mqtt", broker.url(), "--sparkplug", Group, "--sparkplug-node", Node}),
                 exitstatus::Done);
        QVERIFY(holdsType(sub, "NDEATH"));
        const QList<Spb> messages = decoded(sub.messages());
        // Asks for more than one full turn of seq, not for one message per record; it also makes
        // sure that indexes 255 and 256 exist.
        QVERIFY(messages.size() > 258);
        QString why;
        QVERIFY2(seqRunsOn(messages, &why), qPrintable(why));
        // The NBIRTH at index 0 has seq 0, so index and seq agree up to 255 and part at the next
        // message.
        QCOMPARE(messages[255].seq(), 255);
        QCOMPARE(messages[256].seq(), 0);
    }

    // A broker that goes away and comes back: a new connection, a new bdSeq,
    // the births again. A rebirth command is answered with both births, seq
    // from 0 and the same bdSeq.
    void newBdSeqAfterBrokerRestartAndRebirth()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        Rig rig;
        rig.counter->setReportRate(100);
        // The lambda works while the recording runs. A failed QVERIFY inside it leaves only the
        // lambda, so the result is still compared afterwards.
        const auto result =
            rig.recordDuring({"--mqtt", broker.url(), "--sparkplug", Group, "--sparkplug-node", Node}, [&] {
                {
                    // Lives in a block of its own, so that this subscriber is gone before the
                    // broker is killed.
                    MqttSubscriber sub(broker.port(), {"spBv1.0/#"});
                    QVERIFY(sub.connect());
                    // A rebirth on request, after some data.
                    QVERIFY(holdsType(sub, "DDATA"));
                    QVERIFY(sub.publish(Prefix + "NCMD/" + Node, rebirthCommand()));
                    QVERIFY(holdsType(sub, "NBIRTH"));
                    QVERIFY(holdsType(sub, "DDATA", 2));
                    const QList<Spb> messages = decoded(sub.messages());
                    const QList<Spb> births = ofType(messages, "NBIRTH");
                    QVERIFY(!births.isEmpty());
                    // The command came over the same connection, so the birth that answers it
                    // keeps bdSeq 0.
                    QCOMPARE(bdSeqOf(births.last()), 0);
                    // Walks back to the latest NBIRTH. What came before it was joined in the
                    // middle of the stream and may start at any seq, so the order is checked only
                    // from here on.
                    qsizetype at = messages.size() - 1;
                    while (at >= 0 && messages[at].type != u"NBIRTH")
                        --at;
                    QVERIFY(at >= 0 && at + 1 < messages.size());
                    QCOMPARE(messages[at].seq(), 0);
                    QCOMPARE(messages[at + 1].type, QString("DBIRTH"));
                    QCOMPARE(messages[at + 1].seq(), 1);
                    QString why;
                    QVERIFY2(seqRunsOn(messages.mid(at), &why), qPrintable(why));
                }
                broker.kill();
                // Waits until the program itself has reported the loss; a restart before that
                // might go unnoticed and prove nothing about a new connection.
                QVERIFY(QTest::qWaitFor([&] { return rig.errText.contains(QStringLiteral("retrying")); }, 60'000));
                QVERIFY2(broker.start(), qPrintable(broker.error()));
                // A new subscriber starts with an empty list, so no birth from before the restart
                // can get into the check below.
                MqttSubscriber sub(broker.port(), {"spBv1.0/#"});
                QVERIFY(sub.connect());
                // Connected again (data flows): ask for the births, in case the
                // first ones went out before this subscriber was there.
                QVERIFY(holdsType(sub, "DDATA"));
                QVERIFY(sub.publish(Prefix + "NCMD/" + Node, rebirthCommand()));
                QVERIFY(holdsType(sub, "NBIRTH"));
                const QList<Spb> births = ofType(decoded(sub.messages()), "NBIRTH");
                QVERIFY(!births.isEmpty());
                // The birth after the reconnection and the one asked for must both carry 1: a new
                // connection raises bdSeq, a rebirth does not.
                for (const Spb &b : births)
                    QCOMPARE(bdSeqOf(b), 1);
            });
        QCOMPARE(result, exitstatus::Done);
    }

    // The counter unplugged is the device's death, plugged in again a new
    // birth; the data go on with the record numbers of the file. A parameter
    // that changed meanwhile goes out as data of its own.
    void deviceDeathAndBirthOnUnplugAndReplug()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {"spBv1.0/#"});
        QVERIFY(sub.connect());
        Rig rig;
        rig.counter->setReportRate(100);
        const auto result =
            rig.recordDuring({"--mqtt", broker.url(), "--sparkplug", Group, "--sparkplug-node", Node}, [&] {
                QVERIFY(holdsType(sub, "DDATA"));
                rig.bus.unplug(rig.counterPath);
                QVERIFY(holdsType(sub, "DDEATH"));
                // Changed while the counter is unplugged, so the node can learn of the new value
                // only after the second birth is under way.
                SimCounter::Parameters p = rig.counter->parameters();
                p.P1 = 77.5f;
                rig.counter->setParameters(p);
                rig.counterPath = rig.bus.plug(SimBus::counterSetup(rig.counter));
                // The count includes the first birth, so 2 means the one after plugging in again.
                QVERIFY(holdsType(sub, "DBIRTH", 2));
                // Data after the second birth: the records go on.
                QVERIFY(sub.waitFor(
                    [&](const auto &m) {
                        // Looks at the topics in order of arrival and takes a data message only
                        // once two births have passed. The size limit skips short ones, such as a
                        // single changed parameter, without decoding each message.
                        int births = 0;
                        for (const auto &x : m) {
                            births += x.topic.startsWith(Prefix + "DBIRTH/");
                            if (births == 2 && x.topic.startsWith(Prefix + "DDATA/") && x.payload.size() > 200)
                                return true;
                        }
                        return false;
                    },
                    60'000));
            });
        QCOMPARE(result, exitstatus::Done);
        QVERIFY(holdsType(sub, "NDEATH"));

        const QList<Spb> messages = decoded(sub.messages());
        QString why;
        QVERIFY2(seqRunsOn(messages, &why), qPrintable(why));
        // Repeated types are folded into one, so any number of data messages in a row appears as a
        // single DDATA.
        QStringList order;
        for (const Spb &m : messages)
            if (order.isEmpty() || order.last() != m.type)
                order << m.type;
        QCOMPARE(order.mid(0, 6), (QStringList{"NBIRTH", "DBIRTH", "DDATA", "DDEATH", "DBIRTH", "DDATA"}));
        QCOMPARE(order.last(), QString("NDEATH"));

        // P1's alias from the birth; its new value in data after the second.
        const QList<Spb> births = ofType(messages, "DBIRTH");
        const qint64 p1 = births.first().metric("Parameters/P1")["alias"].toInteger();
        const qint64 record = births.first().metric("Record")["alias"].toInteger();
        // The alias stays the same across both births, which lets one number find P1 in all the
        // data.
        QCOMPARE(births.last().metric("Parameters/P1")["alias"].toInteger(), p1);
        // The new value may be in the second birth already or come in later data; either will do.
        // 77.5 has an exact float form, so comparing with == is sound.
        bool changed = births.last().metric("Parameters/P1")["float_value"].toDouble() == 77.5;
        QList<qint64> numbers;
        for (const Spb &m : ofType(messages, "DDATA")) {
            for (const QJsonValue &v : m.metrics()) {
                const QJsonObject metric = v.toObject();
                if (metric["alias"].toInteger() == p1)
                    changed = changed || metric["float_value"].toDouble() == 77.5;
                if (metric["alias"].toInteger() == record)
                    numbers << metric["int_value"].toInteger();
            }
        }
        QVERIFY(changed);
        QVERIFY(numbers.size() > 2);
        // The numbers run 1, 2, 3 and on across the gap: unplugging neither restarts the count nor
        // skips a number.
        for (qsizetype i = 0; i < numbers.size(); ++i)
            QCOMPARE(numbers[i], i + 1);
    }

    // A write from the SCADA puts on the wire the bytes --set (or
    // --reset-counter) sends, and the values read back go out as data.
    void deviceCommandWritesAsSetDoes_data()
    {
        QTest::addColumn<QString>("metric");
        QTest::addColumn<int>("datatype");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QStringList>("reference");
        QTest::newRow("float") << "Parameters/P1" << 9 << "float_value" << QJsonValue(5.5)
                               << QStringList{"--set", "P1=5.5"};
        QTest::newRow("integer") << "Parameters/DIV" << 3 << "int_value" << QJsonValue(4)
                                 << QStringList{"--set", "DIV=4"};
        QTest::newRow("switch") << "Parameters/FILT" << 11 << "boolean_value" << QJsonValue(true)
                                << QStringList{"--set", "FILT=1"};
        // The command gives the entry's index, the reference its text; both must lead to the same
        // bytes.
        QTest::newRow("list entry by index")
            << "Parameters/PMOD" << 3 << "int_value" << QJsonValue(2) << QStringList{"--set", "PMOD=Mode 2"};
        QTest::newRow("reset counter") << "Device Control/Reset Counter" << 11 << "boolean_value" << QJsonValue(true)
                                       << QStringList{"--reset-counter"};
    }
    void deviceCommandWritesAsSetDoes()
    {
        QFETCH(QString, metric);
        QFETCH(int, datatype);
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QFETCH(QStringList, reference);

        // A first run with the plain command line option supplies the expected bytes, so the case
        // does not have to spell them out.
        Rig set;
        QCOMPARE(set.run(reference), exitstatus::Done);
        const QList<QByteArray> expected = set.commandsWritten();
        QVERIFY(!expected.isEmpty());

        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {"spBv1.0/#"});
        QVERIFY(sub.connect());
        Rig rig;
        const QByteArray payload = command(metric, datatype, field, value);
        QVERIFY(!payload.isEmpty());
        const auto result = rig.recordDuring(
            {"--mqtt", broker.url(), "--sparkplug", Group, "--sparkplug-node", Node, "--mqtt-commands", "all"}, [&] {
                QVERIFY(holdsType(sub, "DBIRTH"));
                // The subscriber was there before the node, so message 0 is the node's birth and
                // message 1 the counter's, whose topic holds the device name.
                const QString device = sub.messages().at(1).topic.section(u'/', 4);
                QVERIFY(sub.publish(Prefix + "DCMD/" + Node + u'/' + device, payload));
                QVERIFY(QTest::qWaitFor([&] { return rig.errText.contains(QStringLiteral(": done")); }, 60'000));
                // The reset has no parameter to read back. The return leaves the lambda only; the
                // written bytes are still compared below.
                if (!metric.startsWith("Parameters/"))
                    return;
                // The value read back, in data after the birth.
                QVERIFY(waitDecoded(sub, [&](const QList<Spb> &messages) {
                    const QList<Spb> births = ofType(messages, "DBIRTH");
                    if (births.isEmpty())
                        return false;
                    // Data has no names, so the parameter is found through the alias given to it
                    // in the first birth.
                    const qint64 alias = births.first().metric(metric)["alias"].toInteger();
                    for (const Spb &m : ofType(messages, "DDATA"))
                        for (const QJsonValue &v : m.metrics())
                            if (v.toObject()["alias"].toInteger() == alias && v.toObject()[field] == value)
                                return true;
                    return false;
                }));
            });
        QCOMPARE(result, exitstatus::Done);
        // Compares the whole list, so a command too many fails as surely as a wrong one.
        QCOMPARE(rig.commandsWritten(), expected);
    }

    // Without --mqtt-commands a write changes nothing and is told on
    // standard error; so is a write to a metric that is no parameter.
    void deviceCommandRefused_data()
    {
        QTest::addColumn<QStringList>("more");
        QTest::addColumn<QString>("metric");
        QTest::addColumn<QString>("told");
        QTest::newRow("not enabled") << QStringList{} << "Parameters/P1"
                                     << "not enabled (--mqtt-commands)";
        // Enabling set covers parameters only; the reset needs more than that.
        QTest::newRow("set only, reset asked")
            << QStringList{"--mqtt-commands", "set"} << "Device Control/Reset Counter"
            << "not enabled";
        // Position is in the counter's birth but is a measured value, so it is refused even with
        // all commands enabled.
        QTest::newRow("no such metric") << QStringList{"--mqtt-commands", "all"} << "Position"
                                        << "refused";
    }
    void deviceCommandRefused()
    {
        QFETCH(QStringList, more);
        QFETCH(QString, metric);
        QFETCH(QString, told);
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {"spBv1.0/#"});
        QVERIFY(sub.connect());
        Rig rig;
        // The reset control takes a boolean; the other metrics in the table are sent 5.5 as a
        // float.
        const bool flag = metric.startsWith("Device");
        const QByteArray payload =
            flag ? command(metric, 11, "boolean_value", true) : command(metric, 9, "float_value", 5.5);
        const auto result = rig.recordDuring(
            QStringList{"--mqtt", broker.url(), "--sparkplug", Group, "--sparkplug-node", Node} + more, [&] {
                QVERIFY(holdsType(sub, "DBIRTH"));
                const QString device = sub.messages().at(1).topic.section(u'/', 4);
                QVERIFY(sub.publish(Prefix + "DCMD/" + Node + u'/' + device, payload));
                QVERIFY(QTest::qWaitFor([&] { return rig.errText.contains(told); }, 60'000));
            });
        QCOMPARE(result, exitstatus::Done);
        QVERIFY(rig.commandsWritten().isEmpty());
        // Still the value from before the command; an accepted write would have left 5.5.
        QCOMPARE(rig.counter->parameters().P1, 100.0f);
    }

    // With a primary host nothing is born while the host is offline; the
    // records wait, and go out flagged historical once it is online, before
    // the new ones, none lost.
    void primaryHostOfflineHoldsTheRecords()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {"spBv1.0/#"});
        QVERIFY(sub.connect());
        const QString state = QStringLiteral("spBv1.0/STATE/scada1");
        // Set before the recorder starts, so that the node finds its host offline from the
        // beginning. The topic is outside Prefix, so this message does not count as one of the
        // node's.
        QVERIFY(sub.publish(state, R"({"online":false,"timestamp":1})", true));
        Rig rig;
        rig.counter->setReportRate(100);
        const auto result = rig.recordDuring(
            {"--mqtt", broker.url(), "--sparkplug", Group, "--sparkplug-node", Node, "--sparkplug-host", "scada1"},
            [&] {
                // Without a connection the silence checked below would prove nothing about the
                // host.
                QVERIFY(QTest::qWaitFor([&] { return rig.errText.contains(QStringLiteral("connected to")); }, 60'000));
                // Records taken while the host is away.
                const quint64 from = rig.counter->measurementReportsSent();
                QVERIFY(QTest::qWaitFor([&] { return rig.counter->measurementReportsSent() >= from + 150; }, 60'000));
                for (const auto &m : sub.messages())
                    QVERIFY2(!m.topic.startsWith(Prefix), qPrintable(m.topic));
                // The timestamp goes from 1 to 2, which marks this state as the newer one.
                QVERIFY(sub.publish(state, R"({"online":true,"timestamp":2})", true));
                QVERIFY(holdsType(sub, "DDATA", 3));
            });
        QCOMPARE(result, exitstatus::Done);
        QVERIFY(holdsType(sub, "NDEATH"));

        const QList<Spb> messages = decoded(sub.messages());
        QCOMPARE(messages.first().type, QString("NBIRTH"));
        QCOMPARE(messages[1].type, QString("DBIRTH"));
        QString why;
        QVERIFY2(seqRunsOn(messages, &why), qPrintable(why));
        const qint64 record = messages[1].metric("Record")["alias"].toInteger();
        QList<qint64> numbers;
        qsizetype historical = 0;
        for (const Spb &m : ofType(messages, "DDATA")) {
            for (const QJsonValue &v : m.metrics()) {
                const QJsonObject metric = v.toObject();
                if (metric["alias"].toInteger() != record)
                    continue;
                // Added before the check, so numbers.size() - 1 is this record's own index. It
                // equals the count of historical ones only while no new record has come before:
                // after 150 held and one new, another held one would compare 150 with 151 and
                // fail.
                numbers << metric["int_value"].toInteger();
                // The held ones first, then the new ones.
                if (metric["is_historical"].toBool())
                    QCOMPARE(historical++, numbers.size() - 1);
            }
        }
        QVERIFY(historical >= 150);
        // At least one record must be unflagged, or the order of held before new would not have
        // been tested.
        QVERIFY(numbers.size() > historical);
        for (qsizetype i = 0; i < numbers.size(); ++i)
            QCOMPARE(numbers[i], i + 1);
    }

    // The program killed: the broker publishes its last will, the node's
    // death with the bdSeq of its birth.
    void lastWillOnSigkill()
    {
        NORVIK_SKIP_CHILD_PROCESSES_UNDER_TSAN();
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {"spBv1.0/#"});
        QVERIFY(sub.connect());
        QTemporaryDir dir;
        // The program runs as a process of its own here, since a kill would otherwise end the test
        // as well.
        QProcess demo;
        demo.setProcessEnvironment(test::withoutDisplay());
        demo.start(test::demoPath(),
                   {"--mqtt", broker.url(), "--sparkplug", Group, "--sparkplug-node", Node, "--record",
                    dir.filePath("l1.csv"), "--for", "600s"});
        QVERIFY(demo.waitForStarted(-1));
        // Ends the child if a check below returns early; it would otherwise go on recording for
        // its 600 seconds.
        const auto end = qScopeGuard([&] {
            demo.kill();
            demo.waitForFinished(-1);
        });
        QVERIFY(holdsType(sub, "DDATA"));
        demo.kill(); // SIGKILL
        QVERIFY(demo.waitForFinished(-1));
        QVERIFY(holdsType(sub, "NDEATH"));
        const QList<Spb> messages = decoded(sub.messages());
        const QList<Spb> births = ofType(messages, "NBIRTH");
        // A single birth means a single connection, so there is no doubt which bdSeq the death has
        // to repeat.
        QCOMPARE(births.size(), 1);
        QCOMPARE(messages.last().type, QString("NDEATH"));
        QCOMPARE(bdSeqOf(messages.last()), bdSeqOf(births.first()));
    }
};

QTEST_MAIN(tst_SparkplugNode)
#include "tst_SparkplugNode.moc"
