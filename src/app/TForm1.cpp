#include "app/TForm1.h"

#include "app/AccessibleNames.h"
#include "app/WindowPlacement.h"
#include "config/IniFile.h"
#include "config/ProgramOptions.h"
#include "config/SettingsLocation.h"
#include "core/Colours.h"
#include "core/Contrast.h"
#include "views/widgets/GlyphColour.h"
#include "device/HidBus.h"
#include "device/PermissionHint.h"
#include "views/measure/MeasurePage.h"
#include "session/RecordingSession.h"
#include "trend/TrendHistory.h"
#include "views/measure/RecordingGroup.h"
#include "views/settings/SettingsPage.h"
#include "views/widgets/Accessibility.h"
#include "views/widgets/ErrorDisplay.h"
#include "views/widgets/FocusRing.h"
#include "views/widgets/Fonts.h"
#include "views/widgets/StatusBar.h"

#include "ui_InfoPage.h"
#include "ui_ProgramPage.h"
#include "ui_TForm1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QPushButton>
#include <QTabBar>

namespace norvik {

namespace {
// The display timer is the recorder's tick as well.
constexpr int DisplayTimerInterval = Recorder::DisplayTickMs;
constexpr int ConfigurationTab = 1;

} // namespace

TForm1::TForm1(HidBus &bus, Environment environment, QWidget *parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_ui(std::make_unique<Ui::TForm1>())
    , m_programUi(std::make_unique<Ui::ProgramPage>())
    , m_infoUi(std::make_unique<Ui::InfoPage>())
{
    m_state.DecimalSeparator = m_environment.decimalSeparator.isNull() ? RecordingSession::RegionalDecimalSeparator()
                                                                       : m_environment.decimalSeparator;
    InstallAccessibility();
    m_ui->setupUi(this);
    // A fixed frame: system menu, minimise and close; no maximise, no resize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(569, 676);
    // The designed place where the window fits on its screen; a window
    // manager may still place it elsewhere.
    KeepOnScreen(this, StartPosition);
    setAutoFillBackground(true);

    m_siLang.setRoot(this);
    m_link = std::make_unique<DeviceLink>(bus, m_state, m_siLang, static_cast<LinkView &>(*this));
    m_link->setSelector(m_environment.deviceSelector);
    // The first device search comes after the start-up steps, also when one
    // of them shows a message box (which runs the event loop).
    m_link->holdDeviceChanges(true);
    buildPages();
    // Named, framed on focus and readable from the start: a message box of a
    // start-up step below already shows the window behind it.
    NameControls(this, 1);
    InstallFocusRing(this);
    // Ctrl+T also while another page is shown.
    addAction(m_measurePage->openTrendAction());
    KeepIndicatorsVisible(this);

    IncomingDispatch::Hooks hooks;
    hooks.RecordingTick = [this] { m_measurePage->RecordingTick(); };
    hooks.ApplyConfigurationReport = [this](QByteArrayView m) { m_settingsPage->ApplyConfigurationReport(m); };
    hooks.ShowCommandResult = [this](const QString &text) { statusBar().setPanelText(0, text); };
    m_dispatch = std::make_unique<IncomingDispatch>(m_state, *m_link, m_siLang, std::move(hooks));
    m_link->setDataHandler([this](QByteArrayView message) { RunGuarded([&] { HandleDeviceData(message); }, this); });

    connect(m_ui->Button_Refresh, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { m_link->Button_RefreshClick(); }, this); });
    connect(m_ui->siLangCombo1, &QComboBox::activated, this,
            [this] { RunGuarded([this] { siLangCombo1Change(); }, this); });
    connect(m_settingsPage, &SettingsPage::connectionStatusText, m_ui->USBCOM_Status, &QLineEdit::setText);
    connect(m_settingsPage, &SettingsPage::readingSettingsApplied, this,
            [this](const TrendSettings &settings) { m_recording.keepTrendHistory().noteSettings(settings); });

