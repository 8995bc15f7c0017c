/*
 * Runs the command line program against a simulated counter and checks exit status, both output
 * streams, the files written and the bytes the counter received. The in-process tests build a rig,
 * shape the counter or the bus, hand an argument list to run(), which does not return until the
 * command has ended, and then inspect what is left. Anything that has to happen during a command,
 * such as a plug, an unplug or a signal, must therefore be set up beforehand as a timer or a
 * signal connection. Output text and written reports add up over the runs of one rig, so a test
 * with several runs clears them where it needs a fresh view. The last two tests start the demo
 * program as a child process instead, because they look at process-wide standard output and at the
 * choice between command and window.
 */
#include "cli/CommandLine.h"
#include "cli/HeadlessProgram.h"
#include "parameters/ParameterTable.h"
#include "device/sim/SimBus.h"
#include "recording/RecordFile.h"
#include "recording/Recorder.h"
#include "support/ChildProcesses.h"
#include "support/DemoProgram.h"
#include "support/HeadlessRig.h"
#include "support/OutputReport.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <csignal>
#include <map>
#include <sys/resource.h>
#include <tuple>
#include <unistd.h>

using namespace norvik;
using norvik::test::demoPath;
using norvik::test::linesOf;
using norvik::test::withoutDisplay;

// Lets the parameter struct travel through a QTest data column, as setKeepsUnnamedListBytes needs.
// It has to stand at global scope and ahead of the first use of the type as a column.
Q_DECLARE_METATYPE(norvik::SimCounter::Parameters)

namespace {

// Local time with one-digit hour, minute, second and a two-digit millisecond part, so missing zero
// padding shows: the iso column must give 09:05:07.042, not 9:5:7.42.
const QDateTime FixedClock(QDate(2026, 3, 7), QTime(9, 5, 7, 42));

// The command line on a simulated bus, in this process: the test holds the
// bus and the counter, so it can unplug, replug and look at every report
// written.
struct Rig : test::HeadlessRig
{
    // With false the rig still owns a counter object, but it is not on the bus. Tests use this to
    // plug it later, or to plug it with a changed setup.
    explicit Rig(bool withCounter = true)
        : HeadlessRig(withCounter)
    {
        // Records written in one run carry the same time stamp, which makes files comparable byte
        // for byte. splitFilesAtTheBoundary replaces this clock with one that moves.
        program->setClock([] { return FixedClock; });
    }
};

// Every line on standard error names the program, as a user sees it among
// other programs' messages.
bool allLinesNamed(const QString &err)
{
    // SkipEmptyParts drops the empty piece behind the final newline, which would otherwise fail
    // the prefix check. Empty text has no lines and passes, so callers that expect a message must
    // look for it separately.
    for (const QString &l : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!l.startsWith(QStringLiteral("norvik-pc: ")))
            return false;
    }
    // Reached also for a command that said nothing at all.
    return true;
}

