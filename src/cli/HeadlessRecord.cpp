// The recording run of the command line: --record, --mqtt.
#include "cli/HeadlessJob.h"
#include "cli/HeadlessPublishing.h"
#include "core/ReadingText.h"
#include "device/ByteOps.h"
#include "parameters/ConfigurationView.h"
#include "recording/RecordFile.h"
#include "recording/RecordLine.h"
#include "recording/SplitFileName.h"
#include "session/RecordingSession.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace norvik {

namespace {

QString recordsWritten(qint64 n, const QString &path)
{
    return n == 1 ? QStringLiteral("1 record written to %1").arg(path)
                  : QStringLiteral("%1 records written to %2").arg(n).arg(path);
}

// What the recorder shares with the GUI thread while it runs on the reading
// thread: counts for the status line, the end, and messages to tell.
struct RecordingRunShared
{
    std::atomic<qint64> written{0};
    std::atomic<quint64> reports{0};
    std::atomic<bool> enough{false};
    std::atomic<bool> readerGone{false};
    std::atomic<bool> heldElsewhere{false};
    std::mutex mutex;
    double position = 0; // the last report's, for the status line
    std::uint8_t decimalPlaces = 0;
};

} // namespace

int RecordCounter(HeadlessJob &job, const CommandLineRequest &r)
{
    HeadlessSession &session = job.session;
    const bool toStdout = r.recordToStdout;
    const bool withoutFile = r.recordPath.isEmpty(); // --mqtt alone
    const QString target = toStdout ? QStringLiteral("standard output")
        : withoutFile               ? QStringLiteral("the broker")
                                    : r.recordPath;
    // A file that cannot be opened (or that another recorder holds) is told
    // at once, before any waiting; nothing is created before the first record.
    if (!toStdout && !withoutFile) {
        const QString first = SplitFileName(r.recordPath, r.split, QDateTime::currentDateTime());
        QString reason;
        if (!RecordFile::CheckWritable(first, &reason)) {
            job.say.message(QStringLiteral("cannot open %1: %2").arg(first, reason));
            return exitstatus::FileError;
        }
    }
    if (!job.search.waitForCounter(r.waitMs))
        return job.endedEarly();

    // Records format with the counter's decimal places: its configuration
    // first (the link asked for it when it attached the counter).
    job.wait.until([&session] { return session.configuration().has_value(); }, job.replyTimeoutMs);
    if (job.wait.endRequested()) {
        job.say.message(recordsWritten(0, target));
        return exitstatus::Done;
    }

    // The recorder's own state: it runs on the counter's reading thread,
    // which alone touches it while the run lasts.
    AppState state = session.state();
    state.DecimalSeparator = r.decimalPoint.isNull() ? RecordingSession::RegionalDecimalSeparator() : r.decimalPoint;
    RecordingSession recording(state);
    Recorder &recorder = recording.recorder();
    if (job.clock)
        recorder.setClock(job.clock);
    recorder.file().setStandardOutputAllowed(toStdout);
    if (r.header)
        recorder.file().setHeader(BuildHeaderLine(r.columns));
    // A reader of standard output that goes away (| head) must end the
    // recording, not the process: the write then fails with EPIPE.
    struct sigaction ignorePipe
    {};
    struct sigaction previousPipe
    {};
    ignorePipe.sa_handler = SIG_IGN;
    if (toStdout)
        ::sigaction(SIGPIPE, &ignorePipe, &previousPipe);
    const auto restorePipe = qScopeGuard([&] {
        if (toStdout)
            ::sigaction(SIGPIPE, &previousPipe, nullptr);
    });

    // Messages from the reading thread are told on the GUI thread, in order.
    QObject teller;
    const auto tell = [&teller, &job](const QString &text) {
        QMetaObject::invokeMethod(
            &teller, [&job, text] { job.say.message(text); }, Qt::QueuedConnection);
    };
    const auto wakeFromAnyThread = [&teller, &job] {
        QMetaObject::invokeMethod(
            &teller, [&job] { job.wait.wake(); }, Qt::QueuedConnection);
    };

    Recorder::Controls controls;
    controls.Acquisition = true;
    controls.RateIndex = r.rateIndex;
    controls.Columns = r.columns;
    controls.Path = r.recordPath;
    QString currentPath = r.recordPath;
    if (r.split != FileSplit::None) {
        controls.PathForTime = [&](const QDateTime &now) {
            const QString path = SplitFileName(r.recordPath, r.split, now);
            if (path != currentPath && currentPath != r.recordPath)
                tell(QStringLiteral("recording into %1").arg(path));
            currentPath = path;
            return path;
        };
    }
    controls.WithoutFile = withoutFile;
    // The broker gets the same records as the file, from a thread of its own.
    std::unique_ptr<HeadlessPublishing> publishing;
    if (r.mqtt) {
        publishing = std::make_unique<HeadlessPublishing>(*r.mqtt, session, job.say.err(), job.say.programName(),
                                                          [&job] { job.wait.requestEnd(); });
        publishing->setReplyTimeout(job.replyTimeoutMs);
        publishing->setRecordFile(!withoutFile);
        recording.attachPublisher(publishing->publisher());
    }
    const QString destination = withoutFile ? publishing->topicPrefix() + QStringLiteral("/records") : target;

    RecordingRunShared shared;
    shared.decimalPlaces = state.DecimalPlaces;
    // One measurement report, on whichever thread takes it: the record, and
    // what the user must hear of it.
    const auto onMeasurement = [&] {
        shared.reports.fetch_add(1, std::memory_order_relaxed);
        {
            std::lock_guard lock(shared.mutex);
            shared.position = state.Snapshot.Position;
        }
        recording.DisplayTicksDue(r.rateIndex);
        if (shared.enough.load())
            return;
        const RecordingSession::Outcome outcome = recording.RecordingTick(controls);
        const qint64 written = shared.written.load(std::memory_order_relaxed) + (outcome.RecordWritten ? 1 : 0);
        shared.written.store(written, std::memory_order_relaxed);
        if (outcome.FailureChanged) {
            const QString failure = recording.failure();
            const int error = recorder.file().lastError();
            bool end = false;
            if (toStdout && error == EPIPE) {
                // Whoever read the records has had enough: a clean end.
                shared.readerGone = true;
                end = true;
            } else {
                shared.heldElsewhere = error == EWOULDBLOCK;
                end = error == EWOULDBLOCK;
                tell(failure.isEmpty()
                         ? QStringLiteral("writing %1 again").arg(currentPath)
                         : QStringLiteral("cannot write %1: %2").arg(toStdout ? target : currentPath, failure));
            }
            if (end) {
                shared.enough = true;
                wakeFromAnyThread();
                return;
            }
        }
        if (r.records && written >= *r.records) {
            shared.enough = true;
            wakeFromAnyThread();
        }
    };
    // Without a window nothing needs the GUI thread for each report: the
    // counter's reading thread records it (each record handed to the system
    // before the next report is read). A configuration that comes meanwhile
    // still goes to the GUI thread, its decimal places taken here first.
    session.link().setReadingThreadFilter([&](QByteArrayView message) {
        switch (bytes::byteAt(message, 0)) {
        case code::MeasurementReport:
            state.Snapshot = DecodeMeasurementReport(message);
            state.MeasurementsFlowing = 1;
            onMeasurement();
            return true;
        case code::ConfigurationReport:
            state.DecimalPlaces = ConfigurationView::FromReport(DecodeConfigurationReport(message), state.DecimalPlaces,
                                                                state.DecimalSeparator)
                                      .DecimalPlaces;
            return false;
        default:
            return false;
        }
    });
    // A counter whose reading thread cannot take the filter hands every
    // report to the GUI thread, where the same run takes it; so does a
    // report handed over before the filter was set (the reading thread waits
    // for its hand-off before it reads the next one).
    session.setMeasurementHandler([&] {
        state.Snapshot = session.state().Snapshot;
        state.DecimalPlaces = session.state().DecimalPlaces;
        state.MeasurementsFlowing = 1;
        onMeasurement();
    });

    auto attachedConnection =
        QObject::connect(&session, &HeadlessSession::counterAttachedChanged, &teller, [&job](bool attached) {
            job.say.message(attached ? QStringLiteral("counter back: recording goes on")
                                     : QStringLiteral("counter unplugged: recording paused until it returns"));
        });

    QTimer status;
    QElapsedTimer sinceStatus;
    quint64 reportsAtStatus = 0;
    QTextStream &err = job.say.err();
    if (job.statusLine) {
        QObject::connect(&status, &QTimer::timeout, &teller, [&] {
            const double seconds = std::max<qint64>(sinceStatus.restart(), 1) / 1000.0;
            const quint64 reports = shared.reports.load();
            const double rate = double(reports - reportsAtStatus) / seconds;
            reportsAtStatus = reports;
            const qint64 written = shared.written.load();
            double position = 0;
            {
                std::lock_guard lock(shared.mutex);
                position = shared.position;
            }
            err << QStringLiteral("\r%1: %2 %3, %4 reports/s, position %5\x1b[K")
                       .arg(job.say.programName())
                       .arg(written)
                       .arg(written == 1 ? QStringLiteral("record") : QStringLiteral("records"))
                       .arg(qRound(rate))
                       .arg(ReadingText(Reading::Position, position, session.state().DecimalPlaces,
                                        state.DecimalSeparator));
            err.flush();
        });
        sinceStatus.start();
        status.start(1000);
    }

    job.say.message(r.split == FileSplit::None
                        ? QStringLiteral("recording into %1").arg(destination)
                        : QStringLiteral("recording into %1, a new file each %2")
                              .arg(SplitFileName(r.recordPath, r.split, QDateTime::currentDateTime()),
                                   r.split == FileSplit::Daily ? QStringLiteral("day") : QStringLiteral("hour")));
    // Until enough records, the time is up, or a signal.
    job.wait.until([&] { return shared.enough.load(); }, r.durationMs.value_or(-1));

    // The reading thread is stopped and joined here: from now on the
    // recorder is the GUI thread's again.
    session.link().setReadingThreadFilter({});
    session.setMeasurementHandler({});
    QObject::disconnect(attachedConnection);
    recorder.AcquisitionSwitchedOff();
    // Messages the reading thread left are told before the last line.
    QCoreApplication::sendPostedEvents(&teller);
    if (job.statusLine) {
        err << '\n';
        err.flush();
    }
    if (shared.readerGone)
        job.say.message(QStringLiteral("standard output was closed by its reader"));
    // Without a file nothing was written: the records were made for the
    // broker, and the publisher tells how many it delivered.
    if (withoutFile)
        job.say.message(QStringLiteral("%1 records made for %2").arg(shared.written.load()).arg(destination));
    else
        job.say.message(recordsWritten(shared.written.load(), destination));
    if (publishing) {
        recording.detachPublisher(publishing->publisher());
        publishing->finish(job.wait.endRequested());
        if (publishing->refused())
            return exitstatus::BrokerRefused;
    }
    if (shared.readerGone)
        return exitstatus::Done;
    return recorder.failure().isEmpty() && !shared.heldElsewhere ? exitstatus::Done : exitstatus::FileError;
}

} // namespace norvik
