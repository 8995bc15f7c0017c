// The one recording session behind both front ends: the window's recording
// group and the command line drive it and write the same lines.
#include "cli/CommandLine.h"
#include "cli/HeadlessProgram.h"
#include "device/Messages.h"
#include "device/sim/SimBus.h"
#include "device/sim/SimCounter.h"
#include "recording/RecordLine.h"
#include "session/RecordingSession.h"
#include "trend/TrendHistory.h"
#include "support/TestFiles.h"
#include "views/measure/RecordingGroup.h"

#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <unistd.h>

using namespace norvik;

namespace {

// Both front ends get this same moment, because with the real time the date and time columns of
// the two files could never be compared byte by byte.
const QDateTime FixedClock(QDate(2026, 3, 7), QTime(9, 5, 7, 42));

// A broker's publisher as the session sees it: it keeps what it is handed.
struct KeptRecords : RecordPublisher
{
    // Keeps the records in the order of the calls, so that number, time and values can be checked
    // after the run.
    QList<Record> records;
    void push(const Record &record) override { records << record; }
};

// Only DP and DIV are taken from here; the test copies them into the parameters the simulated
// counter already has, so the remaining ones keep their own values.
SimCounter::Parameters counterParameters()
{
    SimCounter::Parameters p;
    p.DP = 2; // both must format with the counter's decimal places
    p.DIV = 3.0f;
    return p;
}

} // namespace

