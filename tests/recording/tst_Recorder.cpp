/*
 * Feeds a Recorder one report at a time through RecordingTick and checks what it returns, its
 * counters and the lines that reach a temporary file. A second, slower input is DisplayTick, which
 * raises the close request in the shared AppState and times the save lamp. The two meet in that
 * request: display ticks raise it, and a later record closes the file or, after a failed opening,
 * uses it up on a new attempt. The clock and the write function are replaced where a test needs
 * fixed times or a full disk, so no test waits for real time.
 */
#include "recording/RateTable.h"
#include "recording/Record.h"
#include "recording/Recorder.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <limits>
#include <unistd.h>

using namespace norvik;

namespace {

// The lines of the file at `path`; none when it cannot be read.
QList<QByteArray> linesOf(const QString &path)
{
    // The split leaves the carriage return of each line end in place, which is why expected lines
    // end in \r.
    return test::linesOf(test::readBytes(path));
}

// One recording window's worth of state: the shared values, the recorder and
// what the group's controls would show.
struct Bench
{
    QTemporaryDir dir;
    AppState state;
    // Built from `state`, so it has to be declared below it. Members are destroyed in reverse
    // order, so the recorder is gone before the state and the temporary folder are.
    Recorder recorder{state};
    Recorder::Controls controls;