    m_displayTimer.setInterval(DisplayTimerInterval);
    connect(&m_displayTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { DisplayTimerTimer(); }, this); });
    m_displayTimer.start();

    FormCreate();
    showPermissionHint();
    m_link->holdDeviceChanges(false);
}

TForm1::~TForm1()
{
    m_displayTimer.stop();
    // Release the devices (and join their reading threads) while the pages
    // the handler writes to still exist.
    m_link.reset();
}

StatusBar &TForm1::statusBar()
{
    return *m_ui->StatusBar;
}

void TForm1::buildPages()
{
    m_ui->siLangCombo1->addItem(QIcon(QStringLiteral(":/pictures/flag_pl.png")), QStringLiteral("Polski"));
    m_ui->siLangCombo1->addItem(QIcon(QStringLiteral(":/pictures/flag_en.png")), QStringLiteral("English"));
    colourRefreshIcon();
    QPalette status = m_ui->USBCOM_Status->palette();
    status.setColor(QPalette::Base, fromBgr(ColourSalmonRed));
    status.setColor(QPalette::Text, ReadableTextOn(fromBgr(ColourSalmonRed)));
    m_ui->USBCOM_Status->setPalette(status);

    m_measurePage = new MeasurePage(m_state, *m_link, m_recording);
    // A path chosen in the save dialog is stored at once; it stays in use for
    // recording even when it cannot be stored.
    connect(m_measurePage->recordingGroup(), &RecordingGroup::fileNameChosen, this, [this](const QString &path) {
        try {
            WriteRecordingFileName(m_state.SettingsPath, path);
        } catch (...) {}
    });
    m_settingsPage = new SettingsPage(m_state, *m_link, m_siLang);
    auto *programPage = new QWidget;
    m_programUi->setupUi(programPage);
    auto *infoPage = new QWidget;
    m_infoUi->setupUi(infoPage);

    // The displays show numbers: never condensed to fit one.
    for (const char *name : {"LED_display", "SpeedDisplay", "CycleDisplay", "RealCntDisplay"})
        if (auto *display = m_measurePage->findChild<QWidget *>(QLatin1String(name)))
            display->setProperty("fitText", false);

    QTabWidget *tabs = m_ui->PageControl1;
    tabs->addTab(m_measurePage, QIcon(QStringLiteral(":/pictures/tab0.png")), QStringLiteral("Pomiary"));
    tabs->addTab(m_settingsPage, QIcon(QStringLiteral(":/pictures/tab1.png")), QStringLiteral("Ustawienia"));
    tabs->addTab(programPage, QIcon(QStringLiteral(":/pictures/tab2.png")), QStringLiteral("Program"));
    // Picture 3 belongs to no tab.
    tabs->addTab(infoPage, QIcon(QStringLiteral(":/pictures/tab4.png")), QStringLiteral("Info"));
    tabs->setCurrentIndex(0);
    colourTabs();
}

void TForm1::colourTabs()
{
    // Tab texts in the active-caption colour: Qt's styles paint an active
    // title bar with the Highlight role, so that role stands for it.
    // Adjusted where it would not read on the tabs (dark themes).
    // The window's palette: on a theme change the window hears of it before
    // its tabs do.
    QTabWidget *tabs = m_ui->PageControl1;
    // The styles paint an unselected tab a shade off the button colour
    // (Fusion: up to a sixth darker), the selected one a shade lighter: the
    // text keeps its contrast on all of them.
    const QPalette &pal = palette();
    const QColor button = pal.color(QPalette::Button);
    const QColor activeCaption = WithContrast(
        pal.color(QPalette::Active, QPalette::Highlight),
        {pal.color(QPalette::Window), button, button.darker(125), button.lighter(125)}, MinimumTextContrast + 0.2);
    for (int i = 0; i < tabs->count(); ++i)
        tabs->tabBar()->setTabTextColor(i, activeCaption);
}