class tst_RecordingSession : public QObject
{
    Q_OBJECT
private slots:
    void windowAndCommandLineWriteTheSameLines_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("rateIndex");
        QTest::newRow("every report") << "100 / s." << 0;
        QTest::newRow("every tenth") << "10 / s." << 3;
    }
    void windowAndCommandLineWriteTheSameLines()
    {
        QFETCH(QString, rate);
        QFETCH(int, rateIndex);
        // At every tenth report 200 records take 2000 reports, so a slip of a single report
        // between the two front ends would show in the values.
        constexpr int Records = 200;
        QTemporaryDir dir;

        // The command line, on a counter whose stream starts once its
        // configuration is in (the stream of a fresh counter).
        const auto counter = std::make_shared<SimCounter>();
        SimCounter::Parameters p = counter->parameters();
        p.DP = counterParameters().DP;
        p.DIV = counterParameters().DIV;
        counter->setParameters(p);
        counter->setReportRate(0);
        counter->setStreaming(false);
        SimBus bus;
        bus.plug(SimBus::counterSetup(counter), false);
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        HeadlessProgram program(bus, out, err);
        program.setClock([] { return FixedClock; });
        // Connected before run(), since run() carries out the whole recording and returns only at
        // its end. A report sent ahead of the configuration would shift the count of reports and
        // with it the lines of the slower rate.
        connect(&program.session(), &HeadlessSession::configurationReceived, this,
                [&counter] { counter->setStreaming(true); });
        const QString cliFile = dir.filePath("cli.csv");
        QCOMPARE(program.run(CommandLine::Parse(
                     {"norvik-pc", "--record", cliFile, "--rate", rate, "--records", QString::number(Records),
                      "--columns", "date,time,number,outputs,position,speed,cycles", "--decimal-point", ","})),
                 exitstatus::Done);

        // The window's recording group, fed the same reports as the window's
        // data handler stores them.
        SimCounter reference;
        // A second counter with the same parameters stands in for the first, whose stream the
        // command line has already used up.
        reference.setParameters(p);
        reference.setReportRate(0);
        AppState state;
        // The window side is told the decimal places directly, while the command line has to take
        // them from the counter's configuration. Equal files show that both arrive at the same
        // format.
        state.DecimalPlaces = p.DP;
        state.DecimalSeparator = QLatin1Char(',');
        state.MeasurementsFlowing = 1;
        RecordingSession session(state);
        RecordingGroup group(session);
        group.recorder().setClock([] { return FixedClock; });
        const QString windowFile = dir.filePath("window.csv");
        group.setAcquisition(true);
        group.setRateIndex(rateIndex);
        // The seven values are set by position and match the seven names given to --columns above;
        // the Iso column stays off on both sides.
        group.setColumns({true, true, true, true, true, true, true});
        group.setFileName(windowFile);
        std::uint8_t buf[SimCounter::InputReportLength];
        // Bounded by records and not by reports, so the same loop serves both rates.
        while (group.recorder().RecordNumber < Records) {
            const int n = reference.readReport(buf, sizeof buf, 1000);
            QVERIFY(n > 0);
            // The code is in the second byte of the buffer, and decoding starts there too, which
            // is why the length passed on is n - 1. Reports of another kind must not count towards
            // the rate.
            if (buf[1] != code::MeasurementReport)
                continue;
            // Stored before the tick, because the tick records whatever the shared state holds at
            // that moment.
            state.Snapshot = DecodeMeasurementReport(QByteArrayView(buf + 1, n - 1));
            group.RecordingTick();
        }
        group.setAcquisition(false);
        // The handler of the checkbox is called by hand after the box is cleared; this ends the
        // recording before the file is read.
        group.Checkbox_AcquistionClick();

        const QByteArray cli = test::readBytes(cliFile);
        QCOMPARE(test::linesOf(cli).size(), Records);
        // The line count was checked first, so two empty files cannot pass as equal.
        QCOMPARE(cli, test::readBytes(windowFile));
    }

    void publishersGetWhatTheFileGets_data()
    {
        QTest::addColumn<int>("rateIndex");
        QTest::addColumn<int>("reportsPerRecord");
        QTest::newRow("every report") << 0 << 1;
        QTest::newRow("every tenth") << 3 << 10;
    }
    void publishersGetWhatTheFileGets()
    {
        // Every record the file gets goes to each attached publisher, in
        // order, numbered and timed as its line; the trend history keeps
        // every report, recorded or not. A detached publisher gets no more.
        QFETCH(int, rateIndex);
        QFETCH(int, reportsPerRecord);
        constexpr int Reports = 250;
        QTemporaryDir dir;
        AppState state;
        state.MeasurementsFlowing = 1;
        state.DecimalPlaces = 2;
        state.DecimalSeparator = QLatin1Char(',');
        RecordingSession session(state);
        qint64 tick = 0;
        // Reads `tick` by reference, so the time moves only when a report is sent, by 10 ms each,
        // which matches 100 reports a second.
        session.recorder().setClock([&tick] { return FixedClock.addMSecs(tick); });
        TrendHistory &history = session.keepTrendHistory();
        KeptRecords first, second, late;
        session.attachPublisher(first);
        session.attachPublisher(second);
        session.attachPublisher(first); // once is enough
        Recorder::Controls controls;
        controls.Acquisition = true;
        controls.RateIndex = rateIndex;
        controls.Columns = {true, true, true, true, true, true, true};
        controls.Path = dir.filePath("r.csv");
        const auto report = [&](int i) {
            // 1.25 and its multiples used here are exact in a float, so positions can be compared
            // exactly. The other values repeat with different periods, so a record paired with the
            // wrong report would stand out.
            state.Snapshot.Position = float(i) * 1.25f;
            state.Snapshot.Speed = float(i % 17);
            state.Snapshot.Cycles = float(i / 3);
            state.Snapshot.IoState = std::uint8_t(i % 4);
            tick += 10;
            session.RecordingTick(controls);
        };
        for (int i = 0; i < Reports; ++i)
            report(i);
        session.detachPublisher(second);
        // Attached and detached with no report in between, so it must end up empty.
        session.attachPublisher(late);
        session.detachPublisher(late);
        for (int i = Reports; i < 2 * Reports; ++i)
            report(i);
        session.recorder().AcquisitionSwitchedOff();

        const QList<QByteArray> lines = test::linesOf(test::readBytes(controls.Path));
        // 500 reports give 500 lines, or 50 at every tenth report.
        QCOMPARE(lines.size(), 2 * Reports / reportsPerRecord);
        QCOMPARE(first.records.size(), lines.size());
        QByteArray published;
        for (int k = 0; k < first.records.size(); ++k) {
            const Record &r = first.records[k];
            QCOMPARE(r.Number, k + 1);
            // Turns the published records back into lines with the same formatter. If these equal
            // the lines of the file, then number, time and values agree for each record.
            published += BuildRecordLine(r.Time, r.Values, controls.Columns, r.Number, state.DecimalPlaces,
                                         state.DecimalSeparator);
        }
        QCOMPARE(test::linesOf(published), lines);
        // The second publisher was detached halfway, so it holds the records of the first 250
        // reports only: 250, or 25 at the slower rate.
        QCOMPARE(second.records.size(), Reports / reportsPerRecord);
        for (int k = 0; k < second.records.size(); ++k)
            QCOMPARE(second.records[k].Number, first.records[k].Number);
        QVERIFY(late.records.isEmpty());
        // The history holds 500 entries at either rate, since it does not depend on which reports
        // were recorded.
        QCOMPARE(history.buffer().size(), std::size_t(2 * Reports));
        // Entries count from 0, so entry 250 is the first report of the second half, with position
        // 250 * 1.25 = 312.5.
        QCOMPARE(history.buffer().valueAt(TrendValue::Position, std::uint64_t(Reports)), float(Reports) * 1.25f);
    }

    void aChangedFailureIsToldOnce()
    {
        // Both front ends tell a failure when it changes, not at every
        // record: failing, failing still, writing again.
        QTemporaryDir dir;
        AppState state;
        state.MeasurementsFlowing = 1;
        RecordingSession session(state);
        bool full = true;
        // The file itself can be opened and only the writing is refused, so a new attempt is made
        // at the next record without a close request.
        session.recorder().setWriteFunction([&full](int fd, const void *data, size_t size) -> ssize_t {
            if (full) {
                errno = ENOSPC;
                return -1;
            }
            return ::write(fd, data, size);
        });
        Recorder::Controls controls;
        controls.Acquisition = true;
        controls.Columns.DataCnt = true;
        controls.Path = dir.filePath("r.csv");
        QList<bool> changed;
        for (int i = 0; i < 3; ++i)
            changed << session.RecordingTick(controls).FailureChanged;
        // All three ticks fail for the same reason, but only the first one changes the failure
        // from none to some.
        QCOMPARE(changed, (QList<bool>{true, false, false}));
        QVERIFY(!session.failure().isEmpty());
        full = false;
        const RecordingSession::Outcome back = session.RecordingTick(controls);
        QVERIFY(back.RecordWritten);
        // Recovery counts as a change as well, so a front end learns when to take its message
        // down; the success after it is no longer news.
        QVERIFY(back.FailureChanged);
        QVERIFY(session.failure().isEmpty());
        QVERIFY(!session.RecordingTick(controls).FailureChanged);
    }
};

QTEST_MAIN(tst_RecordingSession)
#include "tst_RecordingSession.moc"
