// The headless recorder against a broker that refuses, denies, hangs or
// lets another client take its place (Debian's mosquitto on loopback,
// started here). Whatever the broker does, the record file stays complete,
// the recorder says what happened, and nothing the broker refused counts as
// delivered.
#include "cli/CommandLine.h"
#include "cli/HeadlessProgram.h"
#include "device/sim/SimBus.h"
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
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace norvik;
using test::firstArrivals;
using test::MosquittoBroker;
using test::MqttSubscriber;
using test::recordsIn;

namespace {

// The numbers of the file's records ("number" the only column).
QList<int> fileNumbers(const QString &path)
{
    // A field that is no number becomes 0 through toInt(), so a stray line shows up as a wrong
    // value. The cases compare the list with test::numbers(1, size), which catches gaps, repeats
    // and disorder, but not records missing at the end.
    QList<int> out;
    for (const QByteArray &line : test::linesOf(test::readBytes(path)))
        out << line.split(';').first().trimmed().toInt();
    return out;
}

// True when the file opened and took all the bytes. An existing file is truncated in place and
// keeps its permissions, so a password file set to owner-only stays that way when a case rewrites
// it. The file is closed as f leaves scope, before the caller goes on.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The recorder on a simulated counter, in this process; a case steps
// through its story as the recorder tells it on standard error (run()'s
// `whileRunning`).
using Rig = test::HeadlessRig;

// A loopback listener that never accepts and never says a word. Its backlog
// empty, the kernel completes the TCP handshake for it (a hung broker, a
// tarpit); its backlog full, the kernel drops every further SYN (a firewall
// that drops, a host that is off).
struct BlackHole
{
    int listener = -1;
    // Client sockets that occupy the backlog. They have to stay open as long as the hole is in
    // use: closing them could make room for the recorder's own connection.
    QList<int> fillers;
    // Stays 0 when the listener could not be set up; the cases check for that before they use it.
    int port = 0;

    // With answersSyn the handshake completes and silence follows; without it the connection
    // attempt itself stays pending.
    explicit BlackHole(bool answersSyn)
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so sin_port is 0 and the kernel picks a free port. getsockname() below writes
        // the chosen port back into the same struct, which the fillers then connect to.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The order counts: bind, listen, then ask for the port. The first failure ends the chain
        // and leaves port at 0.
        if (::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener, 0) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        // A second listen() on a listening socket changes its backlog on Linux, here from 0 to 16,
        // so the kernel has room to complete handshakes that are never accepted.
        if (answersSyn) {
            ::listen(listener, 16);
            return;
        }
        // On Linux a backlog of 0 still lets one connection in. The first filler takes that place
        // and the others keep trying, so the queue is full before the recorder's first SYN.
        for (int i = 0; i < 3; ++i) {
            // Non-blocking, because a connect() to the full queue would otherwise hold up the
            // constructor. The results are ignored: a pending attempt is as good as a completed
            // one here.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
            fillers << fd;
        }
    }
    ~BlackHole()
    {
        for (int fd : fillers)
            ::close(fd);
        ::close(listener);
    }
};

// A broker of MQTT 3.1.1 only, as far as the first packet goes: it answers
// a CONNECT of MQTT 5 with 3.1.1's "unacceptable protocol version" and
// closes, and accepts one of 3.1.1. The protocol levels it was offered are
// kept.
struct OldBroker
{
    int listener = -1;
    int port = 0;
    // One entry for each CONNECT read, in order of arrival; -1 stands for a packet too short to
    // hold a level.
    QList<int> levels;
    std::unique_ptr<QSocketNotifier> accepting;
    // One notifier per accepted connection. It also carries the descriptor, which the destructor
    // gets back through socket(); a connection already shut down keeps its entry until then.
    std::vector<std::unique_ptr<QSocketNotifier>> clients;

