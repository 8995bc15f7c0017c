/*
 * Drives the recorder of one counter and passes on what it yields. RecordingTick() runs per report
 * and feeds the trend history, while the display ticks come either from a caller's timer or from
 * elapsed time. Records reach the publishers through an observer that is set in the recorder while
 * at least one publisher is attached.
 */
#include "session/RecordingSession.h"

#include "trend/TrendHistory.h"

#include <QLocale>
#include <algorithm>

namespace norvik {

RecordingSession::RecordingSession(AppState &state)
    : m_state(state)
    , m_recorder(state)
{}

// Defined here because deleting m_trend needs the complete TrendHistory, which the header only
// declares.
RecordingSession::~RecordingSession() = default;

RecordingSession::Outcome RecordingSession::RecordingTick(const Recorder::Controls &controls)
{
    const Recorder::Outcome tick = m_recorder.RecordingTick(controls);
    Outcome outcome;
    outcome.RecordWritten = tick.RecordWritten;
    outcome.AcquisitionLamp = tick.AcquisitionLamp;
    // Compares texts, so a failure that lasts is told once, and its end, an empty text, once more.
    if (m_recorder.failure() != m_shownFailure) {
        m_shownFailure = m_recorder.failure();
        outcome.FailureChanged = true;
    }
    if (m_trend)
        m_trend->append(m_state.Snapshot);
    return outcome;
}

Recorder::TickOutcome RecordingSession::DisplayTick(int rateIndex)
{
    return m_recorder.DisplayTick(rateIndex);
}

void RecordingSession::DisplayTicksDue(int rateIndex)
{
    // The first call only starts the clock and runs no tick.
    if (!m_sinceTick.isValid()) {
        m_sinceTick.start();
        return;
    }
    // Counting from the start keeps late calls from adding up: with 100 ms ticks, a call at 250 ms
    // brings the total to 2, and one at 310 ms runs just the third.
    const qint64 due = m_sinceTick.elapsed() / Recorder::DisplayTickMs;
    for (; m_ticksRun < due; ++m_ticksRun)
        m_recorder.DisplayTick(rateIndex);
}

void RecordingSession::attachPublisher(RecordPublisher &publisher)
{
    // A second entry would push each record twice to the same publisher.
    if (std::find(m_publishers.begin(), m_publishers.end(), &publisher) != m_publishers.end())
        return;
    m_publishers.push_back(&publisher);
    // The recorder builds a record for others only while someone takes it.
    m_recorder.setRecordObserver([this](const Record &record) { publish(record); });
}

void RecordingSession::detachPublisher(RecordPublisher &publisher)
{
    std::erase(m_publishers, &publisher);
    if (m_publishers.empty())
        m_recorder.setRecordObserver({});
}

void RecordingSession::publish(const Record &record)
{
    for (RecordPublisher *publisher : m_publishers)
        publisher->push(record);
}

TrendHistory &RecordingSession::keepTrendHistory()
{
    // Later calls give the same object, so a reference stays good as long as the session lives.
    if (!m_trend)
        m_trend = std::make_unique<TrendHistory>();
    return *m_trend;
}

QChar RecordingSession::RegionalDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.front();
}

} // namespace norvik