    Bench()
    {
        state.MeasurementsFlowing = 1;
        controls.Acquisition = true;
        // Index 0 writes at each report, so in tests that leave it alone the number of reports is
        // also the number of records.
        controls.RateIndex = 0;
        controls.Columns.DataCnt = true; // the record number tells the lines apart
        controls.Path = path("rec.csv");
        recorder.setClock([] { return QDateTime(QDate(2013, 3, 7), QTime(9, 5, 7, 42)); });
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    // Sends n reports; gives the 1-based numbers of the reports that wrote.
    QList<int> reports(int n)
    {
        // The numbering starts again at 1 with each call. A single report that writes gives {1},
        // however many came before it.
        QList<int> wrote;
        for (int i = 1; i <= n; ++i) {
            if (recorder.RecordingTick(controls).RecordWritten)
                wrote << i;
        }
        return wrote;
    }
};

} // namespace

class tst_Recorder : public QObject
{
    Q_OBJECT
private slots:
    void rateTable();
    void rates_data();
    void rates();
    void firstRecordAtOnePerHour();
    void rateChangeKeepsTheCount();
    void offKeepsCounterAtZero();
    void noRateSelectedWritesNothing();
    void acquisitionLamp_data();
    void acquisitionLamp();
    void closeRequestClosesAfterNextRecord();
    void newPathTakesEffectAtNextOpening();
    void untickingClosesAtOnce();
    void numberingContinuesAndWraps();
    void relativePathAgainstWorkingDirectoryOfTheOpening();
    void missingFolderRetriedAtServedCloseRequest();
    void failedWriteMarksAndLeavesNoPartialLine();
    void observerGetsEveryRecordAsItsLine_data();
    void observerGetsEveryRecordAsItsLine();
    void displayTicksPaceTheClosing();
    void saveLamp_data();
    void saveLamp();
};

void tst_Recorder::rateTable()
{
    const QStringList expected = {"100 / s.",  "50 / s.", "20 / s.", "10 / s.", "1 / s.",
                                  "10 / min.", "1 / min", "10 / h.", "1 / h."};
    QCOMPARE(RateTable::ItemTexts(), expected);
    // A divisor of 0 stands for writing at each report. At 100 reports a second one hour is 100 *
    // 3600 = 360000 reports, the divisor at index 8. An index outside 0 to 8 gives no divisor
    // instead of the nearest one.
    QCOMPARE(RateTable::RateDivisor(0), std::optional<std::uint32_t>(0));
    QCOMPARE(RateTable::RateDivisor(8), std::optional<std::uint32_t>(360000));
    QVERIFY(!RateTable::RateDivisor(-1));
    QVERIFY(!RateTable::RateDivisor(9));
}

void tst_Recorder::rates_data()
{
    // clang-format off
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("reports");
    QTest::addColumn<QList<int>>("writing");

    QTest::newRow("100 / s.: every report") << 0 << 4 << QList<int>{1, 2, 3, 4};
    // The seventh report starts a new interval that is never completed, so it must not write. The
    // rows below overshoot or stop exactly on the interval for the same reason.
    QTest::newRow("50 / s.: 2nd, 4th, 6th") << 1 << 7 << QList<int>{2, 4, 6};
    QTest::newRow("20 / s.") << 2 << 11 << QList<int>{5, 10};
    QTest::newRow("10 / s.") << 3 << 21 << QList<int>{10, 20};
    QTest::newRow("1 / s.") << 4 << 250 << QList<int>{100, 200};
    QTest::newRow("10 / min.") << 5 << 1300 << QList<int>{600, 1200};
    QTest::newRow("1 / min") << 6 << 12000 << QList<int>{6000, 12000};
    QTest::newRow("10 / h.") << 7 << 72001 << QList<int>{36000, 72000};
    // clang-format on
}

void tst_Recorder::rates()
{
    QFETCH(int, index);
    QFETCH(int, reports);
    QFETCH(QList<int>, writing);
    Bench b;
    b.controls.RateIndex = index;
    QCOMPARE(b.reports(reports), writing);
    // The file is read while the recorder still has it open, so each record must already have
    // reached it and not sit in a buffer until closing.
    QCOMPARE(linesOf(b.controls.Path).size(), writing.size());
}

void tst_Recorder::firstRecordAtOnePerHour()
{
    Bench b;
    b.controls.RateIndex = 8;
    // One report short of the hour: the first record comes after a full interval, not at the start
    // of recording.
    QCOMPARE(b.reports(359999), QList<int>{});
    QCOMPARE(b.recorder.ReportCounter, 359999u);
    QVERIFY(b.recorder.RecordingTick(b.controls).RecordWritten);
    // The count restarts from zero at the writing report, so the next interval is again a full
    // 360000 reports.
    QCOMPARE(b.recorder.ReportCounter, 0u);
    QCOMPARE(linesOf(b.controls.Path), QList<QByteArray>{"1;\r"});
}

void tst_Recorder::rateChangeKeepsTheCount()
{
    Bench b;
    b.controls.RateIndex = 6; // 1 / min
    QCOMPARE(b.reports(5000), QList<int>{});
    b.controls.RateIndex = 4; // 1 / s.: 5001 >= 100
    // The count is already far past the new divisor, so the recorder has to test for reached or
    // passed. A test for equality with 100 would miss this report.
    QCOMPARE(b.reports(1), QList<int>{1});
}

void tst_Recorder::offKeepsCounterAtZero()
{
    Bench b;
    b.controls.RateIndex = 1;
    // One report out of the two needed leaves the counter at 1, so that the reset after switching
    // off can be seen.
    b.reports(1);
    QCOMPARE(b.recorder.ReportCounter, 1u);
    b.controls.Acquisition = false;
    QCOMPARE(b.reports(2), QList<int>{});
    QCOMPARE(b.recorder.ReportCounter, 0u);
    QVERIFY(!QFile::exists(b.controls.Path));
}

void tst_Recorder::noRateSelectedWritesNothing()
{
    Bench b;
    // An index of -1 means that nothing is selected. Such reports neither advance the counter nor
    // use up a record number, and no file is created.
    b.controls.RateIndex = -1;
    QCOMPARE(b.reports(5), QList<int>{});
    QCOMPARE(b.recorder.ReportCounter, 0u);
    QCOMPARE(b.recorder.RecordNumber, 0);
    QVERIFY(!QFile::exists(b.controls.Path));
}

void tst_Recorder::acquisitionLamp_data()
{
    // clang-format off
    QTest::addColumn<bool>("acquisition");
    QTest::addColumn<int>("flowing");
    QTest::addColumn<bool>("lit");
    QTest::newRow("on, reports flowing") << true << 1 << true;
    QTest::newRow("on, no counter") << true << 0 << false;
    QTest::newRow("off, reports flowing") << false << 1 << false;
    // clang-format on
}

void tst_Recorder::acquisitionLamp()
{
    QFETCH(bool, acquisition);
    QFETCH(int, flowing);
    QFETCH(bool, lit);
    Bench b;
    b.controls.Acquisition = acquisition;
    b.state.MeasurementsFlowing = std::uint8_t(flowing);
    QCOMPARE(b.recorder.RecordingTick(b.controls).AcquisitionLamp, lit);
}

void tst_Recorder::closeRequestClosesAfterNextRecord()
{
    Bench b;
    b.reports(3);
    QVERIFY(b.recorder.RecordFileOpen());
    b.state.RecordFileCloseRequest = 1;
    // The request alone does not close anything. The fourth record is still written to the open
    // file, and the file is closed and the request lowered within that same tick.
    b.reports(1);
    QVERIFY(!b.recorder.RecordFileOpen());
    QCOMPARE(b.state.RecordFileCloseRequest, 0);
    b.reports(1);
    QVERIFY(b.recorder.RecordFileOpen());
    // Every opening appends.
    QCOMPARE(linesOf(b.controls.Path), (QList<QByteArray>{"1;\r", "2;\r", "3;\r", "4;\r", "5;\r"}));

    // A request that is pending when recording starts closes right after the
    // first record.
    Bench c;
    // Opening the file successfully does not cancel the request. Only a request spent on a retry
    // after a failed opening leaves the file open.
    c.state.RecordFileCloseRequest = 1;
    c.reports(1);
    QVERIFY(!c.recorder.RecordFileOpen());
    QCOMPARE(c.state.RecordFileCloseRequest, 0);
}

void tst_Recorder::newPathTakesEffectAtNextOpening()
{
    Bench b;
    const QString first = b.controls.Path;
    const QString second = b.path("second.csv");
    b.reports(2);
    b.controls.Path = second;
    b.reports(2); // still into the open file
    // The path in the controls is read when a file is opened, so until then the recorder reports
    // the file it really writes to.
    QCOMPARE(b.recorder.openPath(), first);
    b.state.RecordFileCloseRequest = 1;
    b.reports(1); // served: written to the old file, then closed
    b.reports(2);
    QCOMPARE(linesOf(first), (QList<QByteArray>{"1;\r", "2;\r", "3;\r", "4;\r", "5;\r"}));
    // Record numbers run on across files: the second file starts at 6, not at 1.
    QCOMPARE(linesOf(second), (QList<QByteArray>{"6;\r", "7;\r"}));
}

void tst_Recorder::untickingClosesAtOnce()
{
    Bench b;
    b.reports(2);
    b.state.RecordFileCloseRequest = 1; // lowered by the close, too
    b.controls.Acquisition = false;
    // No report follows this call before the check, so the closing cannot be left to the next
    // tick.
    b.recorder.AcquisitionSwitchedOff();
    QVERIFY(!b.recorder.RecordFileOpen());
    QCOMPARE(b.state.RecordFileCloseRequest, 0);

    // Unticking a closed file changes nothing, not even a pending request.
    b.state.RecordFileCloseRequest = 1;
    b.recorder.AcquisitionSwitchedOff();
    QCOMPARE(b.state.RecordFileCloseRequest, 1);
    // Lowered by hand, because a pending request would close the file again right after the next
    // record and the check for an open file would fail.
    b.state.RecordFileCloseRequest = 0;

    b.controls.Acquisition = true;
    b.reports(1);
    QVERIFY(b.recorder.RecordFileOpen());
    QCOMPARE(linesOf(b.controls.Path), (QList<QByteArray>{"1;\r", "2;\r", "3;\r"}));
}

void tst_Recorder::numberingContinuesAndWraps()
{
    Bench b;
    // The field holds the last number used and is advanced before writing. From 2147483645 two
    // records get 2147483646 and 2147483647, and the third continues at -2147483648.
    b.recorder.RecordNumber = std::numeric_limits<std::int32_t>::max() - 2;
    b.reports(2);
    b.controls.Acquisition = false;
    b.recorder.AcquisitionSwitchedOff();
    // A report with acquisition off takes no number; otherwise the wrapped value would be one
    // further on.
    b.reports(1);
    b.controls.Acquisition = true;
    b.reports(1);
    QCOMPARE(linesOf(b.controls.Path), (QList<QByteArray>{"2147483646;\r", "2147483647;\r", "-2147483648;\r"}));
    QCOMPARE(b.recorder.RecordNumber, std::numeric_limits<std::int32_t>::min());
}

void tst_Recorder::relativePathAgainstWorkingDirectoryOfTheOpening()
{
    Bench b;
    const QString old = QDir::currentPath();
    QVERIFY(QDir::setCurrent(b.dir.path()));
    b.controls.Path = QStringLiteral("pomiary.csv");
    b.reports(1);
    // The working directory belongs to the whole process, so it is put back before anything later
    // in the run depends on it.
    QVERIFY(QDir::setCurrent(old));
    b.reports(1); // same open file, whatever the working directory now
    QCOMPARE(linesOf(b.path("pomiary.csv")).size(), 2);
}

void tst_Recorder::missingFolderRetriedAtServedCloseRequest()
{
    Bench b;
    b.controls.Path = b.path("later/rec.csv");
    // The recorder does not create the missing folder. The three due records fail, yet they use up
    // the numbers 1 to 3.
    QCOMPARE(b.reports(3), QList<int>{});
    QVERIFY(!b.recorder.RecordFileOpen());
    QVERIFY(!b.recorder.failure().isEmpty());

    // The folder appears; nothing is tried before the next close request.
    QVERIFY(QDir(b.dir.path()).mkdir("later"));
    // These three take the numbers 4 to 6. Creating the folder is not enough, because a failed
    // opening is not repeated at each report.
    QCOMPARE(b.reports(3), QList<int>{});
    QVERIFY(!QFile::exists(b.controls.Path));
    QVERIFY(!b.recorder.failure().isEmpty());

    b.state.RecordFileCloseRequest = 1;
    // The first report finds the request raised, opens the file and writes. The second shows that
    // the file stayed usable.
    QCOMPARE(b.reports(2), (QList<int>{1, 2}));
    QVERIFY(b.recorder.failure().isEmpty());
    QCOMPARE(b.state.RecordFileCloseRequest, 0);
    QVERIFY(b.recorder.RecordFileOpen()); // the request was spent on the retry
    // Numbers of the records that could not be written are not reused.
    QCOMPARE(linesOf(b.controls.Path), (QList<QByteArray>{"7;\r", "8;\r"}));
}

void tst_Recorder::failedWriteMarksAndLeavesNoPartialLine()
{
    Bench b;
    // Puts one complete line into the file first, so the cut after the failure must stop at the
    // end of that line and not empty the file.
    b.reports(1);
    // A disk that fills up in the middle of a line: half of it goes in, the
    // rest is refused. The half line must be cut away again.
    bool failing = true;
    bool halfDone = false;
    b.recorder.setWriteFunction([&](int fd, const void *data, size_t size) -> ssize_t {
        if (!failing)
            return ::write(fd, data, size);
        if (!halfDone) {
            halfDone = true;
            // A write may accept fewer bytes than it was given. Of the 4 bytes of "2;\r\n" 2 go
            // in, so the recorder has to ask again for the rest and meets the error on that second
            // call.
            return ::write(fd, data, size / 2);
        }
        // A caller of write learns the reason of a failure from errno, so the replacement sets it
        // just as the real call does.
        errno = ENOSPC;
        return -1;
    });
    QCOMPARE(b.reports(1), QList<int>{});
    QVERIFY(!b.recorder.failure().isEmpty());
    failing = false;
    // A failed write differs from a failed opening: the next due record simply tries again, with
    // no close request needed.
    QCOMPARE(b.reports(1), QList<int>{1});
    QVERIFY(b.recorder.failure().isEmpty());
    QCOMPARE(linesOf(b.controls.Path), (QList<QByteArray>{"1;\r", "3;\r"}));
}

void tst_Recorder::observerGetsEveryRecordAsItsLine_data()
{
    // clang-format off
    QTest::addColumn<bool>("withoutFile");
    QTest::newRow("with the file") << false;
    QTest::newRow("without a file") << true;
    // clang-format on
}

void tst_Recorder::observerGetsEveryRecordAsItsLine()
{
    QFETCH(bool, withoutFile);
    Bench b;
    b.controls.RateIndex = 3; // every tenth report
    b.controls.Columns.Time = true;
    b.controls.WithoutFile = withoutFile;
    // A clock that moves on at every reading: the record must carry the one
    // reading of its own line.
    int ms = 0;
    // Each reading is 7 ms later than the one before. If the line and the observer's record took
    // separate readings, their milliseconds would differ and the comparison below would fail.
    b.recorder.setClock([&ms] { return QDateTime(QDate(2026, 12, 16), QTime(12, 0)).addMSecs(ms += 7); });
    QList<Record> seen;
    b.recorder.setRecordObserver([&seen, &b](const Record &r) {
        // The observer is called inside RecordingTick, while the shared snapshot still holds the
        // recorded report. A failed comparison here returns from the lambda only, though the test
        // is still marked as failed.
        QCOMPARE(r.Values.Position, b.state.Snapshot.Position);
        seen << r;
    });
    for (int i = 1; i <= 40; ++i) {
        b.state.Snapshot.Position = float(i);
        QVERIFY(b.recorder.RecordingTick(b.controls).RecordWritten == (i % 10 == 0));
    }
    b.recorder.AcquisitionSwitchedOff();
    QCOMPARE(seen.size(), 4);
    if (withoutFile) {
        QVERIFY(!QFile::exists(b.controls.Path));
        // Records are numbered in the same way when no file is written.
        QCOMPARE(seen.last().Number, 4);
        return;
    }
    const QList<QByteArray> lines = linesOf(b.controls.Path);
    QCOMPARE(lines.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QTime t = seen[i].Time.time();
        QCOMPARE(seen[i].Number, i + 1);
        // With a record at each tenth report, record 1 carries the values of report 10, record 2
        // those of report 20, up to report 40.
        QCOMPARE(seen[i].Values.Position, float(10 * (i + 1)));
        QCOMPARE(lines[i],
                 QByteArray("%1:%2:%3:%4;%5;\r")
                     .replace("%1", QByteArray::number(t.hour()))
                     .replace("%2", QByteArray::number(t.minute()))
                     .replace("%3", QByteArray::number(t.second()))
                     .replace("%4", QByteArray::number(t.msec()))
                     .replace("%5", QByteArray::number(i + 1)));
    }
}

QTEST_GUILESS_MAIN(tst_Recorder)
#include "tst_Recorder.moc"

void tst_Recorder::displayTicksPaceTheClosing()
{
    Bench b;
    const auto tick = [&b](int n) {
        for (int i = 0; i < n; ++i)
            b.recorder.DisplayTick(b.controls.RateIndex);
    };
    QCOMPARE(Recorder::DisplayTickMs, 100);
    // 50 ticks of 100 ms make exactly 5.0 s, which is not yet enough to raise the request.
    tick(50);
    QCOMPARE(b.state.RecordFileCloseRequest, 0);
    tick(1); // the 51st: 5.1 s
    QCOMPARE(b.state.RecordFileCloseRequest, 1);
    QCOMPARE(b.recorder.CloseTickCounter, 0u);
    // Not raised again while pending; the count starts over from the raise.
    tick(50);
    QCOMPARE(b.recorder.CloseTickCounter, 50u);

    // A path that cannot be opened is tried again at the next raise, not
    // before: the pending request is spent on the first retry.
    b.controls.Path = b.path("later/rec.csv");
    // The first report spends the pending request on an opening that fails, and the second has
    // none left to spend, so only one attempt is made.
    QCOMPARE(b.reports(2), QList<int>{});
    QCOMPARE(b.state.RecordFileCloseRequest, 0);
    QVERIFY(!b.recorder.failure().isEmpty());
    QVERIFY(QDir(b.dir.path()).mkdir("later"));
    // The folder now exists, but no request is pending, so the opening is not tried and these
    // records are lost.
    QCOMPARE(b.reports(3), QList<int>{});
    tick(1); // the 51st since the last raise
    QCOMPARE(b.state.RecordFileCloseRequest, 1);
    QCOMPARE(b.reports(1), QList<int>{1});
    QVERIFY(b.recorder.failure().isEmpty());
    b.state.RecordFileCloseRequest = 0;
    QVERIFY(b.recorder.RecordFileOpen());
    tick(50);
    // Only 50 ticks have passed since the last raise, so this record leaves the file open.
    QCOMPARE(b.reports(1), QList<int>{1});
    QVERIFY(b.recorder.RecordFileOpen());
    tick(1);
    QCOMPARE(b.reports(1), QList<int>{1}); // written, then closed
    QVERIFY(!b.recorder.RecordFileOpen());
    // The three lines come from the successful retry, the record after 50 ticks and the record
    // that closed the file.
    QCOMPARE(linesOf(b.controls.Path).size(), 3);
}

void tst_Recorder::saveLamp_data()
{
    // clang-format off
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("ticksBefore"); // display ticks before the reports
    QTest::addColumn<int>("reports");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<bool>("lit");
    QTest::addColumn<int>("offs"); // ticks that switched the lamp off

    // 100 reports a second, a display tick every 10 of them.
    QTest::newRow("1 / s.: lit through the 4th tick") << 4 << 0 << 100 << 4 << true << 0;
    // SaveLampOff reports the moment of switching off, not the dark state: of 20 ticks only the
    // fifth returns it.
    QTest::newRow("1 / s.: off on the 5th, told once") << 4 << 0 << 100 << 20 << false << 1;
    QTest::newRow("1 / h.: off on the 5th") << 8 << 0 << 360000 << 5 << false << 1;
    // If ticks were counted from the start, 30 + 4 would be well past five and the lamp would be
    // dark. The count has to begin at the record.
    QTest::newRow("ticks before the record do not count") << 4 << 30 << 100 << 4 << true << 0;
    // No further record arrives during these 200 ticks, so it is the selected rate that keeps the
    // lamp lit, not fresh records.
    QTest::newRow("10 / s.: stays lit") << 3 << 0 << 10 << 200 << true << 0;
    QTest::newRow("100 / s.: stays lit") << 0 << 0 << 1 << 200 << true << 0;
    // One report short of the first record, so there is nothing to light the lamp and nothing to
    // switch off.
    QTest::newRow("no record yet: dark") << 4 << 0 << 99 << 10 << false << 0;
    QTest::newRow("no rate: dark") << -1 << 0 << 1000 << 10 << false << 0;
    // clang-format on
}

void tst_Recorder::saveLamp()
{
    QFETCH(int, rate);
    QFETCH(int, ticksBefore);
    QFETCH(int, reports);
    QFETCH(int, ticks);
    QFETCH(bool, lit);
    QFETCH(int, offs);
    Bench b;
    b.controls.RateIndex = rate;
    for (int i = 0; i < ticksBefore; ++i)
        QVERIFY(!b.recorder.DisplayTick(rate).SaveLampOff);
    // The reports come in one block and yield at most one record in each row, so the ticks below
    // are counted from that record.
    b.reports(reports);
    int switchedOff = 0;
    for (int i = 0; i < ticks; ++i)
        switchedOff += b.recorder.DisplayTick(rate).SaveLampOff;
    QCOMPARE(b.recorder.SaveLampLit(), lit);
    QCOMPARE(switchedOff, offs);
}
