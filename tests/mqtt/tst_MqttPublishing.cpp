// The headless recorder publishing to a real broker (Debian's mosquitto on
// loopback, started here), read back by a subscriber of the test's own. The
// recorder runs in this process on a simulated counter, so the test can stop,
// freeze and restart the broker in the middle of a recording.
#include "cli/CommandLine.h"
#include "cli/HeadlessProgram.h"
#include "core/NumberFormat.h"
#include "device/sim/SimBus.h"
#include "support/ChildProcesses.h"
#include "support/DemoProgram.h"
#include "support/HeadlessRig.h"
#include "support/MosquittoBroker.h"
#include "support/MqttRecords.h"
#include "support/MqttSubscriber.h"
#include "support/TestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>

using namespace norvik;
using test::demoPath;
using test::firstArrivals;
using test::holdsRecord;
using test::linesOf;
using test::MosquittoBroker;
using test::MqttSubscriber;
using test::numbers;
using test::recordsIn;

namespace {

using Rig = test::HeadlessRig;

// The time of a record whose first column is "time" (hh:mm:ss:zzz).
QTime recordTime(const QByteArray &line)
{
    const QList<QByteArray> t = line.split(';').first().split(':');
    return t.size() == 4 ? QTime(t[0].toInt(), t[1].toInt(), t[2].toInt(), t[3].toInt()) : QTime();
}

} // namespace

