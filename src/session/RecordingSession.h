#pragma once

#include "core/AppState.h"
#include "recording/Recorder.h"

#include <QElapsedTimer>
#include <QString>

namespace norvik {

// The recording of one counter as every front end drives it: the recorder,
// its 100 ms tick, the tracking of a changed write failure and the regional
// decimal separator. The window's recording group and the command line hand
// in their controls and only show what comes back.
class RecordingSession
{
public:
    explicit RecordingSession(AppState &state);

    struct Outcome
    {
        bool RecordWritten = false; // lights the save lamp
        bool AcquisitionLamp = false;
        // The failure told to the user is no longer the recorder's: show
        // failure() (empty: writing works again).
        bool FailureChanged = false;
    };

    // Once per measurement report, after the snapshot is stored.
    Outcome RecordingTick(const Recorder::Controls &controls);
    // Once per display tick (every Recorder::DisplayTickMs).
    Recorder::TickOutcome DisplayTick(int rateIndex);
    // Without a display timer (the recorder on the reading thread): the
    // display ticks due since the last call, by the monotonic clock.
    void DisplayTicksDue(int rateIndex);

    const QString &failure() const { return m_recorder.failure(); }
    Recorder &recorder() { return m_recorder; }

    // The decimal separator of the system's region: records take it unless
    // told otherwise, so the window and the command line can append to one
    // file.
    static QChar RegionalDecimalSeparator();

private:
    Recorder m_recorder;
    QString m_shownFailure;
    QElapsedTimer m_sinceTick;
    qint64 m_ticksRun = 0;
};

} // namespace norvik
