/*
 * Thins the measurement reports down to the chosen rate and appends a line to the recording file
 * for those that are due. The file is opened by the first line that needs it. DisplayTick and the
 * append path work together through RecordFileCloseRequest in the shared AppState: the tick raises
 * it, and the append path clears it by closing the file or by retrying a failed opening.
 */
#include "recording/Recorder.h"

#include "recording/LocalClock.h"
#include "recording/RateTable.h"
#include "recording/RecordLine.h"

#include <memory>

namespace norvik {

namespace {
constexpr std::uint32_t CloseRequestTicks = 50; // raised on the tick after the 50th
constexpr std::uint8_t SaveLampOffTicks = 4; // switched off on the 5th tick
constexpr int FastestSlowRate = 3; // rates above this index are "slow"
} // namespace

// The clock sits behind a shared_ptr so that the lambda can be copied, as std::function requires,
// with its copies reading the same LocalClock.
Recorder::Recorder(AppState &state)
    : m_state(state)
    , m_clock([clock = std::make_shared<LocalClock>()] { return clock->now(); })
{}

Recorder::Outcome Recorder::RecordingTick(const Controls &controls)
{
    Outcome outcome;
    if (controls.Acquisition) {
        const auto divisor = RateTable::RateDivisor(controls.RateIndex);
        if (!divisor) {
            // No rate selected: nothing is counted and nothing recorded.
            ReportCounter = 0;
        } else {
            ++ReportCounter;
            // ">=" rather than "==" because the rate may change in mid-count: with 7 reports
            // counted and a new divisor of 5, the next report makes 8 and is recorded at once.
            if (ReportCounter >= *divisor) {
                ReportCounter = 0;
                // Wraps from the largest int32 to the smallest, without overflow.
                RecordNumber = std::int32_t(std::uint32_t(RecordNumber) + 1u);
                // Read once, so the line, the split path and the observer agree even at midnight.
                // The number is already taken: a failed write leaves a gap in the file's
                // numbering.
                const QDateTime now = m_clock();
                if (controls.WithoutFile) {
                    outcome.RecordWritten = true;
                } else {
                    const QByteArray line = BuildRecordLine(now, m_state.Snapshot, controls.Columns, RecordNumber,
                                                            m_state.DecimalPlaces, m_state.DecimalSeparator);
                    outcome.RecordWritten = controls.PathForTime
                        ? AppendRecordLine(controls.PathForTime(now), line, true)
                        : AppendRecordLine(controls.Path, line);
                }
                if (outcome.RecordWritten)
                    m_saveLampLit = true;
                if (m_observer)
                    m_observer(Record{RecordNumber, now, m_state.Snapshot});
            }
        }
    } else {
        ReportCounter = 0;
    }
    outcome.AcquisitionLamp = controls.Acquisition && m_state.MeasurementsFlowing == 1;
    return outcome;
}

bool Recorder::AppendRecordLine(const QString &path, const QByteArray &line, bool switchAtOnce)
{
    // Without switchAtOnce a changed path takes effect only at the next opening.
    if (switchAtOnce && m_file.isOpen() && m_file.path() != path)
        m_file.close();
    if (!m_file.isOpen()) {
        if (m_openBlocked) {
            // A path that failed is tried again only when a close request
            // comes, about every 5 s, not at every report.
            if (m_state.RecordFileCloseRequest == 0)
                return false;
            // Cleared before the attempt: one request allows one retry, and a file opened by it is
            // not closed again right after its first line.
            m_state.RecordFileCloseRequest = 0;
        }
        QString reason;
        if (!m_file.open(path, &reason)) {
            m_openBlocked = true;
            m_failure = reason;
            return false;
        }
        m_openBlocked = false;
    }

    QString reason;
    const bool written = m_file.append(line, &reason);
    if (written)
        m_failure.clear();
    else
        m_failure = reason;

    // Checked after the append, so the line goes into the file before it closes.
    if (m_state.RecordFileCloseRequest == 1)
        closeFile();
    return written;
}

Recorder::TickOutcome Recorder::DisplayTick(int rateIndex)
{
    TickOutcome outcome;
    ++CloseTickCounter;
    if (CloseTickCounter > CloseRequestTicks) {
        CloseTickCounter = 0;
        m_state.RecordFileCloseRequest = 1;
    }

    // An index of -1 counts as fast here: the lamp stays lit.
    if (m_saveLampLit && rateIndex > FastestSlowRate) {
        ++SaveLampTicks;
        if (SaveLampTicks > SaveLampOffTicks) {
            m_saveLampLit = false;
            SaveLampTicks = 0;
            outcome.SaveLampOff = true;
        }
    }
    return outcome;
}

void Recorder::AcquisitionSwitchedOff()
{
    if (m_file.isOpen())
        closeFile();
    // Another recorder may take the file now.
    m_file.release();
}

void Recorder::closeFile()
{
    m_file.close();
    m_state.RecordFileCloseRequest = 0;
}

} // namespace norvik