    // There is no thread behind this broker: the notifiers fire from the event loop of the thread
    // that made it, so it answers while that loop runs. The handlers capture `this`, so the object
    // has to stay where it was built; its unique_ptr members already rule out copying.
    OldBroker()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener, 8) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        accepting = std::make_unique<QSocketNotifier>(listener, QSocketNotifier::Read);
        QObject::connect(accepting.get(), &QSocketNotifier::activated, [this] {
            // An accepted socket does not inherit the listener's non-blocking flag on Linux, so
            // the flag is given again. One connection is taken per activation; if more are
            // waiting, the notifier fires again.
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
            if (fd < 0)
                return;
            auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            // The raw pointer n is taken before the unique_ptr moves into `clients`. It stays
            // valid, since the notifier lives on the heap and does not move when the vector grows.
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [this, fd, n = notifier.get()] {
                unsigned char buf[512];
                const auto got = ::read(fd, buf, sizeof buf);
                // 0x10 is the first byte of a CONNECT. End of stream, a read error or another kind
                // of packet ends the watch on this socket; at end of stream it would stay readable
                // and fire again and again. got is tested first, so an unfilled buffer is not
                // looked at.
                if (got <= 0 || buf[0] != 0x10) {
                    n->setEnabled(false);
                    return;
                }
                // Fixed header, remaining length, then "\0\4MQTT" and the level.
                int i = 1;
                // The remaining length takes one to four bytes, each but the last with its top bit
                // set. The loop leaves i on the last of them.
                while (i < got && (buf[i] & 0x80))
                    ++i;
                // Seven bytes past the last length byte: two for the name's length, four for
                // "MQTT", then the level. With a one-byte length i is 1, the name's length is in
                // bytes 2 and 3, the name in 4 to 7, and the level in byte 8.
                const int level = i + 7 < got ? buf[i + 7] : -1;
                levels << level;
                // Both are CONNACK packets: type 0x20, two bytes to follow, no session present,
                // then the return code, 1 for the unacceptable version and 0 for accepted.
                const unsigned char refused[] = {0x20, 0x02, 0x00, 0x01};
                const unsigned char accepted[] = {0x20, 0x02, 0x00, 0x00};
                [[maybe_unused]] const auto w = ::write(fd, level == 5 ? refused : accepted, 4);
                if (level == 5) {
                    // Disabled before the shutdown, which would make the socket readable at once.
                    // The descriptor is shut down and not closed here, because the destructor
                    // still closes it through `clients`.
                    n->setEnabled(false);
                    ::shutdown(fd, SHUT_RDWR);
                }
            });
            clients.push_back(std::move(notifier));
        });
    }
    ~OldBroker()
    {
        // Each notifier is disabled before its descriptor is closed, so that none goes on watching
        // a number the system may hand out again. The notifiers themselves go later, with the
        // vector.
        for (const auto &c : clients) {
            const int fd = int(c->socket());
            c->setEnabled(false);
            ::close(fd);
        }
        // Gone before the listener closes, for the same reason; null if the constructor gave up
        // early, which reset() accepts.
        accepting.reset();
        ::close(listener);
    }
};

} // namespace

