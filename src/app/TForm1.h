#pragma once

#include "texts/QtTranslations.h"
#include "texts/SiLang.h"
#include "core/AppState.h"
#include "device/DeviceLink.h"
#include "device/IncomingDispatch.h"
#include "device/LinkView.h"
#include "session/RecordingSession.h"

#include <QCoreApplication>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace Ui {
class TForm1;
class ProgramPage;
class InfoPage;
} // namespace Ui

namespace norvik {

class HidBus;
class MeasurePage;
class SettingsPage;
class StatusBar;
struct ProgramOptions;

// The program's only window and its composition root: owns the shared state,
// the link and the pages, wires them, and runs start-up and shutdown.
class TForm1 : public QWidget, private LinkView
{
    Q_OBJECT
public:
    static inline const QString ProgramVersion = QStringLiteral(NORVIK_PROGRAM_VERSION);
    // Left and top of the window at start, in screen pixels.
    static constexpr QPoint StartPosition{450, 244};

    struct Environment
    {
        // Folder of config.ini; empty: where SettingsLocation puts it for
        // the executable.
        QString settingsDir;
        // The regional decimal separator; null: the system's.
        QChar decimalSeparator;
        // --device: the counters the window may attach; default: any.
        DeviceSelector deviceSelector;
    };

    explicit TForm1(HidBus &bus, Environment environment = {}, QWidget *parent = nullptr);
    ~TForm1() override;

    // The start-up steps, run once by the constructor.
    void FormCreate();
    // The shutdown step: writes the settings file.
    void FormClose();

    // The attached counter's data handler.
    void HandleDeviceData(QByteArrayView message);
    void siLangCombo1Change();
    void DisplayTimerTimer();

    AppState &state() { return m_state; }
    DeviceLink &link() { return *m_link; }
    SiLang &siLang() { return m_siLang; }
    MeasurePage &measurePage() { return *m_measurePage; }
    SettingsPage &settingsPage() { return *m_settingsPage; }
    StatusBar &statusBar();
    QTimer &displayTimer() { return m_displayTimer; }
    const QString &SettingsPath() const { return m_state.SettingsPath; }

    // The nine lines of the Info page.
    static QStringList InfoText();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // LinkView
    void setLinkPanelText(const QString &text) override;
    void setConnectionStatus(const QString &text, std::uint32_t bgrColour) override;
    void clearDeviceList() override;
    void appendDeviceLine(const QString &line) override;
    void setPermissionProblem(const QString &node) override;
    void showPermissionHint();

    void buildPages();
    void colourTabs();
    void colourRefreshIcon();
    void applyOptions(const ProgramOptions &options);
    ProgramOptions collectOptions() const;
    template<typename T>
    T *control(const char *name) const;

    Environment m_environment;
    AppState m_state;
    std::unique_ptr<Ui::TForm1> m_ui;
    std::unique_ptr<Ui::ProgramPage> m_programUi;
    std::unique_ptr<Ui::InfoPage> m_infoUi;
    SiLang m_siLang;
    // Qt's own texts (file dialogs, message box buttons) follow the language.
    QtTranslations m_qtTranslations{QtTranslationsFolder(QCoreApplication::applicationDirPath())};
    std::unique_ptr<DeviceLink> m_link;
    MeasurePage *m_measurePage = nullptr;
    SettingsPage *m_settingsPage = nullptr;
    std::unique_ptr<IncomingDispatch> m_dispatch;
    // The recorder, its observers and the trend history (every report since
    // start, for the trend window).
    RecordingSession m_recording{m_state};
    QTimer m_displayTimer;
    bool m_closed = false;
    QString m_permissionNode; // a counter refused for lack of permission
};

} // namespace norvik
