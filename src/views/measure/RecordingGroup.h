#pragma once

#include "core/AppState.h"
#include "recording/RecordColumns.h"
#include "recording/Recorder.h"
#include "session/RecordingSession.h"

#include <QGroupBox>
#include <QPalette>
#include <memory>

namespace Ui {
class RecordingGroup;
}

namespace norvik {

// The recording group at the foot of the measurement page: the switch, the
// rate list, the seven column boxes, the path and the two lamps. The decisions
// are the recording session's, which the command line drives as well; this
// widget shows and collects.
class RecordingGroup : public QGroupBox
{
    Q_OBJECT
public:
    explicit RecordingGroup(RecordingSession &session, QWidget *parent = nullptr);
    ~RecordingGroup() override;

    // Once per measurement report, after the snapshot is stored.
    void RecordingTick();

    void Checkbox_AcquistionClick();
    void Button_SaveFilePathClick();

    // The options restored at start-up and stored at close. Setting them runs
    // no click handler.
    bool acquisition() const;
    void setAcquisition(bool on);
    int rateIndex() const;
    void setRateIndex(int index); // outside 0..8: no item selected
    RecordColumns columns() const;
    void setColumns(const RecordColumns &columns);
    QString fileName() const;
    void setFileName(const QString &path);

    // Once per display tick: the recorder's pacing of the file and of the
    // save lamp.
    void DisplayTick();

    // The acquisition lamp, for the display timer's rule.
    void switchAcquisitionLampOff();

    Recorder &recorder() { return m_session.recorder(); }

signals:
    // A path chosen in the save dialog (with its .csv), for the settings file.
    void fileNameChosen(const QString &path);

private:
    void showFailure();

    std::unique_ptr<Ui::RecordingGroup> m_ui;
    RecordingSession &m_session;
    QString m_lastChosen; // offered by the save dialog the next time
    QPalette m_fileNamePalette;
};

} // namespace norvik
