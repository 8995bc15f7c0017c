/*
 * Collects the state of the boxes, rate list and path field on every measurement report, hands it
 * to the recording session and shows the outcome on two lamps and in the colour of the path field.
 * Two calls share the save lamp: RecordingTick lights it, DisplayTick puts it out when the session
 * says so. The setters change the widgets only, and the session sees the new values at the next
 * tick. The session is held by reference and must outlive the group.
 */
#include "views/measure/RecordingGroup.h"

#include "ui_RecordingGroup.h"

#include "core/Colours.h"
#include "core/Contrast.h"
#include "recording/CsvExtension.h"
#include "recording/RateTable.h"
#include "views/widgets/Fonts.h"
#include "views/widgets/ErrorDisplay.h"
#include "views/widgets/MessageBox.h"

#include <QFileInfo>
#include <QIcon>

namespace norvik {

RecordingGroup::RecordingGroup(RecordingSession &session, QWidget *parent)
    : QGroupBox(parent)
    , m_ui(std::make_unique<Ui::RecordingGroup>())
    , m_session(session)
{
    m_ui->setupUi(this);
    SetPixelFont(m_ui->Label_DataAcquistion, QStringLiteral("Arial"), 16, true);
    m_ui->ComboBox_AcquistionTime->addItems(RateTable::ItemTexts());
    m_ui->ComboBox_AcquistionTime->setCurrentIndex(0);
    m_ui->Button_SaveFilePath->setIcon(QIcon(QStringLiteral(":/pictures/floppy.png")));
    // Labels sized to their text, as the form lays them out.
    for (QLabel *label : {m_ui->Label_DataAcqSpeed, m_ui->Label_DataAcqActive, m_ui->Label_DataSave}) {
        // The width allowed is the distance from the label's left edge to its limit: x 150 and a
        // limit of 200 leave 50 pixels.
        CondenseToFit(label, label->text(), LabelRightLimit(label) - label->x());
        label->adjustSize();
    }
    // Taken before a failure can colour the field, so showFailure can put this look back.
    m_fileNamePalette = m_ui->Edit_FileName->palette();

    // clicked(), not toggled(): options set from the settings file run no handler.
    connect(m_ui->Checkbox_Acquistion, &QCheckBox::clicked, this,
            [this] { RunGuarded([this] { Checkbox_AcquistionClick(); }, this); });
    connect(m_ui->Button_SaveFilePath, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { Button_SaveFilePathClick(); }, this); });
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// declares it.
RecordingGroup::~RecordingGroup() = default;

void RecordingGroup::RecordingTick()
{
    Recorder::Controls controls;
    controls.Acquisition = m_ui->Checkbox_Acquistion->isChecked();
    // This is -1 when no rate is selected, and the session gets it unchanged.
    controls.RateIndex = m_ui->ComboBox_AcquistionTime->currentIndex();
    controls.Columns = columns();
    controls.Path = m_ui->Edit_FileName->text();

    const RecordingSession::Outcome outcome = m_session.RecordingTick(controls);
    if (outcome.RecordWritten)
        m_ui->LED_data_save->setStatus(true);
    m_ui->LED_acq_active->setStatus(outcome.AcquisitionLamp);
    if (outcome.FailureChanged)
        showFailure();
}

void RecordingGroup::showFailure()
{
    const QString &failure = m_session.failure();
    QLineEdit *edit = m_ui->Edit_FileName;
    if (failure.isEmpty()) {
        edit->setPalette(m_fileNamePalette);
        edit->setToolTip(QString());
    } else {
        // Starts from the saved palette, not the field's present one, so nothing of an earlier
        // failure carries over.
        QPalette pal = m_fileNamePalette;
        pal.setColor(QPalette::Base, fromBgr(ColourSalmonRed));
        pal.setColor(QPalette::Text, ReadableTextOn(fromBgr(ColourSalmonRed)));
        edit->setPalette(pal);
        edit->setToolTip(failure);
    }
}