void TForm1::colourRefreshIcon()
{
    // The green arrows read on a light button; on a dark one they are made
    // lighter until they stand out of it.
    const QImage glyph(QStringLiteral(":/pictures/refresh.png"));
    // The window's palette: on a theme change it hears of it before the button.
    const QColor ground = palette().color(QPalette::Active, QPalette::Button);
    m_ui->Button_Refresh->setIcon(QIcon(QPixmap::fromImage(GlyphWithContrast(glyph, ground))));
}

void TForm1::changeEvent(QEvent *event)
{
    // The desktop's theme changed while the program runs.
    if (event->type() == QEvent::PaletteChange && m_ui->PageControl1) {
        colourTabs();
        colourRefreshIcon();
    }
    QWidget::changeEvent(event);
}

template<typename T>
T *TForm1::control(const char *name) const
{
    return findChild<T *>(QLatin1String(name));
}

void TForm1::FormCreate()
{
    setWindowTitle(QStringLiteral("NORVIK-PC v") + ProgramVersion);

    ProgramOptions options;
    RunGuarded(
        [&] {
            const SettingsLocation location = m_environment.settingsDir.isEmpty()
                ? SettingsLocation::ForExecutable(QCoreApplication::applicationDirPath())
                : SettingsLocation{QDir(m_environment.settingsDir).filePath(SettingsLocation::FileName), {}, {}};
            m_state.SettingsPath = location.path;
            options = location.readOptions();
        },
        this);

    // The language first, so every text set after it overrides the table's.
    RunGuarded(
        [&] {
            m_ui->siLangCombo1->setCurrentIndex(options.language);
            m_siLang.setActiveLanguage(m_ui->siLangCombo1->currentIndex() + 1, true);
            m_qtTranslations.setLanguage(m_siLang.ActiveLanguage());
            m_measurePage->setLanguage(m_siLang.ActiveLanguage());
        },
        this);

    RunGuarded([&] { applyOptions(options); }, this);

    m_state.DecimalPlaces = 0;
    m_state.MeasurementsFlowing = 1;

    if (m_programUi->CheckBox_BlockWindows->isChecked())
        m_ui->PageControl1->setTabVisible(ConfigurationTab, false);
    if (auto *enable = control<QAbstractButton>("Checkbox_ResetEnable"); enable && !enable->isChecked())
        if (auto *reset = control<QWidget>("ButtonResetMinMax"))
            reset->setEnabled(false);

    RunGuarded([&] { m_settingsPage->ComboBoxPKModeChange(nullptr); }, this);

    for (const QString &line : InfoText())
        m_infoUi->Memo_Info->appendPlainText(line);
    FitTexts(this);
    NameControls(this, m_siLang.ActiveLanguage());
}

QStringList TForm1::InfoText()
{
    const QString blank = QStringLiteral(" ");
    return {
        blank,
        QStringLiteral("NORVIK-PC ver.:") + ProgramVersion,
        blank,
        QStringLiteral("Oprogramowanie NORVIA-PC służu do konfiguracji i akwizycji danych z cyfrowego licznika "
                       "impulsów NORVIK"),
        blank,
        QStringLiteral("Pracownia Przykładowych Liczników Impulsów"),
        blank,
        QStringLiteral("ul. Wymyślona 1, 00-000 Przykładowo"),
        QStringLiteral("e-mail: serwis@norvik.invalid   www.norvik.invalid"),
    };
}

void TForm1::applyOptions(const ProgramOptions &options)
{
    RecordingGroup *group = m_measurePage->recordingGroup();
    group->setAcquisition(options.dataAcquistion);
    group->setRateIndex(options.dataAcquistionSpeed);
    group->setFileName(options.fileName);
    group->setColumns(options.recordColumns());

    m_programUi->CheckBox_BlockWindows->setChecked(options.hideTabs);
    if (auto *enable = control<QAbstractButton>("Checkbox_ResetEnable"))
        enable->setChecked(options.resetEnable);

    auto *position = control<QLabel>("Label_ActualVal");
    auto *speed = control<QLabel>("Label_Speed");
    auto *cycles = control<QLabel>("Label_Cycles");
    position->setText(options.labelPosition);
    speed->setText(options.labelSpeed);
    cycles->setText(options.labelCycles);
    m_programUi->Edit_LabelDispPosition->setText(position->text());
    m_programUi->Edit_LabelDispSpeed->setText(speed->text());
    m_programUi->Edit_LabelDispCycles->setText(cycles->text());
}

