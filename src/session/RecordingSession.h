#pragma once

#include "core/AppState.h"
#include "recording/RecordPublisher.h"
#include "recording/Recorder.h"

#include <QElapsedTimer>
#include <QString>
#include <memory>
#include <vector>

namespace norvik {

class TrendHistory;

// The recording of one counter as every front end drives it: the recorder,
// its 100 ms tick, the tracking of a changed write failure, the regional
// decimal separator, and whatever takes the reports besides the file: the
// publishers that get every record, and the trend history that keeps every
// report. The window's recording group and the command line hand in their
// controls and only show what comes back.
class RecordingSession
{
public:
    explicit RecordingSession(AppState &state);
    ~RecordingSession();

    struct Outcome
    {
        bool RecordWritten = false; // lights the save lamp
        bool AcquisitionLamp = false;
        // The failure told to the user is no longer the recorder's: show
        // failure() (empty: writing works again).
        bool FailureChanged = false;
    };

    // Once per measurement report, after the snapshot is stored: the record
    // when one is due (to the file, then to every publisher), then the trend
    // history when one is kept.
    Outcome RecordingTick(const Recorder::Controls &controls);
    // Once per display tick (every Recorder::DisplayTickMs).
    Recorder::TickOutcome DisplayTick(int rateIndex);
    // Without a display timer (the recorder on the reading thread): the
    // display ticks due since the last call, by the monotonic clock.
    void DisplayTicksDue(int rateIndex);

    // Every record built from now on goes to `publisher` as well, after the
    // file has it, whether or not its line reached the file. Attach and
    // detach while no report is being recorded; the publisher must outlive
    // its attachment.
    void attachPublisher(RecordPublisher &publisher);
    void detachPublisher(RecordPublisher &publisher);

    // Every report from now on is kept for the trend window (the window
    // keeps one; the command line none). Gives the history, made on the
    // first call.
    TrendHistory &keepTrendHistory();
    // The history kept, or nullptr.
    TrendHistory *trendHistory() { return m_trend.get(); }

    const QString &failure() const { return m_recorder.failure(); }
    Recorder &recorder() { return m_recorder; }

    // The decimal separator of the system's region: records take it unless
    // told otherwise, so the window and the command line can append to one
    // file.
    static QChar RegionalDecimalSeparator();

private:
    void publish(const Record &record);

    AppState &m_state;
    Recorder m_recorder;
    std::vector<RecordPublisher *> m_publishers;
    std::unique_ptr<TrendHistory> m_trend;
    QString m_shownFailure;
    QElapsedTimer m_sinceTick;
    qint64 m_ticksRun = 0;
};

} // namespace norvik
