// The publisher's thread beside the recorder's reading thread, against a
// real broker, for ThreadSanitizer as much as for the results. The broker is
// started in main(), before any thread of this process (the test library's
// watchdog included): a child forked from a threaded process is one TSan 14
// cannot follow, so the broker suite (tst_MqttPublishing, which starts and
// kills brokers case by case) stays outside TSan while this one runs under it.
#include "cli/CommandLine.h"
#include "cli/HeadlessProgram.h"
#include "device/sim/SimBus.h"
#include "support/MosquittoBroker.h"
#include "support/MqttRecords.h"
#include "support/MqttSubscriber.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace norvik;
using test::firstArrivals;
using test::holdsRecord;
using test::MosquittoBroker;
using test::MqttSubscriber;
using test::numbers;
using test::recordsIn;

namespace {

// The command line on a simulated counter, in this process.
struct Rig
{
    QTemporaryDir dir;
    std::shared_ptr<SimCounter> counter = std::make_shared<SimCounter>();
    SimBus bus;
    QString outText, errText;
    QTextStream out{&outText}, err{&errText};
    QString counterPath = bus.plug(SimBus::counterSetup(counter), false);
    HeadlessProgram program{bus, out, err};

    int run(const QStringList &args)
    {
        const CommandLineRequest r = CommandLine::Parse(QStringList{"norvik-pc"} + args);
        if (!r.error.isEmpty()) {
            errText = r.error;
            return -1;
        }
        return program.run(r);
    }
};

} // namespace

class tst_PublisherThread : public QObject
{
    Q_OBJECT
public:
    explicit tst_PublisherThread(MosquittoBroker &broker)
        : m_broker(broker)
    {}

private slots:
    void everyRecordOnceInOrder()
    {
        MqttSubscriber sub(m_broker.port(), {"t1/records", "t1/state"});
        QVERIFY(sub.connect());
        Rig rig;
        rig.counter->setReportRate(1000);
        const QString file = rig.dir.filePath(QStringLiteral("r.csv"));
        QCOMPARE(rig.run({"--record", file, "--columns", "number", "--records", "1500", "--mqtt", m_broker.url(),
                          "--mqtt-topic", "t1"}),
                 exitstatus::Done);
        QVERIFY2(rig.errText.contains(QStringLiteral("1500 records delivered")), qPrintable(rig.errText));
        QVERIFY(holdsRecord(sub, "t1/records", 1500));
        QCOMPARE(firstArrivals(recordsIn(sub.messages(), "t1/records")), numbers(1, 1500));
        QCOMPARE(test::linesOf(test::readBytes(file)).size(), 1500);
    }

    void counterAndBrokerPauseMeanwhile()
    {
        // The reading and writing threads end and start again while the
        // publisher's thread works through a backlog: the broker stops
        // answering for a second, well within the keep-alive.
        MqttSubscriber sub(m_broker.port(), {"t2/records", "t2/counter"});
        QVERIFY(sub.connect());
        Rig rig;
        rig.counter->setReportRate(500);
        QTimer::singleShot(500, [&] { m_broker.freeze(); });
        QTimer::singleShot(800, [&] { rig.bus.unplug(rig.counterPath); });
        QTimer::singleShot(1200, [&] { rig.counterPath = rig.bus.plug(SimBus::counterSetup(rig.counter)); });
        QTimer::singleShot(1500, [&] { m_broker.thaw(); });
        const auto thaw = qScopeGuard([&] { m_broker.thaw(); });
        QCOMPARE(rig.run({"--mqtt", m_broker.url(), "--mqtt-topic", "t2", "--for", "3s"}), exitstatus::Done);
        QVERIFY(sub.waitFor(
            [](const QList<MqttSubscriber::Message> &m) {
                return std::count_if(m.begin(), m.end(), [](const auto &x) { return x.topic == "t2/counter"; }) >= 3;
            },
            60'000));
        QList<QByteArray> said;
        for (const auto &m : sub.messages("t2/counter"))
            said << m.payload;
        QCOMPARE(said, (QList<QByteArray>{"connected", "disconnected", "connected"}));
        const QList<int> got = firstArrivals(recordsIn(sub.messages(), "t2/records"));
        QVERIFY(got.size() > 100);
        QCOMPARE(got, numbers(1, int(got.size())));
    }

private:
    MosquittoBroker &m_broker;
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Before QTest::qExec starts its watchdog thread: see the top of the file.
    MosquittoBroker broker;
    if (!broker.start()) {
        qCritical("the broker did not start: %s", qPrintable(broker.error()));
        return 1;
    }
    tst_PublisherThread test(broker);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PublisherThread.moc"