ProgramOptions TForm1::collectOptions() const
{
    ProgramOptions o;
    const RecordingGroup *group = m_measurePage->recordingGroup();
    o.dataAcquistion = group->acquisition();
    o.dataAcquistionSpeed = group->rateIndex();
    o.setRecordColumns(group->columns());
    o.language = m_ui->siLangCombo1->currentIndex();
    o.hideTabs = m_programUi->CheckBox_BlockWindows->isChecked();
    if (auto *enable = control<QAbstractButton>("Checkbox_ResetEnable"))
        o.resetEnable = enable->isChecked();
    o.labelPosition = m_programUi->Edit_LabelDispPosition->text();
    o.labelSpeed = m_programUi->Edit_LabelDispSpeed->text();
    o.labelCycles = m_programUi->Edit_LabelDispCycles->text();
    return o;
}

void TForm1::FormClose()
{
    // A refused write is shown; the window closes all the same, so a read-only
    // settings file never traps the user in the program.
    RunGuarded(
        [this] {
            IniFile ini(m_state.SettingsPath);
            WriteProgramOptionsAtClose(ini, collectOptions());
        },
        this);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        m_closed = true;
        FormClose();
    }
    event->accept();
}

void TForm1::HandleDeviceData(QByteArrayView message)
{
    m_dispatch->HandleDeviceData(message);
}

void TForm1::siLangCombo1Change()
{
    m_siLang.setActiveLanguage(m_ui->siLangCombo1->currentIndex() + 1);
    m_qtTranslations.setLanguage(m_siLang.ActiveLanguage());
    FitTexts(this);
    NameControls(this, m_siLang.ActiveLanguage());
    showPermissionHint();
    m_measurePage->setLanguage(m_siLang.ActiveLanguage());
}

void TForm1::DisplayTimerTimer()
{
    m_measurePage->DisplayTimerTimer();
}

void TForm1::setLinkPanelText(const QString &text)
{
    statusBar().setPanelText(1, text);
}

void TForm1::setConnectionStatus(const QString &text, std::uint32_t bgrColour)
{
    m_ui->USBCOM_Status->setText(text);
    QPalette pal = m_ui->USBCOM_Status->palette();
    pal.setColor(QPalette::Base, fromBgr(bgrColour));
    pal.setColor(QPalette::Text, ReadableTextOn(fromBgr(bgrColour)));
    m_ui->USBCOM_Status->setPalette(pal);
}

void TForm1::clearDeviceList()
{
    m_ui->ListBox1->clear();
}

void TForm1::appendDeviceLine(const QString &line)
{
    m_ui->ListBox1->addItem(line);
}

void TForm1::setPermissionProblem(const QString &node)
{
    m_permissionNode = node;
    showPermissionHint();
}

void TForm1::showPermissionHint()
{
    QStringList tip;
    // The counter chosen on the command line, so the field tells which one
    // it speaks of.
    if (const DeviceSelector &selector = m_link->selector(); !selector.isAny())
        tip << (m_siLang.ActiveLanguage() == 2 ? QStringLiteral("Counter: --device %1")
                                               : QStringLiteral("Licznik: --device %1"))
                   .arg(selector.text());
    if (!m_permissionNode.isEmpty())
        tip << PermissionHint::ToolTip(m_siLang.ActiveLanguage(), m_permissionNode,
                                       PermissionHint::HelpfulGroup(m_permissionNode));
    m_ui->USBCOM_Status->setToolTip(tip.join(QLatin1Char('\n')));
}

} // namespace norvik

#include "moc_TForm1.cpp"