class tst_BrokerFaults : public QObject
{
    Q_OBJECT
private slots:
    // The callback walks through four steps: connected, broker restarted with a new password,
    // password file updated, records flowing again. Each step waits for words of the recorder and
    // not for a time, so the case does not depend on the machine's speed.
    void passwordRotatedMidRunRecordingGoesOn()
    {
        MosquittoBroker::Setup setup;
        setup.user = QStringLiteral("line1");
        setup.password = QStringLiteral("old-s3cret");
        MosquittoBroker broker(setup);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        Rig rig;
        const QString passwordFile = rig.path("password");
        QVERIFY(writeFile(passwordFile, "old-s3cret\n"));
        // Owner-only, since a password file that others can read draws a warning of its own (see
        // passwordFileReadableByOthersIsWarnedAbout).
        QFile::setPermissions(passwordFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        std::unique_ptr<MqttSubscriber> sub;
        // The count of records in the file when the broker went away. As the numbers run from 1
        // without gaps, it is also the number of the last one.
        int lastBeforeRotation = 0;
        enum
        {
            Publishing,
            Rotated,
            FileUpdated,
            Done
        } step = Publishing;
        const QString file = rig.path("r.csv");
        const int status = rig.run({"--record", file, "--columns", "number", "--mqtt", broker.url(), "--mqtt-topic",
                                    "p", "--mqtt-user", "line1", "--mqtt-password-file", passwordFile},
                                   [&] {
                                       switch (step) {
                                       case Publishing:
                                           if (!rig.errText.contains(QStringLiteral("connected to")))
                                               return;
                                           // The broker's password changes, and the broker restarts.
                                           lastBeforeRotation = fileNumbers(file).size();
                                           // Down first, then the password, then up again, so the
                                           // broker starts with the new one. The recorder was
                                           // given the URL before run(), so the broker has to come
                                           // back at the same address.
                                           broker.kill();
                                           QVERIFY(broker.setPassword(QStringLiteral("new-s3cret")));
                                           QVERIFY2(broker.start(), qPrintable(broker.error()));
                                           // Made anew after the restart, with the new password,
                                           // and while the recorder still holds the old one. It is
                                           // therefore subscribed before the first record can get
                                           // through.
                                           sub = std::make_unique<MqttSubscriber>(
                                               broker.port(), QStringList{"p/records"}, QStringLiteral("line1"),
                                               QStringLiteral("new-s3cret"));
                                           QVERIFY(sub->connect());
                                           step = Rotated;
                                           return;
                                       case Rotated:
                                           // The new password is held back until a refusal has
                                           // been told; put in earlier, it could spare the
                                           // recorder the refusal this case is about.
                                           if (!rig.errText.contains(QStringLiteral("refused")))
                                               return;
                                           // The operator puts the new password into the file.
                                           QVERIFY(writeFile(passwordFile, "new-s3cret\n"));
                                           step = FileUpdated;
                                           return;
                                       case FileUpdated:
                                           // Being connected is not enough: a record must also
                                           // have reached the subscriber before the run is
                                           // stopped, or the checks on `got` below could find
                                           // nothing.
                                           if (!rig.errText.contains(QStringLiteral("connected again")) || !sub
                                               || firstArrivals(recordsIn(sub->messages(), "p/records")).isEmpty())
                                               return;
                                           step = Done;
                                           rig.stop();
                                           return;
                                       case Done:
                                           return;
                                       }
                                   });
        QCOMPARE(status, exitstatus::Done);
        // A run that ended in an earlier step fails here. Past this line `sub` is known to be set,
        // which the checks below rely on.
        QCOMPARE(step, Done);
        // The file went on through the refusal, every record in it.
        const QList<int> numbers = fileNumbers(file);
        // Strictly more than before the restart, so records were written while the broker was away
        // or refusing.
        QVERIFY(numbers.size() > lastBeforeRotation);
        QCOMPARE(numbers, test::numbers(1, int(numbers.size())));
        // The refusal named what was refused, and the password never showed.
        QVERIFY2(rig.errText.contains(QStringLiteral("refused user line1")), qPrintable(rig.errText));
        QVERIFY2(rig.errText.contains(QStringLiteral("has changed")), qPrintable(rig.errText));
        // The part both passwords share, so one check covers the old and the new.
        QVERIFY(!rig.errText.contains(QStringLiteral("s3cret")));
        // Publishing again: records the broker never had before its restart.
        const QList<int> got = firstArrivals(recordsIn(sub->messages(), "p/records"));
        QVERIFY(!got.isEmpty());
        // Something made after the restart has arrived, not just a backlog from before it.
        QVERIFY(got.last() > lastBeforeRotation);
    }

    void refusalBeforeTheFirstConnectionEndsWithStatus4_data()
    {
        // The config also selects the case: with a line in it the broker asks for no password,
        // with none it gets a user and a password that the recorder then gets wrong.
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("said");
        QTest::newRow("max_qos 0: the QoS 1 will refused") << QByteArray("max_qos 0\n") << "max_qos 0";
        QTest::newRow("wrong password") << QByteArray() << "refused user line1";
    }
    // The broker is up and refuses the very first attempt, so run() returns by itself and needs no
    // callback to stop it. Compare refusalAfterALateStartKeepsRecording, where the first attempt
    // finds no broker and the same refusal is retried.
    void refusalBeforeTheFirstConnectionEndsWithStatus4()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, said);
        MosquittoBroker::Setup setup;
        setup.extraConfig = config;
        if (config.isEmpty()) {
            setup.user = QStringLiteral("line1");
            setup.password = QStringLiteral("right");
        }
        MosquittoBroker broker(setup);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        Rig rig;
        QStringList args = {"--record", rig.path("r.csv"), "--columns",    "number",
                            "--mqtt",   broker.url(),      "--mqtt-topic", "p"};
        if (!setup.user.isEmpty()) {
            QVERIFY(writeFile(rig.path("password"), "wrong\n"));
            QFile::setPermissions(rig.path("password"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            args << "--mqtt-user" << setup.user << "--mqtt-password-file" << rig.path("password");
        }
        QCOMPARE(rig.run(args), exitstatus::BrokerRefused);
        QVERIFY2(rig.errText.contains(said), qPrintable(rig.errText));
        // The word must not occur in any form, so a count such as "0 records delivered" would fail
        // here too.
        QVERIFY2(!rig.errText.contains(QStringLiteral("delivered")), qPrintable(rig.errText));
        // What was recorded until then is whole.
        const QList<int> numbers = fileNumbers(rig.path("r.csv"));
        QCOMPARE(numbers, test::numbers(1, int(numbers.size())));
    }

    void certificateRefusalsToldApart_data()
    {
        // Each row breaks one thing and keeps the other right: first the name with the proper CA,
        // then the CA with a proper name. The message can then be traced to a single cause.
        QTest::addColumn<QByteArray>("names");
        QTest::addColumn<bool>("rightCa");
        QTest::addColumn<QString>("said");
        QTest::newRow("made out to another name")
            << QByteArray("DNS:broker.invalid") << true << "not made out to 127.0.0.1";
        QTest::newRow("signed by an unknown CA")
            << QByteArray("DNS:localhost,IP:127.0.0.1") << false << "signed by an unknown CA";
    }
    void certificateRefusalsToldApart()
    {
        QFETCH(QByteArray, names);
        QFETCH(bool, rightCa);
        QFETCH(QString, said);
        MosquittoBroker::Setup setup;
        setup.tls = true;
        setup.certificateNames = names;
        MosquittoBroker broker(setup);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        Rig rig;
        // A certificate that fails on the first attempt counts as a refusal, like a wrong
        // password: the run ends by itself with BrokerRefused.
        QCOMPARE(rig.run({"--record", rig.path("r.csv"), "--columns", "number", "--mqtt", broker.tlsUrl(),
                          "--mqtt-cafile", rightCa ? broker.caFile() : broker.otherCaFile()}),
                 exitstatus::BrokerRefused);
        QVERIFY2(rig.errText.contains(said), qPrintable(rig.errText));
    }

    void brokerOfMqtt311OnlyIsSpokenTo()
    {
        OldBroker old;
        QVERIFY(old.port > 0);
        Rig rig;
        const QString file = rig.path("r.csv");
        QCOMPARE(rig.run({"--record", file, "--columns", "number", "--mqtt",
                          QStringLiteral("mqtt://127.0.0.1:%1").arg(old.port), "--mqtt-topic", "p"},
                         [&] {
                             // Told once the 3.1.1 CONNECT has been accepted. OldBroker answers
                             // nothing after that, so there is no delivery to wait for.
                             if (rig.errText.contains(QStringLiteral("connected to")))
                                 rig.stop();
                         }),
                 exitstatus::Done);
        QVERIFY2(rig.errText.contains(QStringLiteral("does not speak MQTT 5")), qPrintable(rig.errText));
        // Exactly one try with MQTT 5 (level 5) and one with 3.1.1 (level 4): no second offer of 5
        // and no further reconnect.
        QCOMPARE(old.levels, (QList<int>{5, 4}));
    }

    void recordsTheAccessListDeniesAreNeverDelivered()
    {
        // Reading is allowed on all of p/, so when the subscriber sees no records the cause is the
        // denied write and not a denied read.
        MosquittoBroker::Setup setup;
        // Everything under p/ but the records.
        setup.acl = "topic write p/status\ntopic write p/state\ntopic write p/counter\ntopic write p/config\n"
                    "topic read p/#\n";
        MosquittoBroker broker(setup);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        // Subscribed before the recorder starts, so nothing published during the run is missed.
        MqttSubscriber sub(broker.port(), {"p/#"});
        QVERIFY(sub.connect());
        Rig rig;
        const QString file = rig.path("r.csv");
        QCOMPARE(rig.run({"--record", file, "--columns", "number", "--records", "300", "--mqtt", broker.url(),
                          "--mqtt-topic", "p"}),
                 exitstatus::Done);
        QCOMPARE(fileNumbers(file), test::numbers(1, 300));
        // A denial may be lifted: the records wait and are tried again, and
        // the access list is named.
        QVERIFY2(rig.errText.contains(QStringLiteral("refuses records on p/records for now: Not authorized (check "
                                                     "the broker's access list")),
                 qPrintable(rig.errText));
        // The two counts add up to the 300 made. "refused by the broker" is the wording for
        // records dropped for good, as tst_BrokerLimits expects it for records that are too large,
        // and must not appear for a denial that may pass.
        QVERIFY2(rig.errText.contains(QStringLiteral("0 records delivered")), qPrintable(rig.errText));
        QVERIFY2(rig.errText.contains(QStringLiteral("300 not delivered")), qPrintable(rig.errText));
        QVERIFY(!rig.errText.contains(QStringLiteral("refused by the broker")));
        // The state the list allows went through; not one record did.
        QVERIFY(sub.waitFor(
            [](const auto &m) {
                for (const auto &x : m)
                    if (x.topic == u"p/state" && QJsonDocument::fromJson(x.payload).object()["n"].toInt() == 300)
                        return true;
                return false;
            },
            10'000));
        // Looked at after the state with n 300 has arrived, so an empty list does not merely mean
        // a subscriber that has heard nothing yet.
        QVERIFY(recordsIn(sub.messages(), "p/records").isEmpty());
    }

    void twoRecordersWithOneClientId()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        QProcess other;
        other.setProcessEnvironment(test::withoutDisplay());
        // The rival is a process of its own and publishes under q, apart from our p. --for bounds
        // its life should the case end early.
        other.start(test::demoPath(),
                    {"--mqtt", broker.url(), "--mqtt-topic", "q", "--mqtt-client-id", "line1", "--for", "120s"});
        QVERIFY(other.waitForStarted());
        QByteArray otherSaid;
        // The rival has to hold the id before ours connects, or it would be unclear who takes it
        // from whom. The loop also ends if the process dies, and the output is collected because
        // each read empties the channel.
        while (!otherSaid.contains("connected to") && other.state() == QProcess::Running) {
            other.waitForReadyRead(1000);
            otherSaid += other.readAllStandardError();
        }
        // Ours takes the id from the other, which comes back for it after its
        // backoff and takes it from ours.
        Rig rig;
        const QString file = rig.path("r.csv");
        const QString takeover = QStringLiteral("another client uses the id line1");
        const int status = rig.run({"--record", file, "--columns", "number", "--mqtt", broker.url(), "--mqtt-topic",
                                    "p", "--mqtt-client-id", "line1"},
                                   [&] {
                                       if (rig.errText.contains(takeover))
                                           rig.stop();
                                   });
        QCOMPARE(status, exitstatus::Done);
        QVERIFY2(rig.errText.contains(takeover + QStringLiteral(" on ")), qPrintable(rig.errText));
        // Longer than the first wait after an ordinary failure (1 s, see
        // refusalAfterALateStartKeepsRecording).
        QVERIFY2(rig.errText.contains(QStringLiteral("retrying in 5 s")), qPrintable(rig.errText));
        // Killed and waited for before the last read, so that what it wrote up to its end is
        // included.
        other.kill();
        other.waitForFinished();
        otherSaid += other.readAllStandardError();
        // The rival lost the id first, when ours connected, so it must have told the takeover as
        // well.
        QVERIFY2(otherSaid.contains(takeover.toUtf8()), otherSaid.constData());
        const QList<int> numbers = fileNumbers(file);
        QCOMPARE(numbers, test::numbers(1, int(numbers.size())));
    }

    void silentListenerIsCalledWhatItIs()
    {
        // The handshake succeeds and no byte ever comes back, so the recorder has to tell a silent
        // listener from one it could not reach.
        BlackHole tarpit(true);
        QVERIFY(tarpit.port > 0);
        Rig rig;
        const QString file = rig.path("r.csv");
        const QString said = QStringLiteral("took the connection but gave no MQTT answer");
        const int status = rig.run({"--record", file, "--columns", "number", "--mqtt",
                                    QStringLiteral("mqtt://127.0.0.1:%1").arg(tarpit.port), "--mqtt-topic", "p"},
                                   [&] {
                                       if (rig.errText.contains(said))
                                           rig.stop();
                                   });
        QCOMPARE(status, exitstatus::Done);
        QVERIFY2(rig.errText.contains(said), qPrintable(rig.errText));
        QVERIFY(!rig.errText.contains(QStringLiteral("Unknown error")));
        const QList<int> numbers = fileNumbers(file);
        // Checked on its own, as a comparison against the file's own length says little when that
        // length is 0.
        QVERIFY(!numbers.isEmpty());
        QCOMPARE(numbers, test::numbers(1, int(numbers.size())));
        QVERIFY2(rig.errText.contains(QStringLiteral("0 records delivered")), qPrintable(rig.errText));
    }

    void brokerBackJustBeforeTheEndGetsEverything()
    {
        // Its URL is already passed to the recorder below, ahead of start().
        MosquittoBroker broker; // not started yet
        std::unique_ptr<MqttSubscriber> sub;
        Rig rig;
        const QString file = rig.path("r.csv");
        // Attempts at 0, 1 and 3 s fail, the next is due at 7 s; the broker
        // is started once the third failure is told, the run ends at 6 s:
        // only the last attempt at the end can find it.
        const int status = rig.run(
            {"--record", file, "--columns", "number", "--for", "6s", "--mqtt", broker.url(), "--mqtt-topic", "p"}, [&] {
                // The waits double from 1 s, so "retrying in 4 s" marks the third failure. `sub`
                // serves as the flag that the broker has been started; the words stay in errText,
                // and without the flag each later call would start it again.
                if (sub || !rig.errText.contains(QStringLiteral("retrying in 4 s")))
                    return;
                QVERIFY2(broker.start(), qPrintable(broker.error()));
                // Subscribed within the same callback, before the recorder's next attempt, so the
                // whole backlog passes by it.
                sub = std::make_unique<MqttSubscriber>(broker.port(), QStringList{"p/records"});
                QVERIFY(sub->connect());
            });
        QCOMPARE(status, exitstatus::Done);
        // Null if the third failure was never told; the checks below use it.
        QVERIFY(sub);
        const QList<int> numbers = fileNumbers(file);
        QCOMPARE(numbers, test::numbers(1, int(numbers.size())));
        QVERIFY2(!rig.errText.contains(QStringLiteral("not delivered")), qPrintable(rig.errText));
        QVERIFY(test::holdsRecord(*sub, QStringLiteral("p/records"), numbers.last()));
        // The broker got what the file holds: the same numbers in the same order, from the first
        // record made while no broker was there.
        QCOMPARE(firstArrivals(recordsIn(sub->messages(), "p/records")), numbers);
    }

    void sigtermAgainstABlackHoleEndsAtOnce()
    {
        // SYNs go unanswered, so the attempt is still pending when the signal comes.
        BlackHole hole(false);
        QVERIFY(hole.port > 0);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("r.csv"));
        // A separate process, since a SIGTERM to a recorder in this one would go to the test
        // itself.
        QProcess recorder;
        recorder.setProcessEnvironment(test::withoutDisplay());
        recorder.start(test::demoPath(),
                       {"--record", file, "--columns", "number", "--mqtt",
                        QStringLiteral("mqtt://127.0.0.1:%1").arg(hole.port), "--for", "120s"});
        QVERIFY(recorder.waitForStarted());
        // Recording, and the connection attempt is pending.
        QByteArray said;
        // Ends on the announcement or when the process dies, whichever comes first; a dead process
        // then fails the checks that follow.
        while (!said.contains("recording into") && recorder.state() == QProcess::Running) {
            recorder.waitForReadyRead(1000);
            said += recorder.readAllStandardError();
        }
        // Records have to be in the file before the signal, so that the final check has something
        // to compare.
        QVERIFY(QTest::qWaitFor([&] { return !test::readBytes(file).isEmpty(); }, 20'000));
        ::kill(pid_t(recorder.processId()), SIGTERM);
        // Before, the end waited for the pending connection up to 10 s.
        QVERIFY(recorder.waitForFinished(8'000));
        said += recorder.readAllStandardError();
        // QProcess reports a process killed by a signal as a crash, so NormalExit shows that the
        // recorder took SIGTERM as a request to finish and left by itself.
        QCOMPARE(recorder.exitStatus(), QProcess::NormalExit);
        QCOMPARE(recorder.exitCode(), exitstatus::Done);
        QVERIFY2(said.contains("not delivered"), said.constData());
        const QList<int> numbers = fileNumbers(file);
        QCOMPARE(numbers, test::numbers(1, int(numbers.size())));
    }

    void optionsThatMisleadAreTold_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("environmentPassword");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("refused");
        // Within the limit as a prefix, over it as a topic: 65530 bytes and the 8 of "/records"
        // make 65538, against 65535 allowed.
        const QString tooLong(65'530, QLatin1Char('t'));
        QTest::newRow("topic over 65535 bytes")
            << QStringList{"--mqtt-topic", tooLong} << QByteArray() << "an MQTT topic holds at most 65535" << true;
        QTest::newRow("password in the URL's query")
            << QStringList{"--mqtt", "mqtt://b:1883?password=s3cret"} << QByteArray() << "not shown" << true;
        // The one row that is accepted: the variable is set but no user is named, so the text is
        // looked for among the warnings.
        QTest::newRow("password variable without a user")
            << QStringList{} << QByteArray("s3cret") << "NORVIK_MQTT_PASSWORD is set but not used" << false;
    }
    void optionsThatMisleadAreTold()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, environmentPassword);
        QFETCH(QString, said);
        QFETCH(bool, refused);
        // Rows that bring no URL get one here, as the other options need a broker to apply to.
        if (!args.contains(QStringLiteral("--mqtt")))
            args << "--mqtt"
                 << "mqtt://127.0.0.1:1";
        // Cleared as well as set, so a variable inherited from the tester's shell cannot change a
        // row.
        if (environmentPassword.isEmpty())
            qunsetenv("NORVIK_MQTT_PASSWORD");
        else
            qputenv("NORVIK_MQTT_PASSWORD", environmentPassword);
        const CommandLineRequest r = CommandLine::Parse(QStringList{"norvik-pc", "--record", "r.csv"} + args);
        // Right after parsing and ahead of the checks, as a failing check returns and would leave
        // the password to the cases that follow.
        qunsetenv("NORVIK_MQTT_PASSWORD");
        // A refused line speaks through its error, an accepted one through its warnings. With
        // neither, the text is empty and the next check fails.
        const QString text = refused ? r.error : (r.mqtt ? r.mqtt->warnings.join('\n') : QString());
        QVERIFY2(text.contains(said), qPrintable(r.error));
        // "s3cret" comes in through the URL in one row and through the environment in another;
        // neither may be repeated to the operator.
        QVERIFY(!text.contains(QStringLiteral("s3cret")));
        QCOMPARE(!r.error.isEmpty(), refused);
    }

    // The operator's own TLS files are checked before any connection: the
    // option, the file and what is wrong with it.
    void localTlsFilesCheckedBeforeConnecting_data()
    {
        // File names are relative to the broker's directory, and %1 in the expected text stands
        // for that directory. An empty cert leaves out --mqtt-cert and --mqtt-key together.
        QTest::addColumn<QString>("ca");
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("said"); // empty: accepted
        QTest::newRow("CA file not PEM") << "garbage.crt"
                                         << ""
                                         << ""
                                         << "--mqtt-cafile: %1/garbage.crt holds no certificate in PEM form";
        // Both files are sound by themselves, but the key is the CA's and the certificate the
        // broker's, so just the comparison of the two can fail.
        QTest::newRow("key of another certificate")
            << "ca.crt"
            << "server.crt"
            << "ca.key"
            << "--mqtt-key: the key in %1/ca.key does not belong to the certificate in %1/server.crt";
        QTest::newRow("certificate file is a key") << "ca.crt"
                                                   << "server.key"
                                                   << "server.key"
                                                   << "--mqtt-cert: %1/server.key holds no certificate";
        QTest::newRow("key and its certificate") << "ca.crt"
                                                 << "server.crt"
                                                 << "server.key"
                                                 << "";
    }
    void localTlsFilesCheckedBeforeConnecting()
    {
        QFETCH(QString, ca);
        QFETCH(QString, cert);
        QFETCH(QString, key);
        QFETCH(QString, said);
        MosquittoBroker::Setup setup;
        setup.tls = true;
        MosquittoBroker broker(setup); // makes the CA, the broker's key and certificate
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        const QString dir = broker.dir();
        // Written for each row, though one row uses it.
        QVERIFY(writeFile(dir + QStringLiteral("/garbage.crt"), "not a certificate\n"));
        QStringList args = {
            "norvik-pc", "--record", "r.csv", "--mqtt", broker.tlsUrl(), "--mqtt-cafile", dir + QLatin1Char('/') + ca};
        if (!cert.isEmpty())
            args << "--mqtt-cert" << dir + QLatin1Char('/') + cert << "--mqtt-key" << dir + QLatin1Char('/') + key;
        const CommandLineRequest r = CommandLine::Parse(args);
        if (said.isEmpty()) {
            QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
            return;
        }
        // arg() puts the directory in at both places where a text has %1 twice, as the row with
        // the mismatched key does.
        QVERIFY2(r.error.contains(said.arg(dir)), qPrintable(r.error));
        // A key's content is never shown.
        QVERIFY(!r.error.contains(QStringLiteral("PRIVATE KEY")));
    }

    // A closed port over TLS is refused at once, as over plain TCP: not a
    // firewall after 10 s.
    void closedPortOverTlsIsRefusedAtOnce()
    {
        Rig rig;
        // The port comes from FreePort(), so nothing is expected to listen there. A refused TCP
        // connection is not a refusal by a broker: the recorder retries, and the run ends with
        // Done when it is stopped.
        QCOMPARE(rig.run({"--record", rig.path("r.csv"), "--columns", "number", "--mqtt",
                          QStringLiteral("mqtts://127.0.0.1:%1").arg(MosquittoBroker::FreePort())},
                         [&] {
                             if (rig.errText.contains(QStringLiteral("retrying in")))
                                 rig.stop();
                         }),
                 exitstatus::Done);
        QVERIFY2(rig.errText.contains(QStringLiteral("Connection refused")), qPrintable(rig.errText));
        QVERIFY2(!rig.errText.contains(QStringLiteral("no answer")), qPrintable(rig.errText));
    }

    // No broker at the start, then one that refuses the password: the
    // recording goes on, the refusal is told and tried again, status 0.
    void refusalAfterALateStartKeepsRecording()
    {
        MosquittoBroker::Setup setup;
        setup.user = QStringLiteral("line1");
        setup.password = QStringLiteral("right");
        MosquittoBroker broker(setup); // not started yet
        Rig rig;
        QVERIFY(writeFile(rig.path("password"), "wrong\n"));
        QFile::setPermissions(rig.path("password"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QString file = rig.path("r.csv");
        // Counted afresh from the whole of errText at each call, so a message is not counted
        // twice.
        int refusals = 0;
        const int status =
            rig.run({"--record", file, "--columns", "number", "--mqtt", broker.url(), "--mqtt-topic", "p",
                     "--mqtt-user", "line1", "--mqtt-password-file", rig.path("password")},
                    [&] {
                        // The first failure brings the broker up. The words remain in errText
                        // afterwards, so it is running() that keeps this branch from being taken
                        // again.
                        if (!broker.running() && rig.errText.contains(QStringLiteral("retrying in 1 s"))) {
                            QVERIFY2(broker.start(), qPrintable(broker.error()));
                            return;
                        }
                        refusals = int(rig.errText.count(QStringLiteral("refused user line1")));
                        // Two refusals show that the first was followed by another attempt; a
                        // single one could also be the last thing a recorder says.
                        if (refusals >= 2)
                            rig.stop();
                    });
        QCOMPARE(status, exitstatus::Done);
        QVERIFY2(refusals >= 2, qPrintable(rig.errText));
        QVERIFY2(rig.errText.contains(QStringLiteral("records wait, retrying in")), qPrintable(rig.errText));
        const QList<int> numbers = fileNumbers(file);
        QVERIFY(!numbers.isEmpty());
        QCOMPARE(numbers, test::numbers(1, int(numbers.size())));
    }

    // Publishing alone: no file is named where there is none.
    void withoutAFileNoFileIsNamed()
    {
        Rig rig;
        // No --record here. The run ends by itself after 50 records, none of which can be
        // published, so the summary has to call them lost instead of pointing to a file.
        QCOMPARE(rig.run({"--records", "50", "--mqtt",
                          QStringLiteral("mqtt://127.0.0.1:%1").arg(MosquittoBroker::FreePort()), "--mqtt-topic", "p"}),
                 exitstatus::Done);
        QVERIFY2(rig.errText.contains(QStringLiteral("50 records made for p/records")), qPrintable(rig.errText));
        QVERIFY2(rig.errText.contains(QStringLiteral("50 not delivered (lost: there is no record file)")),
                 qPrintable(rig.errText));
        QVERIFY(!rig.errText.contains(QStringLiteral("written to")));
        QVERIFY(!rig.errText.contains(QStringLiteral("record file holds")));
    }

    void passwordFileReadableByOthersIsWarnedAbout()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("password"));
        QVERIFY(writeFile(path, "s3cret\n"));
        // The read right for others is the one thing that differs between the two parses;
        // everything in args stays the same.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        const QStringList args = {"norvik-pc",
                                  "--record",
                                  "r.csv",
                                  "--mqtt",
                                  "mqtt://127.0.0.1:1",
                                  "--mqtt-user",
                                  "u",
                                  "--mqtt-password-file",
                                  path};
        CommandLineRequest r = CommandLine::Parse(args);
        QVERIFY(r.mqtt);
        // A warning and not an error: the command line is still accepted, with r.mqtt filled in.
        QVERIFY2(r.mqtt->warnings.join('\n').contains(QStringLiteral("chmod 600")), qPrintable(r.error));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        r = CommandLine::Parse(args);
        QVERIFY(r.mqtt);
        // No warning of any kind is left, so the one above came from the permissions alone.
        QVERIFY(r.mqtt->warnings.isEmpty());
    }
};

// Runs on a QCoreApplication: no display is needed, yet there is an event loop for OldBroker's
// notifiers. The .moc include below is required because the Q_OBJECT class is defined in this
// .cpp.
QTEST_GUILESS_MAIN(tst_BrokerFaults)
#include "tst_BrokerFaults.moc"