void RecordingGroup::Checkbox_AcquistionClick()
{
    // The box already has its new state when clicked() arrives, so unchecked means just switched
    // off. Switching on reaches the session through the next RecordingTick.
    if (!m_ui->Checkbox_Acquistion->isChecked())
        m_session.recorder().AcquisitionSwitchedOff();
}

void RecordingGroup::Button_SaveFilePathClick()
{
    // The first time it opens in the folder of the current path, without a
    // name (a relative path is taken in the working directory, as recording
    // takes it); afterwards it offers the name last chosen in it.
    const QString start = m_lastChosen.isEmpty() ? QFileInfo(m_ui->Edit_FileName->text()).absolutePath() : m_lastChosen;
    const QString chosen = FileDialog::getSaveFileName(this, QString(), start, QStringLiteral("CSV files (*.csv)"));
    // A cancelled dialog gives an empty name: the path and the remembered choice stay as they
    // were.
    if (chosen.isEmpty())
        return;
    // Remembered as chosen, before the extension is added; the field and the signal carry the
    // extended path.
    m_lastChosen = chosen;
    m_ui->Edit_FileName->setText(WithCsvExtension(chosen));
    emit fileNameChosen(m_ui->Edit_FileName->text());
}

bool RecordingGroup::acquisition() const
{
    return m_ui->Checkbox_Acquistion->isChecked();
}

void RecordingGroup::setAcquisition(bool on)
{
    m_ui->Checkbox_Acquistion->setChecked(on);
}

int RecordingGroup::rateIndex() const
{
    return m_ui->ComboBox_AcquistionTime->currentIndex();
}

void RecordingGroup::setRateIndex(int index)
{
    // The upper bound is exclusive: an index equal to RateTable::Count already becomes -1, which
    // clears the selection.
    m_ui->ComboBox_AcquistionTime->setCurrentIndex(index >= 0 && index < RateTable::Count ? index : -1);
}

RecordColumns RecordingGroup::columns() const
{
    RecordColumns c;
    c.Date = m_ui->Checkbox_SaveDate->isChecked();
    c.Time = m_ui->Checkbox_SaveTime->isChecked();
    c.DataCnt = m_ui->Checkbox_SaveDataCnt->isChecked();
    c.Output = m_ui->Checkbox_SaveOutput->isChecked();
    c.Pos = m_ui->Checkbox_SavePos->isChecked();
    c.Speed = m_ui->Checkbox_SaveSpeed->isChecked();
    c.Cycles = m_ui->Checkbox_SaveCycles->isChecked();
    return c;
}

void RecordingGroup::setColumns(const RecordColumns &c)
{
    m_ui->Checkbox_SaveDate->setChecked(c.Date);
    m_ui->Checkbox_SaveTime->setChecked(c.Time);
    m_ui->Checkbox_SaveDataCnt->setChecked(c.DataCnt);
    m_ui->Checkbox_SaveOutput->setChecked(c.Output);
    m_ui->Checkbox_SavePos->setChecked(c.Pos);
    m_ui->Checkbox_SaveSpeed->setChecked(c.Speed);
    m_ui->Checkbox_SaveCycles->setChecked(c.Cycles);
}

QString RecordingGroup::fileName() const
{
    return m_ui->Edit_FileName->text();
}

void RecordingGroup::setFileName(const QString &path)
{
    m_ui->Edit_FileName->setText(path);
}

void RecordingGroup::DisplayTick()
{
    // Without SaveLampOff the lamp is left alone, so one lit by RecordingTick stays lit.
    if (m_session.DisplayTick(rateIndex()).SaveLampOff)
        m_ui->LED_data_save->setStatus(false);
}

void RecordingGroup::switchAcquisitionLampOff()
{
    // Holds until the next RecordingTick, which sets this lamp from its outcome again.
    m_ui->LED_acq_active->setStatus(false);
}

} // namespace norvik

#include "moc_RecordingGroup.cpp"