class tst_MqttPublishing : public QObject
{
    Q_OBJECT
private slots:
    void everyRecordOnceInOrderAsInTheFile_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::newRow("with --record") << true;
        QTest::newRow("publishing only") << false;
    }
    void everyRecordOnceInOrderAsInTheFile()
    {
        QFETCH(bool, withFile);
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {"plant/line1/#"});
        QVERIFY(sub.connect());

        Rig rig;
        SimCounter::Parameters p = rig.counter->parameters();
        p.DP = 2;
        p.DIV = 3.0f;
        rig.counter->setParameters(p);
        rig.counter->setReportRate(1000);
        const QString file = rig.path("line1.csv");
        QStringList args = {"--records", "1500", "--mqtt", broker.url(), "--mqtt-topic", "plant/line1"};
        if (withFile)
            args << "--record" << file << "--columns"
                 << "time,number,outputs,position,speed,cycles";
        QCOMPARE(rig.run(args), exitstatus::Done);
        QVERIFY2(rig.errText.contains(QStringLiteral("1500 records delivered")), qPrintable(rig.errText));

        QVERIFY(holdsRecord(sub, "plant/line1/records", 1500));
        const QList<QJsonObject> records = recordsIn(sub.messages(), "plant/line1/records");
        QCOMPARE(records.size(), 1500);
        QCOMPARE(firstArrivals(records), numbers(1, 1500));
        // Batches of at most 100.
        for (const auto &m : sub.messages("plant/line1/records"))
            QVERIFY(QJsonDocument::fromJson(m.payload).object()["records"].toArray().size() <= 100);
        if (!withFile) {
            QVERIFY(QDir(rig.dir.path()).isEmpty());
            return;
        }

        // The file and the messages, record by record: the same number, the
        // same clock reading, the same values.
        const QList<QByteArray> lines = linesOf(test::readBytes(file));
        QCOMPARE(lines.size(), 1500);
        for (int i = 0; i < lines.size(); ++i) {
            const QList<QByteArray> f = lines[i].split(';');
            const QJsonObject &r = records[i];
            const QDateTime t = QDateTime::fromString(r["time"].toString(), Qt::ISODateWithMs).toLocalTime();
            const QString csvTime = QStringLiteral("%1:%2:%3:%4")
                                        .arg(t.time().hour())
                                        .arg(t.time().minute())
                                        .arg(t.time().second())
                                        .arg(t.time().msec());
            QCOMPARE(QString::fromLatin1(f[0]), csvTime);
            QCOMPARE(f[1].toInt(), r["n"].toInt());
            QCOMPARE(f[2] == "HI", r["pk1"].toBool());
            QCOMPARE(f[3] == "HI", r["pk2"].toBool());
            QCOMPARE(QString::fromLatin1(f[4]), FormatFixed(float(r["position"].toDouble()), 2, QLatin1Char('.')));
            QCOMPARE(QString::fromLatin1(f[5]), FormatFixed(float(r["speed"].toDouble()), 2, QLatin1Char('.')));
            QCOMPARE(QString::fromLatin1(f[6]), FormatGeneral(float(r["cycles"].toDouble()), 15, QLatin1Char('.')));
            QVERIFY(r.contains("pulses") && r.contains("a") && r.contains("b") && r.contains("rst"));
        }

        // What a dashboard that starts now finds retained.
        MqttSubscriber late(broker.port(), {"plant/line1/#"});
        QVERIFY(late.connect());
        QVERIFY(late.waitFor([](const auto &m) { return m.size() >= 4; }, 60'000));
        QCOMPARE(late.messages("plant/line1/status").last().payload, QByteArray("offline")); // a clean end
        QCOMPARE(late.messages("plant/line1/counter").last().payload, QByteArray("connected"));
        const QJsonObject config = QJsonDocument::fromJson(late.messages("plant/line1/config").last().payload).object();
        QCOMPARE(config["DIV"].toDouble(), 3.0);
        QCOMPARE(config["version"].toDouble(), 1.01);
        const QJsonObject state = QJsonDocument::fromJson(late.messages("plant/line1/state").last().payload).object();
        QCOMPARE(state["n"].toInt(), 1500);
        QCOMPARE(state["dropped"].toInt(), 0);
        QVERIFY(late.messages("plant/line1/records").isEmpty()); // records are not retained
    }

    void brokerAbsentAtStartThenStarted()
    {
        MosquittoBroker broker; // not started yet
        std::unique_ptr<MqttSubscriber> sub;
        Rig rig;
        // Attempts at 0 s and 1 s fail; the one at 3 s finds the broker.
        QTimer::singleShot(1800, [&] {
            QVERIFY2(broker.start(), qPrintable(broker.error()));
            sub = std::make_unique<MqttSubscriber>(broker.port(), QStringList{"p/#"});
            QVERIFY(sub->connect());
        });
        const QString file = rig.path("r.csv");
        QCOMPARE(rig.run({"--record", file, "--columns", "number", "--for", "4500ms", "--mqtt", broker.url(),
                          "--mqtt-topic", "p"}),
                 exitstatus::Done);
        QVERIFY(sub);
        const int lines = int(linesOf(test::readBytes(file)).size());
        QVERIFY(lines > 300);
        QVERIFY(holdsRecord(*sub, "p/records", lines));
        QCOMPARE(firstArrivals(recordsIn(sub->messages(), "p/records")), numbers(1, lines));
        QVERIFY2(rig.errText.contains(QStringLiteral("cannot reach")), qPrintable(rig.errText));
    }

    void brokerKilledAndRestartedLosesNothing()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        auto before = std::make_unique<MqttSubscriber>(broker.port(), QStringList{"p/records"});
        QVERIFY(before->connect());
        std::unique_ptr<MqttSubscriber> after;
        QList<MqttSubscriber::Message> seen;
        Rig rig;
        rig.counter->setReportRate(200);
        // Frozen at 1.5 s and killed a second later: the batches sent meanwhile
        // were never acknowledged and die with the broker, so the program must
        // send them again, ahead of the newer records, once a broker is back.
        // It comes back at once; the recorder's next attempt is a second after
        // it saw the connection go.
        QTimer::singleShot(1500, [&] { broker.freeze(); });
        QTimer::singleShot(2500, [&] {
            broker.kill();
            // What reached the first subscriber before the freeze, read once its
            // client has taken in what was left in its socket.
            QVERIFY(before->waitDisconnected(60'000));
            seen = before->messages();
            before.reset();
            QVERIFY2(broker.start(), qPrintable(broker.error()));
            after = std::make_unique<MqttSubscriber>(broker.port(), QStringList{"p/records"});
            QVERIFY(after->connect());
        });
        const QString file = rig.path("r.csv");
        QCOMPARE(rig.run({"--record", file, "--columns", "number", "--for", "6s", "--mqtt", broker.url(),
                          "--mqtt-topic", "p"}),
                 exitstatus::Done);
        QVERIFY(after);
        const int lines = int(linesOf(test::readBytes(file)).size());
        QVERIFY(lines > 600);
        QVERIFY(!recordsIn(seen, "p/records").isEmpty());
        QVERIFY(holdsRecord(*after, "p/records", lines));
        const QList<QJsonObject> records = recordsIn(seen + after->messages(), "p/records");
        QCOMPARE(firstArrivals(records), numbers(1, lines));
        QVERIFY2(rig.errText.contains(QStringLiteral("lost")), qPrintable(rig.errText));
    }

    void frozenBrokerNeverDelaysARecord()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {"p/records"});
        QVERIFY(sub.connect());
        Rig rig;
        rig.counter->setReportRate(1000);
        // Frozen for 12 s, longer than twice the recorder's keep-alive of 5 s
        // (the library's least): it gives up the silent connection and tries
        // again until the broker answers.
        QTime frozenAt;
        QTime thawedAt;
        QTimer::singleShot(1000, [&] {
            broker.freeze();
            frozenAt = QTime::currentTime();
        });
        QTimer::singleShot(13'000, [&] {
            broker.thaw();
            thawedAt = QTime::currentTime();
        });
        const QString file = rig.path("r.csv");
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rig.run({"--record", file, "--columns", "time,number", "--for", "16s", "--mqtt", broker.url(),
                          "--mqtt-topic", "p"},
                         {}, 5),
                 exitstatus::Done);
        const QList<QByteArray> lines = linesOf(test::readBytes(file));
        // Every report recorded all along: no gap in the record times like
        // the seconds a recorder waiting for the broker would leave (a busy
        // machine may hold it a little).
        QVERIFY(!lines.isEmpty());
        QTime previous;
        for (const QByteArray &l : lines) {
            const QTime now = recordTime(l);
            if (previous.isValid())
                QVERIFY2(previous.msecsTo(now) < 2000,
                         qPrintable(QStringLiteral("%1 ms before %2").arg(previous.msecsTo(now)).arg(l)));
            previous = now;
        }
        // Recorded from before the freeze to after the thaw (however many
        // reports a loaded machine let the counter make).
        QVERIFY(frozenAt.isValid() && thawedAt.isValid());
        QVERIFY2(recordTime(lines.first()) <= frozenAt && recordTime(lines.last()) >= thawedAt,
                 qPrintable(QStringLiteral("records from %1 to %2, broker frozen from %3 to %4")
                                .arg(recordTime(lines.first()).toString(u"HH:mm:ss.zzz"),
                                     recordTime(lines.last()).toString(u"HH:mm:ss.zzz"),
                                     frozenAt.toString(u"HH:mm:ss.zzz"), thawedAt.toString(u"HH:mm:ss.zzz"))));
        QVERIFY2(rig.errText.contains(QStringLiteral("lost")), qPrintable(rig.errText));
        QVERIFY(holdsRecord(sub, "p/records", int(lines.size())));
        QCOMPARE(firstArrivals(recordsIn(sub.messages(), "p/records")), numbers(1, int(lines.size())));
    }

    void fullBufferDropsTheOldestAndCountsThem()
    {
        MosquittoBroker broker;
        std::unique_ptr<MqttSubscriber> sub;
        Rig rig;
        // 100 records a second while the broker is away for 3 s: the buffer
        // of 100 keeps the newest.
        QTimer::singleShot(1800, [&] {
            QVERIFY2(broker.start(), qPrintable(broker.error()));
            sub = std::make_unique<MqttSubscriber>(broker.port(), QStringList{"p/records", "p/state"});
            QVERIFY(sub->connect());
        });
        const QString file = rig.path("r.csv");
        QCOMPARE(rig.run({"--record", file, "--columns", "number", "--for", "4500ms", "--mqtt", broker.url(),
                          "--mqtt-topic", "p", "--mqtt-buffer", "100"}),
                 exitstatus::Done);
        QVERIFY(sub);
        const int lines = int(linesOf(test::readBytes(file)).size());
        QVERIFY(holdsRecord(*sub, "p/records", lines));
        const QList<int> got = firstArrivals(recordsIn(sub->messages(), "p/records"));
        QVERIFY(!got.isEmpty());
        // The first records went, the newest arrived, in order.
        QVERIFY2(got.first() > 100, qPrintable(QString::number(got.first())));
        QCOMPARE(got.last(), lines);
        QVERIFY(std::is_sorted(got.begin(), got.end()));
        // Every record not delivered is counted as dropped, on standard error
        // and in the retained state.
        const auto m = QRegularExpression(QStringLiteral("(\\d+) dropped")).match(rig.errText);
        QVERIFY2(m.hasMatch(), qPrintable(rig.errText));
        const int dropped = m.captured(1).toInt();
        QCOMPARE(got.size() + dropped, lines);
        const QJsonObject state = QJsonDocument::fromJson(sub->messages("p/state").last().payload).object();
        QCOMPARE(state["dropped"].toInt(), dropped);
    }

    void refusedBrokerEndsWithStatus4_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("rightCa");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("right password") << false << "s3cret!" << true << int(exitstatus::Done) << "delivered";
        QTest::newRow("wrong password") << false << "guess" << true << int(exitstatus::BrokerRefused) << "refused";
        QTest::newRow("right CA") << true << "" << true << int(exitstatus::Done) << "delivered";
        QTest::newRow("wrong CA") << true << "" << false << int(exitstatus::BrokerRefused) << "certificate";
    }
    void refusedBrokerEndsWithStatus4()
    {
        QFETCH(bool, tls);
        QFETCH(QString, password);
        QFETCH(bool, rightCa);
        QFETCH(int, status);
        QFETCH(QString, message);
        MosquittoBroker::Setup setup;
        setup.tls = tls;
        if (!tls) {
            setup.user = QStringLiteral("line1");
            setup.password = QStringLiteral("s3cret!");
        }
        MosquittoBroker broker(setup);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        Rig rig;
        // A refusal before the first connection ends the run at once. The
        // runs that are refused last long enough of their own that the
        // refusal is never raced by their end: on a loaded machine a
        // connection held beyond the publisher's 10 s bound is tried again,
        // so the refusal may come late (75 s seen beside two CI runs).
        constexpr int RunsForSeconds = 300;
        QStringList args = {"--record", rig.path("r.csv")};
        if (status == exitstatus::Done)
            args << "--records"
                 << "20";
        else
            args << "--for" << QStringLiteral("%1s").arg(RunsForSeconds);
        if (tls) {
            args << "--mqtt" << broker.tlsUrl() << "--mqtt-cafile"
                 << (rightCa ? broker.caFile() : broker.otherCaFile());
        } else {
            const QString passwordFile = rig.path("password");
            QFile f(passwordFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(password.toUtf8() + "\n");
            f.close();
            args << "--mqtt" << broker.url() << "--mqtt-user"
                 << "line1"
                 << "--mqtt-password-file" << passwordFile;
        }
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rig.run(args), status);
        QVERIFY2(rig.errText.contains(message, Qt::CaseInsensitive), qPrintable(rig.errText));
        QVERIFY(!rig.errText.contains(QStringLiteral("s3cret")) && !rig.errText.contains(QStringLiteral("guess")));
        // Told and ended, not retried for good: only a run that goes on
        // after the refusal reaches its own end.
        QVERIFY2(clock.elapsed() < RunsForSeconds * 1000 * 4 / 5,
                 qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
    }

    void counterComesAndGoes()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {"p/counter", "p/records"});
        QVERIFY(sub.connect());
        Rig rig;
        QTimer::singleShot(800, [&] { rig.bus.unplug(rig.counterPath); });
        QTimer::singleShot(1600, [&] { rig.counterPath = rig.bus.plug(SimBus::counterSetup(rig.counter)); });
        QCOMPARE(rig.run({"--mqtt", broker.url(), "--mqtt-topic", "p", "--for", "3s"}), exitstatus::Done);
        // What the broker took may reach the subscriber later on a busy
        // machine.
        QVERIFY(sub.waitFor(
            [](const auto &m) {
                int counter = 0;
                for (const auto &x : m)
                    counter += x.topic == u"p/counter";
                return counter >= 3;
            },
            60'000));
        QList<QByteArray> said;
        for (const auto &m : sub.messages("p/counter"))
            said << m.payload;
        QCOMPARE(said, (QList<QByteArray>{"connected", "disconnected", "connected"}));
        // The numbers go on across the gap, as in the file.
        const QList<int> got = firstArrivals(recordsIn(sub.messages(), "p/records"));
        QVERIFY(got.size() > 100);
        QCOMPARE(got, numbers(1, int(got.size())));
    }

    void lastWillWhenTheProgramIsKilled()
    {
        NORVIK_SKIP_CHILD_PROCESSES_UNDER_TSAN(); // the demo is started with QProcess
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {"p/status"});
        QVERIFY(sub.connect());
        QProcess demo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        demo.setProcessEnvironment(env);
        demo.start(demoPath(), {"--mqtt", broker.url(), "--mqtt-topic", "p", "--for", "60s"});
        QVERIFY(demo.waitForStarted());
        QVERIFY(sub.waitFor([](const auto &m) { return !m.isEmpty() && m.last().payload == "online"; }, 20'000));
        ::kill(pid_t(demo.processId()), SIGKILL);
        QVERIFY(demo.waitForFinished(10'000));
        QVERIFY(sub.waitFor([](const auto &m) { return m.last().payload == "offline"; }, 10'000));
    }

    void discoveryAtConnectAndWhenHomeAssistantStarts()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), {"ha/#"});
        QVERIFY(sub.connect());
        Rig rig;
        QTimer ha;
        bool announced = false;
        QObject::connect(&ha, &QTimer::timeout, [&] {
            if (!announced && sub.messages().size() >= 9) {
                announced = true;
                sub.publish("ha/status", "online");
            }
        });
        ha.start(20);
        QCOMPARE(rig.run({"--mqtt", broker.url(), "--mqtt-topic", "plant/l2", "--mqtt-discovery=ha", "--for", "2s"}),
                 exitstatus::Done);
        QVERIFY(announced);
        const auto configs = [](const QList<MqttSubscriber::Message> &all) {
            QList<MqttSubscriber::Message> out;
            for (const auto &m : all)
                if (m.topic.endsWith(QStringLiteral("/config")))
                    out << m;
            return out;
        };
        QVERIFY(sub.waitFor([&](const auto &m) { return configs(m).size() >= 18; }, 60'000));
        QStringList topics;
        for (const auto &m : configs(sub.messages()).mid(0, 9)) {
            QJsonParseError error;
            const QJsonObject o = QJsonDocument::fromJson(m.payload, &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            QCOMPARE(o["state_topic"].toString(), QStringLiteral("plant/l2/state"));
            QCOMPARE(o["device"].toObject()["sw_version"].toString(), QStringLiteral("1.01"));
            topics << m.topic;
        }
        QVERIFY(topics.contains(QStringLiteral("ha/sensor/") + topics.first().split('/').at(2) + "/speed/config"));
        QVERIFY(topics.contains(QStringLiteral("ha/binary_sensor/") + topics.first().split('/').at(2) + "/rst/config"));
    }
};

QTEST_GUILESS_MAIN(tst_MqttPublishing)
#include "tst_MqttPublishing.moc"
