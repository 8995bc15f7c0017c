// The command layer's result: what was sent, what was written (a value
// brought within its limits flagged), the read-back and whether it matched.
#include "device/Messages.h"
#include "device/sim/SimBus.h"
#include "device/sim/SimCounter.h"
#include "session/CounterCommands.h"
#include "session/HeadlessSession.h"

#include <QTest>

using namespace norvik;

namespace {

// Connects a simulated counter to a headless session and the command layer. The order of the
// members matters: the session is built from the bus and the commands from the session, so each
// must be declared after what it uses. run() gives no value when the counter does not attach or no
// result arrives in time, so each test checks the result before reading it.
struct Rig
{
    std::shared_ptr<SimCounter> counter = std::make_shared<SimCounter>();
    SimBus bus;
    HeadlessSession session{bus};
    CounterCommands commands{session};
    Rig() { bus.plug(SimBus::counterSetup(counter), false); }

    std::optional<CounterCommands::Result> run(const CounterCommands::Request &request)
    {
        // qWaitFor keeps the event loop running, which the session needs in order to find the
        // counter. The request is started only once the counter is attached.
        if (!QTest::qWaitFor([this] { return session.counterAttached(); }, 10'000))
            return std::nullopt;
        std::optional<CounterCommands::Result> result;
        commands.start(request, [&result](const CounterCommands::Result &r) { result = r; });
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 60'000))
            return std::nullopt;
        return result;
    }
};

} // namespace

class tst_CounterCommands : public QObject
{
    Q_OBJECT
private slots:
    void setTellsWhatWasWrittenAndReadBack()
    {
        Rig rig;
        // Settings are given as text in the form name=value. 1e9 is above the limit of P1 and is
        // brought down to 999999, while 3 is accepted for LED as it is.
        const auto result = rig.run({CounterCommands::Request::Kind::Set, {"P1=1e9", "LED=3"}});
        QVERIFY(result);
        QCOMPARE(int(result->status), int(CounterCommands::Result::Status::Done));
        QVERIFY(result->matched);
        QVERIFY(result->error.isEmpty());
        // The relay group, the other settings, then the request for the
        // configuration that must hold both.
        QList<int> codes;
        // The first byte of a message is its code. The cast to an unsigned type keeps a code above
        // 127 from turning negative where char is signed.
        for (const QByteArray &m : result->sent)
            codes << std::uint8_t(m.at(0));
        QCOMPARE(codes, (QList<int>{code::WriteRelaySettings, code::WriteOtherSettings, code::ReadConfiguration}));
        // Keyed by name, so the checks do not depend on the order in which the written values are
        // listed.
        QMap<QString, CounterCommands::WrittenValue> written;
        for (const auto &v : result->written)
            written.insert(v.name, v);
        QCOMPARE(written["P1"].asked, QStringLiteral("1e9"));
        QCOMPARE(written["P1"].written, QStringLiteral("999999"));
        QVERIFY(written["P1"].clamped);
        QCOMPARE(written["LED"].written, QStringLiteral("3"));
        QVERIFY(!written["LED"].clamped);
        // A field of the group nobody named goes back as the counter had it.
        QVERIFY(written["P2"].asked.isEmpty());
        QVERIFY(!written["P2"].clamped);
        QVERIFY(result->readBack);
        // 999999 is below 2^24, so a float holds it exactly and an exact comparison is sound.
        QCOMPARE(result->readBack->P1, 999999.0f);
        // Looks into the simulated counter itself, so the check does not rest on the read-back
        // alone.
        QCOMPARE(rig.counter->parameters().LED, std::uint8_t(3));
    }

    void refusedRequestSendsNothing()
    {
        Rig rig;
        const auto result = rig.run({CounterCommands::Request::Kind::Set, {"P1=abc"}});
        QVERIFY(result);
        // Refused means that the text was rejected before any message went out; Failed is kept for
        // a request that did reach the counter.
        QCOMPARE(int(result->status), int(CounterCommands::Result::Status::Refused));
        QVERIFY(result->sent.isEmpty());
        QVERIFY2(result->error.contains(QStringLiteral("P1")), qPrintable(result->error));
    }

    void counterThatTakesButDoesNotHoldIsToldWithTheDifference()
    {
        // The counter acknowledges, but its configuration keeps the old value.
        Rig rig;
        // The acknowledgements arrive as usual, so only the comparison with the configuration read
        // back can reveal that LED was not kept.
        rig.counter->setDiscardSettings(true);
        rig.commands.setReplyTimeout(300);
        const auto result = rig.run({CounterCommands::Request::Kind::Set, {"LED=3"}});
        QVERIFY(result);
        QCOMPARE(int(result->status), int(CounterCommands::Result::Status::Failed));
        QVERIFY(!result->matched);
        // The difference names the value that was written, so the user can set it against what the
        // counter holds.
        QVERIFY2(result->differences.join(QLatin1Char(' ')).contains(QStringLiteral("(written 3)")),
                 qPrintable(result->differences.join(QLatin1Char(' '))));
        QVERIFY(result->error.startsWith(QStringLiteral("the counter does not hold what was written: ")));
    }
};

QTEST_MAIN(tst_CounterCommands)
#include "tst_CounterCommands.moc"
