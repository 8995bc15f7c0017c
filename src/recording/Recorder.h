#pragma once

#include "core/AppState.h"
#include "recording/Record.h"
#include "recording/RecordColumns.h"
#include "recording/RecordFile.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

namespace norvik {

// The recording state of the window: counts measurement reports, writes one
// record every N of them into the recording file and paces the file's closing
// with AppState::RecordFileCloseRequest, raised by DisplayTick. Plain logic:
// the recording group hands in what its controls show and shows what comes
// back; the command line drives it the same way, without the lamps.
class Recorder
{
public:
    // What the recording group's controls say at the moment of a report.
    struct Controls
    {
        bool Acquisition = false; // Checkbox_Acquistion
        int RateIndex = 0; // ComboBox_AcquistionTime, -1 when none selected
        RecordColumns Columns;
        QString Path; // Edit_FileName
        // When set (the command line's --split), the path of each record is
        // this function of the record's clock reading, and a record whose
        // path differs from the open file's goes into a newly opened file at
        // once: the switch falls between two records.
        std::function<QString(const QDateTime &)> PathForTime;
        // Records are built and numbered and go to the record observer, but
        // no file is written (the command line publishing without --record).
        bool WithoutFile = false;
    };

    struct Outcome
    {
        bool RecordWritten = false; // lights LED_data_save
        bool AcquisitionLamp = false; // LED_acq_active
    };

    explicit Recorder(AppState &state);

    // Once per measurement report, after the snapshot has been stored.
    Outcome RecordingTick(const Controls &controls);

    // The period of the window's display timer, which also paces the file
    // (the command line ticks at the same period).
    static constexpr int DisplayTickMs = 100;

    struct TickOutcome
    {
        bool SaveLampOff = false; // LED_data_save goes off
    };

    // Once per display tick, recording or not. The close request is raised
    // on the tick after the 50th since the last one (every 5.1 s): the file
    // is closed after its next record and opened again, and a path that
    // could not be opened is tried again. At a slow rate (`rateIndex` above
    // 3: one record a second or fewer) the save lamp is a short blink per
    // record, switched off on the 5th tick it is seen lit; at fast rates it
    // stays lit.
    TickOutcome DisplayTick(int rateIndex);

    // Whether the save lamp is lit: from the first record written until a
    // display tick at a slow rate switches it off.
    bool SaveLampLit() const { return m_saveLampLit; }

    // Recording switched off by the user: an open file is closed at once.
    void AcquisitionSwitchedOff();

    bool RecordFileOpen() const { return m_file.isOpen(); }
    // The path of the open file (empty when closed).
    QString openPath() const { return m_file.path(); }

    // Why the last opening or write failed; empty once a record is written.
    // While an opening has failed, no record is tried until the next close
    // request is served.
    const QString &failure() const { return m_failure; }

    // Reports since the last record while recording is on.
    std::uint32_t ReportCounter = 0;
    // Display ticks since the last close request was raised.
    std::uint32_t CloseTickCounter = 0;
    // Ticks the save lamp has been lit at a slow recording rate.
    std::uint8_t SaveLampTicks = 0;
    // Number of the last record built; the first record of a run is 1. Never
    // reset while the program runs; wraps from 2147483647 to -2147483648.
    std::int32_t RecordNumber = 0;

    // Called with every record built, with the number and the one clock
    // reading of its line, whether or not its line reached the file.
    void setRecordObserver(std::function<void(const Record &)> observer) { m_observer = std::move(observer); }

    // Test hooks: the clock read once per line, and the file's write call.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    void setWriteFunction(RecordFile::WriteFunction fn) { m_file.setWriteFunction(std::move(fn)); }
    // The record file itself: its header, standard output, why it failed.
    RecordFile &file() { return m_file; }

private:
    bool AppendRecordLine(const QString &path, const QByteArray &line, bool switchAtOnce = false);
    void closeFile();

    AppState &m_state;
    RecordFile m_file;
    std::function<QDateTime()> m_clock;
    std::function<void(const Record &)> m_observer;
    QString m_failure;
    bool m_openBlocked = false; // the last opening failed; wait for a close request
    bool m_saveLampLit = false;
};

} // namespace norvik
