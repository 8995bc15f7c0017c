#include "session/RecordingSession.h"

#include <QLocale>

namespace norvik {

RecordingSession::RecordingSession(AppState &state)
    : m_recorder(state)
{}

RecordingSession::Outcome RecordingSession::RecordingTick(const Recorder::Controls &controls)
{
    const Recorder::Outcome tick = m_recorder.RecordingTick(controls);
    Outcome outcome;
    outcome.RecordWritten = tick.RecordWritten;
    outcome.AcquisitionLamp = tick.AcquisitionLamp;
    if (m_recorder.failure() != m_shownFailure) {
        m_shownFailure = m_recorder.failure();
        outcome.FailureChanged = true;
    }
    return outcome;
}

Recorder::TickOutcome RecordingSession::DisplayTick(int rateIndex)
{
    return m_recorder.DisplayTick(rateIndex);
}

void RecordingSession::DisplayTicksDue(int rateIndex)
{
    if (!m_sinceTick.isValid()) {
        m_sinceTick.start();
        return;
    }
    const qint64 due = m_sinceTick.elapsed() / Recorder::DisplayTickMs;
    for (; m_ticksRun < due; ++m_ticksRun)
        m_recorder.DisplayTick(rateIndex);
}

QChar RecordingSession::RegionalDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.front();
}

} // namespace norvik
