#pragma once

#include "core/AppState.h"
#include "core/MessageLookup.h"
#include "parameters/SaveGroups.h"
#include "parameters/ParameterEntry.h"
#include "trend/TrendHistory.h"

#include <QByteArrayView>
#include <QColor>
#include <QWidget>
#include <memory>
#include <optional>

class QLineEdit;

namespace Ui {
class SettingsPage;
}

namespace norvik {

class DeviceLink;

// The Settings page (the second tab page itself): shows the counter's
// configuration and writes it back group by group. What the controls show is
// decided by ConfigurationView and ParameterEntry; this class moves values
// between them and the widgets.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    SettingsPage(AppState &state, DeviceLink &link, const MessageLookup &texts, QWidget *parent = nullptr);
    ~SettingsPage() override;

    // Fills the page from a configuration report and sets DecimalPlaces.
    // Setting selections runs no change handler. Sends nothing.
    void ApplyConfigurationReport(QByteArrayView message);

    // Shows the picture of the selected relay mode from img/pkmode<i>.jpg
    // (see PictureFolder); an index outside 0..3 shows none.
    // Throws std::runtime_error with the loader's text when the file cannot be
    // read; the picture shown stays.
    void ComboBoxPKModeChange(QObject *sender);

    void Btn_SavePKClick(QObject *sender = nullptr);
    void Btn_SaveMeasureClick(QObject *sender = nullptr);
    void Btn_SaveRS485Click(QObject *sender = nullptr);
    void Btn_SaveOthersClick(QObject *sender = nullptr);
    void Button_FactorSettingsClick(QObject *sender = nullptr);

    // Checks one entry: the edit turns back to the window colour, its text is
    // parsed, clamped to lower..upper and written back in its form. On failure
    // the edit turns salmon red, the parameter-error message is shown and
    // nullopt comes back.
    std::optional<float> ValidateParameterEdit(QLineEdit *edit, float lower, float upper, ParameterEntry::Form form);

    // The colours of a good and of an unreadable entry.
    QColor windowColour() const { return m_windowColour; }
    static QColor errorColour();

    // The picture file of a relay mode (in PictureFolder), empty outside 0..3.
    static QString PictureFile(int mode);

signals:
    // The new text of the connection-status field (USBCOM_Status): the
    // connected text with the counter's version. Its colour stays.
    void connectionStatusText(const QString &text);
    // A configuration report was applied: the settings that change what a
    // reading means (the trend marks where they change).
    void readingSettingsApplied(const TrendSettings &settings);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setUpLook();
    void fitLabels(QWidget *parent);
    std::optional<float> validate(QLineEdit *edit, const ParameterEntry &entry);
    // Checks and sends one Save group, as its button does.
    void save(SaveGroups::Group group);
    void setEditColour(QLineEdit *edit, const QColor &colour);

    std::unique_ptr<Ui::SettingsPage> m_ui;
    AppState &m_state;
    DeviceLink &m_link;
    const MessageLookup &m_texts;
    QColor m_windowColour;
};

} // namespace norvik