// The report of `length` message bytes as the link writes it: ID 1, zero-filled.
QByteArray outputReport(const CommandBuffer &buf, int length)
{
    // Callers write outputReport(buf, Compose...(buf, settings)) in one expression. That works in
    // either order of argument evaluation, because buf comes in by reference and is read here only
    // after the compose call has filled it and returned the length.
    return test::outputReport(QByteArrayView(reinterpret_cast<const char *>(buf.data()), length));
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot ending in _data
// first to fill the table for the test of that name. Tests make their own rig or process, so no
// counter state passes from one to the next. A failing QCOMPARE or QVERIFY returns from the slot
// at once, so anything global must be put back before the first check.
class tst_HeadlessProgram : public QObject
{
    Q_OBJECT
private slots:
    // The same rate is given in two forms: the text goes to --rate, the index to the window
    // recorder's controls. The two must mean the same, or the files differ.
    void recordsEqualTheWindowsRecorder_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("rateIndex");
        QTest::newRow("every report") << "100 / s." << 0;
        QTest::newRow("every tenth") << "10 / s." << 3;
    }
    // Records one stream through the command line and an equal stream through the Recorder class
    // directly, then compares the two files byte for byte. Both counters get the same parameters
    // and report rate, and both sides the same clock.
    void recordsEqualTheWindowsRecorder()
    {
        QFETCH(QString, rate);
        QFETCH(int, rateIndex);
        Rig rig;
        SimCounter::Parameters p = rig.counter->parameters();
        p.DP = 2; // records must take the counter's decimal places
        p.DIV = 3.0f;
        rig.counter->setParameters(p);
        rig.counter->setReportRate(0);
        // Measurements start once the configuration is in, so the stream is
        // the one a fresh counter sends.
        rig.counter->setStreaming(false);
        // The session is also the context object, so the slot goes away with it. Starting the
        // stream from this signal fixes the first report: without it, reports sent before the
        // configuration arrived would shift the two streams against each other.
        connect(&rig.program->session(), &HeadlessSession::configurationReceived, &rig.program->session(),
                [&rig] { rig.counter->setStreaming(true); });

        // The seven columns named here match the seven true flags given to the window's recorder
        // below. Change one list and the other has to follow.
        const QString file = rig.path("r.csv");
        QCOMPARE(rig.run({"--record", file, "--rate", rate, "--records", "500", "--columns",
                          "date,time,number,outputs,position,speed,cycles"}),
                 exitstatus::Done);
        const QByteArray written = test::readBytes(file);

        // The window's recorder fed the same reports: those of a fresh counter
        // with the same parameters.
        SimCounter reference;
        reference.setParameters(p);
        reference.setReportRate(0);
        AppState state;
        // No configuration reaches this state, so the two decimal places are entered by hand to
        // match p.DP, and the measurement flag is set the same way.
        state.DecimalPlaces = 2;
        state.MeasurementsFlowing = 1;
        const QString refFile = rig.path("window.csv");
        Recorder recorder(state);
        recorder.setClock([] { return FixedClock; });
        // Stands in for the window's controls: acquisition on, the rate of the row, seven columns
        // and the second file.
        Recorder::Controls controls;
        controls.Acquisition = true;
        controls.RateIndex = rateIndex;
        controls.Columns = {true, true, true, true, true, true, true};
        controls.Path = refFile;
        int records = 0;
        std::uint8_t buf[SimCounter::InputReportLength];
        while (records < 500) {
            // Reads the reference counter directly, without bus or session. A result of zero or
            // less ends the test instead of letting the loop spin without progress.
            const int n = reference.readReport(buf, sizeof buf, 1000);
            QVERIFY(n > 0);
            // The byte at index 1 is the message code, behind the report ID. Other kinds of report
            // are passed over and do not count as a tick.
            if (buf[1] != code::MeasurementReport)
                continue;
            // The decoder gets the message from its code byte on, hence buf + 1 and n - 1. The
            // recorder picks the values up through the state it was built with, so the snapshot
            // must be in place before the tick.
            state.Snapshot = DecodeMeasurementReport(QByteArrayView(buf + 1, n - 1));
            // Counts records, not reports. At the rate of every tenth report the loop has to go
            // through about 5000 reports to reach 500 records.
            if (recorder.RecordingTick(controls).RecordWritten)
                ++records;
        }
        // Ends the recording before its file is read back for the comparison.
        recorder.AcquisitionSwitchedOff();

        const QList<QByteArray> lines = linesOf(written);
        // The count is checked first, since a wrong number of lines is easier to read in a test
        // log than a mismatch between two long byte arrays.
        QCOMPARE(lines.size(), 500);
        QCOMPARE(written, test::readBytes(refFile));
        // linesOf splits at the line feed and leaves the carriage return on the line, which shows
        // that records end in \r\n. The other tests therefore expect \r at the end of a line too.
        QVERIFY(lines.first().endsWith('\r'));
        QVERIFY2(rig.errText.contains(QStringLiteral("500 records written")), qPrintable(rig.errText));
    }

    // Takes the counter away in the middle of a recording and puts it back, and expects one
    // unbroken sequence of record numbers. The two flags make sure each step happens once,
    // although the timer keeps firing and the session may signal more than once.
    void unplugAndReplugContinueTheNumbers()
    {
        Rig rig;
        rig.counter->setReportRate(400);
        HeadlessSession &session = rig.program->session();
        bool unplugged = false;
        bool replugged = false;
        // Declared after the rig and so destroyed before it. It is the context of both
        // connections, so neither lambda can run once the objects it refers to are going away.
        QTimer watch;
        connect(&watch, &QTimer::timeout, &watch, [&] {
            if (!unplugged && rig.counter->measurementReportsSent() >= 40) {
                unplugged = true;
                rig.bus.unplug(rig.counterPath);
            }
        });
        // The replug waits for the session to notice the loss, not for a fixed delay, so the
        // program has surely seen the gap. The same counter object goes back in, and its new path
        // replaces the old one.
        connect(&session, &HeadlessSession::counterAttachedChanged, &watch, [&](bool attached) {
            if (!attached && !replugged) {
                replugged = true;
                rig.counterPath = rig.bus.plug(SimBus::counterSetup(rig.counter));
            }
        });
        // Polls every 5 ms, but only once run() below has an event loop going.
        watch.start(5);

        const QString file = rig.path("plug.csv");
        QCOMPARE(rig.run({"--record", file, "--records", "120", "--columns", "number"}), exitstatus::Done);
        // Proves that the run went through both steps, and did not just collect its 120 records
        // from an undisturbed counter.
        QVERIFY(unplugged && replugged);
        QVERIFY2(rig.errText.contains(QStringLiteral("unplugged")), qPrintable(rig.errText));
        QVERIFY2(rig.errText.contains(QStringLiteral("counter back")), qPrintable(rig.errText));

        const QList<QByteArray> lines = linesOf(test::readBytes(file));
        QCOMPARE(lines.size(), 120);
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines[i], QByteArray::number(i + 1) + ";\r");
    }

    // One and two records cover the singular and the plural of the closing message.
    void closingLineNamesTheFile_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("count");
        QTest::newRow("one") << 1 << "1 record";
        QTest::newRow("two") << 2 << "2 records";
    }
    void closingLineNamesTheFile()
    {
        QFETCH(int, records);
        QFETCH(QString, count);
        Rig rig;
        const QString file = rig.path("few.csv");
        QCOMPARE(rig.run({"--record", file, "--records", QString::number(records)}), exitstatus::Done);
        QCOMPARE(linesOf(test::readBytes(file)).size(), records);
        // The text ends in a newline, so without SkipEmptyParts last() would be an empty string.
        // The message has to be the final line, with no other message after it.
        const QString last = rig.errText.split(QLatin1Char('\n'), Qt::SkipEmptyParts).last();
        QCOMPARE(last, QStringLiteral("norvik-pc: %1 written to %2").arg(count, file));
    }

    // Exit status tells the two causes apart for a script: no counter, or a file that cannot be
    // opened. In the first row the file itself would be fine.
    void recordWithoutCounterOrFile_data()
    {
        QTest::addColumn<bool>("counter");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("status");
        QTest::newRow("no counter") << false << "r.csv" << exitstatus::NoCounter;
        QTest::newRow("folder missing") << true << "missing/r.csv" << exitstatus::FileError;
        QTest::newRow("file is a folder") << true << "." << exitstatus::FileError;
    }
    void recordWithoutCounterOrFile()
    {
        QFETCH(bool, counter);
        QFETCH(QString, file);
        QFETCH(int, status);
        Rig rig(counter);
        // A folder where the record file should be.
        if (file == u".") {
            QVERIFY(QDir(rig.dir.path()).mkdir(QStringLiteral("x.csv")));
            // The row's "." is only a marker. The path becomes x.csv, which now exists as a
            // folder, so opening it as a file has to fail.
            file = QStringLiteral("x.csv");
        }
        QCOMPARE(rig.run({"--record", rig.path(file), "--records", "3"}), status);
        // The wording is left open here; what counts is that a failure does not end in silence.
        QVERIFY(!rig.errText.isEmpty());
    }

    // Lets real writes fail by lowering the size limit for files of this process. With records of
    // about 30 bytes, three take 90 of the 100 bytes and the fourth breaks off after some 10.
    void writesThatFailAreToldAndEndInAFileError()
    {
        Rig rig;
        const QString file = rig.path("limited.csv");
        // Files of this process may not grow past 100 bytes: the fourth record
        // of about 30 bytes goes in only in part, and no later one fits.
        struct rlimit previous;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        // The default action of SIGXFSZ ends the process, and the tests with it. While it is
        // ignored, a write beyond the limit returns an error that the program can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = previous;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again without special rights.
        limited.rlim_cur = 100;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        // The status is kept and compared later. A QCOMPARE around the call could return here and
        // leave the limit and the ignored signal in force for the tests that follow.
        const int status = rig.run({"--record", file, "--rate", "1", "--for", "1s"});
        ::setrlimit(RLIMIT_FSIZE, &previous);
        // Limit and handler are back before the first check, for the reason above and because the
        // limit holds for any file the process writes, a test log included.
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(status, exitstatus::FileError);
        QVERIFY2(rig.errText.contains(QStringLiteral("cannot write")), qPrintable(rig.errText));
        // Only whole records stay, as many as reported.
        const QByteArray bytes = test::readBytes(file);
        // A file that still held the piece of the fourth record would end in the middle of a line,
        // so this shows that the piece was taken out again.
        QVERIFY(bytes.endsWith("\r\n"));
        const qsizetype lines = linesOf(bytes).size();
        QVERIFY(lines >= 1 && bytes.size() <= 100);
        // Ties the reported count to the file: a record that went in only in part must not be
        // counted as written.
        QVERIFY2(rig.errText.contains(QStringLiteral("%1 records written").arg(lines)), qPrintable(rig.errText));
    }

    void waitFindsACounterPluggedLater()
    {
        Rig rig(false);
        // Fires inside the event loop of run(), while the command is waiting. With the bus as
        // context the shot is dropped if the rig is gone before the time is up.
        QTimer::singleShot(200, &rig.bus, [&rig] { rig.bus.plug(SimBus::counterSetup(rig.counter)); });
        // The 200 ms are well within the wait, so the command must go on as soon as the counter
        // appears and finish as if it had been there from the start.
        QCOMPARE(rig.run({"--get", "--wait", "30"}), exitstatus::Done);
        QVERIFY(rig.outText.contains(QStringLiteral("1. P1 = ")));
    }

    // Follows one --set from the arguments to the printed result: values named are clamped and
    // written, the rest of the group comes from the counter, and the output is read back from it.
    void setWritesTheClampedRelayGroup()
    {
        Rig rig;
        SimCounter::Parameters p = rig.counter->parameters();
        p.P2 = -3.25f;
        p.PtIn = 0.5f;
        p.DP = 2;
        // LED belongs to another group. It gets a value of its own here so that a write to that
        // group would show below.
        p.LED = 7;
        rig.counter->setParameters(p);

        QCOMPARE(rig.run({"--set", "P1=2000000", "PMOD=2"}), exitstatus::Done);

        RelaySettings expected;
        expected.P1 = 999999.0f; // clamped as the Save handler does
        expected.P2 = -3.25f; // P2 and PtIn: the counter's own
        expected.PtIn = 0.5f;
        expected.PMOD = 2;
        // The expected report is composed with the same function for the relay group, so this test
        // covers the values chosen and the number of commands, not the layout of the bytes.
        CommandBuffer buf{};
        const int length = ComposeWriteRelaySettings(buf, expected);
        // Only the relay group: the others are not written.
        QCOMPARE(rig.commandsWritten(), QList<QByteArray>{outputReport(buf, length)});
        // The simulated counter took the clamped value: 2000000 was asked for, 999999 is stored.
        QCOMPARE(rig.counter->parameters().P1, 999999.0f);
        QCOMPARE(rig.counter->parameters().LED, std::uint8_t(7));
        // Read back and printed.
        QVERIFY2(rig.outText.contains(QStringLiteral("1. P1 = 999999.00\n")), qPrintable(rig.outText));
        // The list value is printed as its index, followed by its name in brackets.
        QVERIFY(rig.outText.contains(QStringLiteral("4. PMOD = 2 (Mode 2)\n")));
    }

    // Names one parameter in each of three groups, so three commands go out, each filled up with
    // the counter's current values. The values set first are there to be carried over: were a
    // group filled from defaults, they would be lost.
    void setGroupsTakeTheRestFromTheCounter()
    {
        Rig rig;
        SimCounter::Parameters p = rig.counter->parameters();
        p.FILT = true;
        p.MEM = true;
        p.IN = 2;
        p.CLR = 4;
        p.DIV = 10.0f;
        p.OFFS = 2.5f;
        p.RS1 = 4;
        p.RS2 = 12;
        rig.counter->setParameters(p);

        // Three ways to write a value in one call: a list entry by its text, a name in small
        // letters, and a switch by word. "X/Hour" stands for index 2, as the expected SPD shows.
        QCOMPARE(rig.run({"--set", "SPD=X/Hour", "rs2=99", "BEP=off"}), exitstatus::Done);

        CounterSettings counter;
        counter.FILT = 1; // 1 for on, as the page sends it
        counter.MEM = 1;
        counter.IN = 2;
        counter.CLR = 4;
        counter.SPD = 2;
        // Not set above, so this is the decimal places value of a fresh counter.
        counter.DP = 0;
        counter.DIV = 10.0f;
        counter.OFFS = 2.5f;
        // RS1 keeps the counter's 4, RS2 takes the 99 given. The next line has BEP first, 0 for
        // off, then LED and DISP as the counter had them.
        Rs485Settings rs485{4, 99};
        OtherSettings others{0, p.LED, p.DISP};
        CommandBuffer a{}, b{}, c{};
        const QList<QByteArray> expected = {outputReport(a, ComposeWriteCounterSettings(a, counter)),
                                            outputReport(b, ComposeWriteRs485Settings(b, rs485)),
                                            outputReport(c, ComposeWriteOtherSettings(c, others))};
        // The comparison covers the order too: counter settings, then RS485, then the others,
        // whatever the order on the command line.
        QCOMPARE(rig.commandsWritten(), expected);
    }

    // A list byte the program has no entry for (a newer firmware, a fault)
    // goes back as the counter sent it: a --set changes only what it names.
    void setKeepsUnnamedListBytes_data()
    {
        // The rows carry whole parameter sets, which works through the metatype declared at the
        // top.
        QTest::addColumn<SimCounter::Parameters>("params");
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<QByteArray>("expected");
        SimCounter::Parameters p;
        // One buffer serves the rows in turn, as each expected report is built in full before the
        // next compose call writes over it.
        CommandBuffer buf{};

        SimCounter::Parameters relay = p;
        relay.PMOD = 200;
        // In order P1, P2, PtIn, PMOD: the 5 that is named, two values from the counter, and the
        // 200 that has no entry in the program's list.
        const RelaySettings relaySent{5.0f, p.P2, p.PtIn, 200};
        QTest::newRow("PMOD 200, P1 named")
            << relay << QStringList{"P1=5"} << outputReport(buf, ComposeWriteRelaySettings(buf, relaySent));

        SimCounter::Parameters speed = p;
        speed.SPD = 3;
        // Fields not set here keep the struct's own defaults. The row holds only as long as these
        // agree with a default SimCounter::Parameters.
        CounterSettings speedSent;
        speedSent.SPD = 3;
        speedSent.DIV = 7.0f;
        QTest::newRow("SPD 3, DIV named")
            << speed << QStringList{"DIV=7"} << outputReport(buf, ComposeWriteCounterSettings(buf, speedSent));

        SimCounter::Parameters counter = p;
        counter.DP = 200;
        counter.IN = 3;
        counter.CLR = 5;
        CounterSettings counterSent;
        counterSent.DP = 200;
        counterSent.IN = 3;
        counterSent.CLR = 5;
        counterSent.DIV = 7.0f;
        QTest::newRow("DP 200, IN 3, CLR 5, DIV named")
            << counter << QStringList{"DIV=7"} << outputReport(buf, ComposeWriteCounterSettings(buf, counterSent));
        // Named lists still take the entry given.
        CounterSettings spdNamed = counterSent;
        // Turns the case round: SPD is the one named and becomes 1, DIV is not named and goes back
        // to the counter's value, while the odd bytes in DP, IN and CLR stay.
        spdNamed.SPD = 1;
        spdNamed.DIV = p.DIV;
        QTest::newRow("DP 200, IN 3, CLR 5, SPD named")
            << counter << QStringList{"SPD=1"} << outputReport(buf, ComposeWriteCounterSettings(buf, spdNamed));

        SimCounter::Parameters address = p;
        // Address 0 is refused when a user names it, as refusedSetSendsNothing shows, but it has
        // to pass unchanged when the counter holds it. Naming RS1 as 9600 gives index 0, hence the
        // expected pair 0, 0.
        address.RS2 = 0;
        QTest::newRow("RS2 0, RS1 named") << address << QStringList{"RS1=9600"}
                                          << outputReport(buf, ComposeWriteRs485Settings(buf, Rs485Settings{0, 0}));
        SimCounter::Parameters baud = p;
        // The other half of the group: the baud rate index 9 stays, and only the address becomes
        // 42.
        baud.RS1 = 9;
        QTest::newRow("RS1 9, RS2 named")
            << baud << QStringList{"RS2=42"} << outputReport(buf, ComposeWriteRs485Settings(buf, Rs485Settings{9, 42}));

        SimCounter::Parameters others = p;
        // LED=10 is refused from the command line, yet a 12 already in the counter must survive a
        // change of BEP.
        others.LED = 12;
        others.DISP = 7;
        QTest::newRow("LED 12, DISP 7, BEP named")
            << others << QStringList{"BEP=off"}
            << outputReport(buf, ComposeWriteOtherSettings(buf, OtherSettings{0, 12, 7}));
    }
    void setKeepsUnnamedListBytes()
    {
        QFETCH(SimCounter::Parameters, params);
        QFETCH(QStringList, assignments);
        QFETCH(QByteArray, expected);
        Rig rig;
        rig.counter->setParameters(params);
        rig.run(QStringList{"--set"} + assignments);
        // A list of one also shows that no second group was written along with the one named.
        QCOMPARE(rig.commandsWritten(), QList<QByteArray>{expected});
    }

    // An answer ends its wait at once. The timeout is set far beyond the
    // counter's pace, so a wait that runs its full time shows plainly.
    void answeredCommandsEndBeforeTheirTimeout_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("reset") << QStringList{"--reset-counter"};
        // LED and P1 sit in different groups, so this row has two answers to wait for, one after
        // the other.
        QTest::newRow("set, two groups") << QStringList{"--set", "LED=3", "P1=5"};
        QTest::newRow("factory settings") << QStringList{"--factory-settings", "--yes"};
        QTest::newRow("get") << QStringList{"--get"};
    }
    void answeredCommandsEndBeforeTheirTimeout()
    {
        QFETCH(QStringList, args);
        // A wait that misses its answer lasts the full 60 s and lands above the bound of 30 s
        // checked below. The gap leaves room for a slow machine without hiding the fault.
        constexpr int Timeout = 60'000;
        Rig rig;
        rig.program->setReplyTimeout(Timeout);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rig.run(args), exitstatus::Done);
        QVERIFY2(clock.elapsed() < Timeout / 2, qPrintable(QString::number(clock.elapsed())));
    }

    // What --set prints is the configuration that answers it, checked
    // against what was written.
    void setReadsBackWhatTheCounterHolds_data()
    {
        QTest::addColumn<int>("staleAfterMs");
        QTest::addColumn<bool>("discards");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("stale copy 0.5 s later") << 500 << false << int(exitstatus::Done) << "1. P1 = 5"
                                                << "";
        QTest::newRow("stale copy before the answer") << 0 << false << int(exitstatus::Done) << "1. P1 = 5"
                                                      << "";
        QTest::newRow("acknowledged, not taken") << -1 << true << int(exitstatus::NoCounter) << ""
                                                 << "P1 = 123.5 (written 5)";
    }
    void setReadsBackWhatTheCounterHolds()
    {
        QFETCH(int, staleAfterMs);
        QFETCH(bool, discards);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        Rig rig;
        SimCounter::Parameters p = rig.counter->parameters();
        // Differs clearly from the 5 written, so a stale copy taken for the answer would print a
        // line starting with "1. P1 = 123".
        p.P1 = 123.5f;
        p.DP = 2;
        rig.counter->setParameters(p);
        rig.counter->setStaleConfigurationDelay(staleAfterMs);
        rig.counter->setDiscardSettings(discards);
        // Longer than the 500 ms after which the first row's stale copy comes, so that copy can
        // arrive within the time allowed.
        rig.program->setReplyTimeout(1000);
        QCOMPARE(rig.run({"--set", "P1=5"}), status);
        const QStringList lines = rig.outText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (out.isEmpty())
            QVERIFY2(rig.outText.isEmpty(), qPrintable(rig.outText));
        else
            QVERIFY2(lines.size() > 1 && lines[1].startsWith(out), qPrintable(rig.outText));
        // For the rows with an empty text this holds trivially, since any string contains the
        // empty one.
        QVERIFY2(rig.errText.contains(err), qPrintable(rig.errText));
        // The stale copy came and is ignored; the counter holds 5.
        if (!discards)
            QCOMPARE(rig.counter->parameters().P1, 5.0f);
    }

    // A command whose write fails is told so at once, with the reason; one
    // whose write is slow is given its full time to answer after the write.
    void writesThatFailOrTakeLong()
    {
        Rig failing;
        failing.program->setReplyTimeout(60'000);
        // The configuration first, so the failure hits the command itself.
        QCOMPARE(failing.run({"--get"}), exitstatus::Done);
        failing.counter->setFailWrites(true);
        // The text adds up over runs, and the exact comparison below wants the message of the
        // reset alone.
        failing.errText.clear();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failing.run({"--reset-counter"}), exitstatus::NoCounter);
        // Half of the 60 s timeout: a failed write has to end the command itself, not leave it
        // waiting for an answer that cannot come.
        QVERIFY2(clock.elapsed() < 30'000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(failing.errText, QStringLiteral("norvik-pc: writing to the counter failed: Input/output error\n"));

        Rig slow(false);
        auto setup = SimBus::counterSetup(slow.counter);
        // The write takes 1500 ms and the answer may take 1000. Counted from the start of the
        // write, the time would run out 500 ms before the write is even done, so it has to count
        // from its end.
        setup.writeDelayMs = 1500;
        slow.bus.plug(setup, false);
        slow.program->setReplyTimeout(1000); // shorter than one write
        QCOMPARE(slow.run({"--reset-counter"}), exitstatus::Done);
        QCOMPARE(slow.outText, QStringLiteral("counter reset\n"));
        // The slow write was not taken for a lost one and sent a second time.
        QCOMPARE(slow.commandsWritten().size(), 1);
    }

    // The second column is the name that the error message must contain, so the user learns which
    // assignment was refused.
    void refusedSetSendsNothing_data()
    {
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<QString>("named");
        QTest::newRow("not a number") << QStringList{"P1=abc"} << "P1";
        QTest::newRow("unknown name") << QStringList{"XYZ=1"} << "XYZ";
        QTest::newRow("decimal comma") << QStringList{"P2=1,5"} << "P2";
        // 1e39 is a valid double but lies beyond the largest float, about 3.4e38. It has to be
        // caught before it is narrowed for the counter.
        QTest::newRow("beyond single precision") << QStringList{"OFFS=1e39"} << "OFFS";
        QTest::newRow("empty value") << QStringList{"DIV="} << "DIV";
        QTest::newRow("list value outside") << QStringList{"PMOD=4"} << "PMOD";
        QTest::newRow("address 0") << QStringList{"RS2=0"} << "RS2";
        QTest::newRow("switch value") << QStringList{"FILT=2"} << "FILT";
        // The first assignment is good and belongs to another group. It must not be sent either,
        // so the whole list has to be checked before the first write.
        QTest::newRow("good then bad") << QStringList{"P1=5", "LED=10"} << "LED";
        QTest::newRow("no equals sign") << QStringList{"P1"} << "P1";
    }
    void refusedSetSendsNothing()
    {
        QFETCH(QStringList, assignments);
        QFETCH(QString, named);
        Rig rig;
        QCOMPARE(rig.run(QStringList{"--set"} + assignments), exitstatus::Usage);
        QVERIFY2(rig.errText.contains(named), qPrintable(rig.errText));
        // Refused input leaves the counter as it was: no command went out, not even for the valid
        // part.
        QVERIFY(rig.commandsWritten().isEmpty());
        QVERIFY(rig.outText.isEmpty());
    }

    // Checks the three shapes of a JSON value: plain numbers, plain booleans for switches, and
    // objects with index and value for lists.
    void getJsonMatchesTheReport()
    {
        Rig rig;
        SimCounter::Parameters p = rig.counter->parameters();
        p.P1 = 12.5f;
        p.P2 = -99999.0f;
        p.PtIn = 0.5f;
        p.DP = 1;
        p.DIV = -5.0f;
        p.FILT = true;
        p.RS1 = 4;
        p.RS2 = 7;
        p.PMOD = 3;
        p.BEP = false;
        p.LED = 9;
        rig.counter->setParameters(p);
        // The counter holds the version in hundredths: 120 must come out as 1.2.
        rig.counter->setVersion(120);

        QCOMPARE(rig.run({"--get", "--json"}), exitstatus::Done);
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(rig.outText.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Guards against parameters that are missing or added without a test, whichever ones are
        // looked at below.
        QCOMPARE(o.size(), 18); // the version and the seventeen
        QCOMPARE(o["version"].toDouble(), 1.2);
        QCOMPARE(o["P1"].toDouble(), 12.5);
        QCOMPARE(o["P2"].toDouble(), -99999.0);
        QCOMPARE(o["PtIn"].toDouble(), 0.5);
        QCOMPARE(o["DIV"].toDouble(), -5.0);
        QCOMPARE(o["FILT"].toBool(), true);
        QCOMPARE(o["BEP"].toBool(), false);
        QCOMPARE(o["DP"].toObject()["index"].toInt(), 1);
        QCOMPARE(o["RS1"].toObject()["index"].toInt(), 4);
        QCOMPARE(o["RS1"].toObject()["value"].toDouble(), 115200.0);
        // Addresses start at 1 and indexes at 0, so address 7 is entry 6. The RS1 check above
        // shows the same split between index 4 and the baud rate 115200.
        QCOMPARE(o["RS2"].toObject()["index"].toInt(), 6);
        QCOMPARE(o["RS2"].toObject()["value"].toDouble(), 7.0);
        QCOMPARE(o["PMOD"].toObject()["value"].toString(), QStringLiteral("Mode 3"));
        // Not set above, so this is the input mode of a fresh counter.
        QCOMPARE(o["IN"].toObject()["value"].toString(), QStringLiteral("A-B (quadrature)"));
        QCOMPARE(o["LED"].toObject()["index"].toInt(), 9);
    }

    void getLinesAreLabelledAsOnThePage()
    {
        Rig rig;
        QCOMPARE(rig.run({"--get"}), exitstatus::Done);
        const QStringList lines = rig.outText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 18);
        QCOMPARE(lines[0], QStringLiteral("version = 1.01"));
        QCOMPARE(lines[1], QStringLiteral("1. P1 = 100"));
        // Switches are printed like lists, the value first and the word in brackets.
        QCOMPARE(lines[12], QStringLiteral("12. MEM = 0 (off)"));
        QCOMPARE(lines[15], QStringLiteral("13. RS2 = 1 (1)"));
        QCOMPARE(lines[17], QStringLiteral("15. LED = 5 (5)"));
    }

    void getWithoutCounter()
    {
        Rig rig(false);
        QCOMPARE(rig.run({"--get"}), exitstatus::NoCounter);
        // Standard output stays empty, so a script reading it cannot take a message for a value.
        QVERIFY(rig.outText.isEmpty());
    }

    // Goes through the commands that change the counter without assignments. Restoring the factory
    // settings needs consent, and the three ways of asking are tried in turn: nobody to ask, a
    // refusal, and --yes.
    void counterCommands()
    {
        Rig rig;
        QCOMPARE(rig.run({"--reset-counter"}), exitstatus::Done);
        QCOMPARE(rig.commandsWritten().size(), 1);
        // Index 0 is the report ID, index 1 the code of the command.
        QCOMPARE(std::uint8_t(rig.commandsWritten().first()[1]), code::ResetCounter);

        // Nobody to ask and no --yes: nothing is sent.
        rig.counter->clearWrittenReports();
        // Clearing the reports first matters, or the reset command from above would still be
        // found.
        QCOMPARE(rig.run({"--factory-settings"}), exitstatus::Usage);
        QVERIFY(rig.commandsWritten().isEmpty());

        // A user who says no gets the same status as one who could not be asked, and nothing is
        // sent in either case.
        rig.program->setConfirmation([](const QString &) { return false; });
        QCOMPARE(rig.run({"--factory-settings"}), exitstatus::Usage);
        QVERIFY(rig.commandsWritten().isEmpty());

        SimCounter::Parameters p = rig.counter->parameters();
        // Moves P1 away from its factory value, so the last check can tell whether the restore
        // took place.
        p.P1 = 5.0f;
        rig.counter->setParameters(p);
        // The confirmation set above still answers no. The command goes through all the same, so
        // --yes must skip the question.
        QCOMPARE(rig.run({"--factory-settings", "--yes"}), exitstatus::Done);
        QCOMPARE(rig.commandsWritten().size(), 1);
        QCOMPARE(std::uint8_t(rig.commandsWritten().first()[1]), code::RestoreFactorySettings);
        QCOMPARE(rig.counter->parameters().P1, SimCounter::FactoryDefaults().P1);
    }

    // Two counters: A (serial A, port 1-1, P1 111) and B (serial B, port 1-2,
    // P1 222). Each command goes to the one named, or to none.
    void severalCountersNeedASelector_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("talkedTo"); // "A", "B" or "" (nothing sent to either)
        QTest::addColumn<QString>("said"); // on standard output or error
        const QString several = QStringLiteral("more than one counter");
        // Four commands without a selector must be turned down alike. Picking one of the counters
        // would be most harmful for --set and --reset-counter.
        QTest::newRow("get, no selector") << QStringList{"--get"} << exitstatus::Usage << "" << several;
        QTest::newRow("set, no selector") << QStringList{"--set", "P1=5"} << exitstatus::Usage << "" << several;
        QTest::newRow("reset, no selector") << QStringList{"--reset-counter"} << exitstatus::Usage << "" << several;
        QTest::newRow("record, no selector")
            << QStringList{"--record", "r.csv", "--records", "3"} << exitstatus::Usage << "" << several;
        QTest::newRow("serial B") << QStringList{"--device", "serial:B", "--get"} << exitstatus::Done << "B"
                                  << "1. P1 = 222";
        QTest::newRow("port of A") << QStringList{"--device", "port:1-1", "--get"} << exitstatus::Done << "A"
                                   << "1. P1 = 111";
        QTest::newRow("node of B") << QStringList{"--device", "/dev/hidraw-sim1", "--reset-counter"} << exitstatus::Done
                                   << "B"
                                   << "counter reset";
        QTest::newRow("link to A") << QStringList{"--device", "LINK", "--get"} << exitstatus::Done << "A"
                                   << "1. P1 = 111";
        // A selector that matches nothing is a missing counter, not wrong usage, even though two
        // others are plugged in.
        QTest::newRow("serial of neither")
            << QStringList{"--device", "serial:Z", "--get"} << exitstatus::NoCounter << ""
            << "no counter matches --device serial:Z";
    }
    void severalCountersNeedASelector()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, talkedTo);
        QFETCH(QString, said);
        Rig rig(false);
        std::map<QString, std::shared_ptr<SimCounter>> counters;
        // A is plugged first and so gets the node sim0, B gets sim1. The rows that select by node
        // or by link depend on this order.
        for (const auto &[name, port, p1] : {std::tuple{"A", "1-1", 111.0f}, std::tuple{"B", "1-2", 222.0f}}) {
            auto c = std::make_shared<SimCounter>();
            SimCounter::Parameters p = c->parameters();
            p.P1 = p1;
            c->setParameters(p);
            auto setup = SimBus::counterSetup(c);
            setup.info.serial = QString::fromLatin1(name);
            setup.info.port = QString::fromLatin1(port);
            rig.bus.plug(setup, false);
            counters[QString::fromLatin1(name)] = c;
        }
        for (QString &a : args) {
            if (a == u"r.csv")
                a = rig.path(a);
            if (a == u"LINK") {
                a = rig.path(QStringLiteral("by-serial-A"));
                // Makes a link in the test's folder that points to the node of A, as a udev rule
                // would. A symbolic link can be made whether or not its target exists, so no real
                // device is needed.
                QVERIFY(QFile::link(QStringLiteral("/dev/hidraw-sim0"), a));
            }
        }

        QCOMPARE(rig.run(args), status);
        QVERIFY2((rig.outText + rig.errText).contains(said), qPrintable(rig.outText + rig.errText));
        // writtenReports is used because a plain --get has to show up as well, through the request
        // it sends. For an empty talkedTo no name matches, so both counters must have heard
        // nothing.
        for (const auto &[name, counter] : counters)
            QCOMPARE(!counter->writtenReports().empty(), name == talkedTo);
        if (status == exitstatus::Usage) {
            // The counters as --list names them, so the user can pick one.
            QVERIFY2(rig.errText.contains(
                         QStringLiteral("/dev/hidraw-sim0  NORVI-K  serial:A  port:1-1  [counter, read/write]")),
                     qPrintable(rig.errText));
            // Both counters are listed, not just the first one found.
            QVERIFY(rig.errText.contains(QStringLiteral("serial:B  port:1-2")));
            // The refusal comes before the record file is opened, so no empty file is left behind.
            QVERIFY(!QFile::exists(rig.path(QStringLiteral("r.csv"))));
        }
    }

    void noCounterMessagesAgreeWithTheList()
    {
        // The one counter is refused: the message shows its --list line and
        // the hint, not a bare "no counter".
        Rig rig(false);
        auto refused = SimBus::counterSetup();
        refused.permissionDenied = true;
        rig.bus.plug(refused, false);
        QCOMPARE(rig.run({"--get"}), exitstatus::NoCounter);
        QVERIFY2(rig.errText.contains(QStringLiteral("serial:SIM0001  (no port)  [counter, no permission]")),
                 qPrintable(rig.errText));
        // The count must be exactly one: the hint belongs to the device and is not repeated for
        // each attempt to open it.
        QCOMPARE(rig.errText.count(QStringLiteral("no permission to open the counter at /dev/hidraw-sim0")), 1);
    }

    // A recording for days: a file per local day or hour, the switch between
    // two records, numbers going on, nothing lost.
    void splitFilesAtTheBoundary_data()
    {
        QTest::addColumn<QString>("split");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<int>("stepSeconds");
        QTest::addColumn<int>("records");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QList<int>>("perFile");
        QTest::newRow("daily across midnight")
            << "daily" << QDateTime(QDate(2026, 12, 16), QTime(23, 58, 0)) << 30 << 8
            << QStringList{"line1-2026-12-16.csv", "line1-2026-12-17.csv"} << QList<int>{4, 4};
        QTest::newRow("hourly, three hours")
            << "hourly" << QDateTime(QDate(2026, 12, 16), QTime(13, 0, 0)) << 60 << 180
            << QStringList{"line1-2026-12-16T13.csv", "line1-2026-12-16T14.csv", "line1-2026-12-16T15.csv"}
            << QList<int>{60, 60, 60};
        QTest::newRow("hourly across midnight")
            << "hourly" << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)) << 1 << 4
            << QStringList{"line1-2026-12-31T23.csv", "line1-2027-01-01T00.csv"} << QList<int>{2, 2};
    }
    void splitFilesAtTheBoundary()
    {
        QFETCH(QString, split);
        QFETCH(QDateTime, start);
        QFETCH(int, stepSeconds);
        QFETCH(int, records);
        QFETCH(QStringList, files);
        QFETCH(QList<int>, perFile);
        Rig rig;
        rig.counter->setReportRate(0);
        int calls = 0;
        // Time moves one step with every call, so the test also fixes how the clock is used: one
        // reading per record, shared by the file name and the time column. A second reading would
        // push later records off the times expected below.
        rig.program->setClock([&] { return start.addSecs(qint64(stepSeconds) * calls++); });
        // The path has no extension. The program adds the date, or date and hour, and .csv to it.
        QCOMPARE(rig.run({"--record", rig.path("line1"), "--split", split, "--records", QString::number(records),
                          "--columns", "time,number"}),
                 exitstatus::Done);
        // Sorted by name, which for these date formats is also the order in time. The comparison
        // covers the whole folder, so a file too many fails as well.
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files, QDir::Name), files);
        int number = 0;
        for (int f = 0; f < files.size(); ++f) {
            const QList<QByteArray> lines = linesOf(test::readBytes(rig.path(files[f])));
            QCOMPARE(lines.size(), perFile[f]);
            for (const QByteArray &l : lines) {
                // Worked out before number goes up, as record 1 carries the start time itself.
                const QDateTime at = start.addSecs(qint64(stepSeconds) * number);
                ++number;
                // The time column has no leading zeros and ends in milliseconds. The first daily
                // record reads "23:58:0:0;1;" and a carriage return.
                QCOMPARE(l,
                         QByteArray::number(at.time().hour()) + ':' + QByteArray::number(at.time().minute()) + ':'
                             + QByteArray::number(at.time().second()) + ":0;" + QByteArray::number(number) + ";\r");
            }
        }
        QCOMPARE(number, records);
    }

    void headerAndDecimalPoint_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("before"); // the file's content before the run; "-": no file
        QTest::addColumn<QByteArray>("header"); // expected first line, empty: none
        QTest::addColumn<QString>("firstRecord"); // pattern of the first record
        // The offset from UTC is matched as a pattern, since the fixed clock is in local time and
        // depends on the machine. The remaining parts of the stamp are known exactly.
        QTest::newRow("header in a new file")
            << QStringList{"--header"} << QByteArray("-") << QByteArray("iso;number;position;\r")
            << "^2026-03-07T09:05:07\\.042[+-]\\d\\d:\\d\\d;1;\\d+\\.\\d\\d;\r$";
        // The first line must still be the old record. A header in the middle of data would break
        // whatever reads the file as one table.
        QTest::newRow("no header in an existing file")
            << QStringList{"--header"} << QByteArray("0;0;0;\r\n") << QByteArray() << "^0;0;0;\r$";
        QTest::newRow("decimal comma") << QStringList{"--decimal-point", ","} << QByteArray("-") << QByteArray()
                                       << "^[^;]+;1;\\d+,\\d\\d;\r$";
        QTest::newRow("decimal point") << QStringList{"--decimal-point", "."} << QByteArray("-") << QByteArray()
                                       << "^[^;]+;1;\\d+\\.\\d\\d;\r$";
    }
    void headerAndDecimalPoint()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, header);
        QFETCH(QString, firstRecord);
        Rig rig;
        SimCounter::Parameters p = rig.counter->parameters();
        // Gives the position two decimals, so that there is a decimal sign to look at in the
        // patterns above.
        p.DP = 2;
        rig.counter->setParameters(p);
        const QString file = rig.path("h.csv");
        // The inner block closes the file before the run, so the old content is on disk when the
        // program opens it.
        if (before != "-") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        QCOMPARE(rig.run(QStringList{"--record", file, "--records", "2", "--columns", "iso,number,position"} + options),
                 exitstatus::Done);
        QList<QByteArray> lines = linesOf(test::readBytes(file));
        // Removes the header from the list, so that lines.first() below is the first record in
        // every row.
        if (!header.isEmpty())
            QCOMPARE(lines.takeFirst(), header);
        QVERIFY2(QRegularExpression(firstRecord).match(QString::fromLatin1(lines.first())).hasMatch(),
                 lines.first().constData());
    }

    // Two recorders on one file would mix their lines. The second has to be turned away with the
    // name of the file and the process that holds it, and the first must find its content
    // untouched.
    void secondRecorderOnAFileIsRefused()
    {
        Rig rig;
        const QString file = rig.path("shared.csv");
        // Another recorder holds the file (in this process: a lock is per
        // open, not per process).
        RecordFile other;
        QVERIFY(other.open(file));
        QVERIFY(other.append("held;\r\n"));
        other.close(); // closed between two records, still held

        QCOMPARE(rig.run({"--record", file, "--records", "3"}), exitstatus::FileError);
        QVERIFY2(rig.errText.contains(file), qPrintable(rig.errText));
        // The holder is this very process, so its own process ID has to appear in the message.
        QVERIFY2(rig.errText.contains(QStringLiteral("in use by another recorder (process %1").arg(::getpid())),
                 qPrintable(rig.errText));
        QCOMPARE(test::readBytes(file), QByteArray("held;\r\n"));
        // The file is claimed before the counter is spoken to: a refused recording sends nothing
        // at all.
        QVERIFY(rig.counter->writtenReports().empty());

        // Given up: the next recorder takes it.
        other.release();
        QCOMPARE(rig.run({"--record", file, "--records", "3", "--columns", "number"}), exitstatus::Done);
        // The held line plus three new ones. The recording appends to the file and does not start
        // it afresh.
        QCOMPARE(linesOf(test::readBytes(file)).size(), 4);
    }

    // The file may be opened only once there is a counter to record from, or a failed start would
    // leave an empty file.
    void nothingCreatedWithoutACounter()
    {
        Rig rig(false);
        QCOMPARE(rig.run({"--record", rig.path("none.csv"), "--records", "3"}), exitstatus::NoCounter);
        QVERIFY(!QFile::exists(rig.path("none.csv")));
    }

    void listMarksCountersWithTheirAccess()
    {
        Rig rig(false);
        // A device with other IDs, to show that the list covers it without marking it as a
        // counter. Its IDs must come out as four hexadecimal digits in capitals, 00AB with its
        // zeros.
        SimBus::DeviceSetup mouse;
        mouse.info.vendorId = 0x1234;
        mouse.info.productId = 0x00AB;
        mouse.info.port = QStringLiteral("3-2");
        rig.bus.plug(mouse, false);
        auto queryOnly = SimBus::counterSetup();
        queryOnly.readWrite = false;
        // Without a serial number the list says so in brackets, and does not leave a gap or an
        // empty "serial:".
        queryOnly.info.serial.clear();
        rig.bus.plug(queryOnly, false);
        // Refused, and listed before a usable counter: its hint is printed
        // all the same.
        auto refused = SimBus::counterSetup();
        refused.permissionDenied = true;
        refused.info.serial = QStringLiteral("R1");
        rig.bus.plug(refused, false);
        auto usable = SimBus::counterSetup(rig.counter);
        usable.info.port = QStringLiteral("1-1.2");
        rig.bus.plug(usable, false);

        // Listing succeeds even though one device refuses access; that is told on standard error
        // only.
        QCOMPARE(rig.run({"--list"}), exitstatus::Done);
        // The whole text is compared, so the order of plugging, the two spaces between fields and
        // the four kinds of access are part of what scripts may rely on.
        QCOMPARE(rig.outText,
                 QStringLiteral("/dev/hidraw-sim0  Device VID=1234 PID=00AB  (no serial)  port:3-2  [read/write]\n"
                                "/dev/hidraw-sim1  NORVI-K  (no serial)  (no port)  [counter, query-only]\n"
                                "/dev/hidraw-sim2  NORVI-K  serial:R1  (no port)  [counter, no permission]\n"
                                "/dev/hidraw-sim3  NORVI-K  serial:SIM0001  port:1-1.2  [counter, read/write]\n"));
        QVERIFY2(rig.errText.contains(QStringLiteral("no permission to open the counter at /dev/hidraw-sim2")),
                 qPrintable(rig.errText));
        QVERIFY2(rig.errText.contains(QStringLiteral("hint: a counter needs read/write access")),
                 qPrintable(rig.errText));
        // Four counters and no --device: --list sends nothing to any of them.
        QVERIFY(rig.counter->writtenReports().empty());

        // JSON: the same devices, strings as the devices told them.
        rig.outText.clear();
        QCOMPARE(rig.run({"--list", "--json"}), exitstatus::Done);
        const QJsonArray devices = QJsonDocument::fromJson(rig.outText.toUtf8()).array();
        QCOMPARE(devices.size(), 4);
        QCOMPARE(devices[3].toObject()["serial"].toString(), QStringLiteral("SIM0001"));
        QCOMPARE(devices[3].toObject()["port"].toString(), QStringLiteral("1-1.2"));
        QCOMPARE(devices[3].toObject()["access"].toString(), QStringLiteral("read/write"));
        QCOMPARE(devices[2].toObject()["access"].toString(), QStringLiteral("no permission"));
        // The device with foreign IDs is in the array too; the flag is what tells it from a
        // counter.
        QCOMPARE(devices[0].toObject()["counter"].toBool(), false);
    }

    // --wait counts for every command: a counter plugged in while waiting is
    // used; none in time is "no counter" after the wait.
    void waitServesEveryCommand_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("plugLater");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::newRow("get") << QStringList{"--get", "--wait", "30"} << true << exitstatus::Done << "1. P1 = ";
        QTest::newRow("set") << QStringList{"--set", "LED=2", "--wait", "30s"} << true << exitstatus::Done
                             << "15. LED = 2";
        QTest::newRow("reset") << QStringList{"--reset-counter", "--wait", "30"} << true << exitstatus::Done
                               << "counter reset";
        QTest::newRow("factory settings")
            << QStringList{"--factory-settings", "--yes", "--wait", "1m"} << true << exitstatus::Done << "1. P1 = ";
        QTest::newRow("list") << QStringList{"--list", "--wait", "30"} << true << exitstatus::Done
                              << "NORVI-K  serial:SIM0001";
        QTest::newRow("record") << QStringList{"--record", "w.csv", "--records", "1", "--wait", "30"} << true
                                << exitstatus::Done << "";
        QTest::newRow("reset, none in time")
            << QStringList{"--reset-counter", "--wait", "400ms"} << false << exitstatus::NoCounter << "";
        QTest::newRow("list, none in time")
            << QStringList{"--list", "--wait", "400ms"} << false << exitstatus::Done << "";
    }
    void waitServesEveryCommand()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, plugLater);
        QFETCH(int, status);
        QFETCH(QString, out);
        Rig rig(false);
        const qsizetype record = args.indexOf(QStringLiteral("--record"));
        // The word after --record is the file name. It is moved into the rig's folder so that
        // nothing is written to the working directory.
        if (record >= 0)
            args[record + 1] = rig.path(args[record + 1]);
        if (plugLater)
            QTimer::singleShot(300, &rig.bus, [&rig] { rig.bus.plug(SimBus::counterSetup(rig.counter)); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rig.run(args), status);
        // Waited for the counter, not given up at once.
        QVERIFY(clock.elapsed() >= 300);
        QVERIFY2(rig.outText.contains(out), qPrintable(rig.outText));
        QVERIFY2(allLinesNamed(rig.errText), qPrintable(rig.errText));
        if (record >= 0)
            QVERIFY2(rig.errText.contains(QStringLiteral("norvik-pc: 1 record written to ")), qPrintable(rig.errText));
    }

    // A signal is a requested end: status 0, also while still waiting for a
    // counter (systemctl --user stop with none plugged in).
    void signalWhileWaitingEndsWell_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("record") << QStringList{"--record", "s.csv", "--wait", "1d"};
        QTest::newRow("get") << QStringList{"--get", "--wait", "1d"};
        QTest::newRow("reset") << QStringList{"--reset-counter", "--wait", "1d"};
        QTest::newRow("list") << QStringList{"--list", "--wait", "1d"};
    }
    void signalWhileWaitingEndsWell()
    {
        QFETCH(QStringList, args);
        Rig rig(false);
        const qsizetype record = args.indexOf(QStringLiteral("--record"));
        if (record >= 0)
            args[record + 1] = rig.path(args[record + 1]);
        // Raised from the event loop of run(), so the program's handling of SIGTERM must be in
        // place by then; the default action would end the test process.
        QTimer::singleShot(300, [] { ::raise(SIGTERM); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rig.run(args), exitstatus::Done);
        // Not the day it was told to wait.
        QVERIFY2(clock.elapsed() < 60'000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        QVERIFY2(allLinesNamed(rig.errText), qPrintable(rig.errText));
        // --list is left out of this check, as it need not say that it was stopped.
        if (!args.contains(QStringLiteral("--list")))
            QVERIFY2(rig.errText.contains(QStringLiteral("stopped")), qPrintable(rig.errText));
    }

    // --json carries what the counter holds: the float32 as the shortest
    // decimal that reads back to it, not the display's rounding.
    void jsonCarriesTheStoredValues_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("dp");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("P1 0.3, DP 0") << "P1" << 0.3f << 0 << "0.3"
                                      << "1. P1 = 0";
        QTest::newRow("P2 negative, DP 1") << "P2" << -12.34f << 1 << "-12.34"
                                           << "2. P2 = -12.3";
        QTest::newRow("OFFS 2.5, DP 0") << "OFFS" << 2.5f << 0 << "2.5"
                                        << "6. OFFS = 3";
        // The page shows PtIn with the float's fifteen digits.
        QTest::newRow("PtIn 0.1") << "PtIn" << 0.1f << 3 << "0.1"
                                  << "3. PtIn = 0.100000001490116";
        QTest::newRow("P1 with more digits than DP") << "P1" << 123456.7f << 0 << "123456.7"
                                                     << "1. P1 = 123457";
        QTest::newRow("DIV, a whole number") << "DIV" << 7.0f << 2 << "7"
                                             << "5. DIV = 7";
    }
    void jsonCarriesTheStoredValues()
    {
        QFETCH(QString, name);
        QFETCH(float, value);
        QFETCH(int, dp);
        QFETCH(QString, json);
        QFETCH(QString, text);
        Rig rig;
        SimCounter::Parameters p = rig.counter->parameters();
        // The chain of conditions below yields the chosen member itself, not a copy, since its
        // branches are floats of the same object. That is why it can stand on the left of the
        // assignment. Any name not listed ends at DIV.
        p.DP = std::uint8_t(dp);
        (name == u"P1"         ? p.P1
             : name == u"P2"   ? p.P2
             : name == u"PtIn" ? p.PtIn
             : name == u"OFFS" ? p.OFFS
                               : p.DIV) = value;
        rig.counter->setParameters(p);

        QCOMPARE(rig.run({"--get", "--json"}), exitstatus::Done);
        // Looks at the raw text, because parsing would hide extra digits. The comma and newline
        // behind the number make sure that it ends where expected.
        QVERIFY2(rig.outText.contains(QStringLiteral("    \"%1\": %2,\n").arg(name, json)), qPrintable(rig.outText));
        const QJsonObject o = QJsonDocument::fromJson(rig.outText.toUtf8()).object();
        // The way back: the decimal read as a double and narrowed to a float must give the stored
        // value exactly.
        QCOMPARE(float(o[name].toDouble()), value);

        // The text form keeps the settings page's rounding.
        rig.outText.clear();
        QCOMPARE(rig.run({"--get"}), exitstatus::Done);
        QVERIFY2(rig.outText.contains(text + QLatin1Char('\n')), qPrintable(rig.outText));
    }

    // Reads the keys from the text with a pattern, since QJsonObject sorts its keys and would lose
    // the order that is being tested.
    void jsonKeysInTheOrderOfTheText()
    {
        Rig rig;
        QCOMPARE(rig.run({"--get", "--json"}), exitstatus::Done);
        QStringList keys;
        // Exactly four spaces before the quote, so keys of nested objects on deeper lines are not
        // collected.
        const QRegularExpression key(QStringLiteral("^    \"(\\w+)\": "));
        for (const QString &l : rig.outText.split(QLatin1Char('\n'))) {
            const auto m = key.match(l);
            if (m.hasMatch())
                keys << m.captured(1);
        }
        QStringList expected{"version"};
        // Taken from the parameter table, so a new parameter is expected here without a change to
        // the test.
        for (const auto &p : ParameterTable::All())
            expected << p.name;
        QCOMPARE(keys, expected);
        QVERIFY(rig.outText.startsWith(QStringLiteral("{\n")) && rig.outText.endsWith(QStringLiteral("}\n")));
    }

    // What only a whole process shows: every command checks that its output
    // went out (a full disk is status 3, not success).
    void failedStandardOutputIsAFileError_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("get --json") << QStringList{"--get", "--json"};
        QTest::newRow("get") << QStringList{"--get"};
        QTest::newRow("list") << QStringList{"--list"};
        QTest::newRow("help") << QStringList{"--help"};
        QTest::newRow("version") << QStringList{"--version"};
        QTest::newRow("set") << QStringList{"--set", "LED=3"};
        QTest::newRow("reset") << QStringList{"--reset-counter"};
        QTest::newRow("factory settings") << QStringList{"--factory-settings", "--yes"};
    }
    void failedStandardOutputIsAFileError()
    {
        NORVIK_SKIP_CHILD_PROCESSES_UNDER_TSAN();
        QFETCH(QStringList, args);
        QProcess p;
        p.setProcessEnvironment(withoutDisplay());
        // Writes to /dev/full fail with "No space left on device". The redirection has to be set
        // before the process starts.
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(demoPath(), args);
        QVERIFY(p.waitForFinished(60'000));
        // Checked before the exit code, which has no meaning for a process that crashed.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), exitstatus::FileError);
        QVERIFY2(
            err.contains(QStringLiteral("norvik-pc-demo: cannot write to standard output: No space left on device")),
            qPrintable(err));
    }

    // Without a command the arguments belong to the window; without a display
    // the window says so instead of Qt aborting.
    void windowArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; empty: no display at all
        QTest::addColumn<int>("status"); // -1: the window runs
        QTest::addColumn<QString>("err");
        QTest::newRow("no display, no options") << QStringList{} << "" << 1 << "norvik-pc-demo: no display found";
        QTest::newRow("no display, unknown option") << QStringList{"--frobnicate"} << "" << 1 << "no display found";
        QTest::newRow("help-all, not offered")
            << QStringList{"--help-all"} << "offscreen" << 1 << "norvik-pc-demo: unknown option \"--help-all\"";
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << "offscreen" << 1 << "unknown option";
        QTest::newRow("Qt's platform option") << QStringList{"-platform", "offscreen"} << "" << -1 << "";
        QTest::newRow("Qt's right-to-left option") << QStringList{"-reverse"} << "offscreen" << -1 << "";
    }
    void windowArguments()
    {
        NORVIK_SKIP_CHILD_PROCESSES_UNDER_TSAN();
        QFETCH(QStringList, args);
        QFETCH(QString, platform);
        QFETCH(int, status);
        QFETCH(QString, err);
        QTemporaryDir dir; // the window's config.ini goes beside a copy, not beside the build's demo
        QProcessEnvironment env = withoutDisplay();
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(demoPath(), args);
        QVERIFY(p.waitForStarted());
        // Negative is the marker for rows in which the window is expected to stay open, so there
        // is no exit code to compare.
        if (status < 0) {
            // The window took the options and runs; nothing refused.
            QVERIFY(!p.waitForFinished(3'000));
            // The window does not end by itself. The wait that follows collects the process, so
            // that p is not destroyed while its child still runs and the error text is complete.
            p.kill();
            p.waitForFinished();
            const QString text = QString::fromUtf8(p.readAllStandardError());
            QVERIFY2(!text.contains(QStringLiteral("unknown option"), Qt::CaseInsensitive), qPrintable(text));
            return;
        }
        QVERIFY(p.waitForFinished(30'000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), status);
        const QString text = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(text.contains(err), qPrintable(text));
    }
};

// Runs the tests on a QCoreApplication, so they need no display. The .moc include below is
// required because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_HeadlessProgram)
#include "tst_HeadlessProgram.moc"
