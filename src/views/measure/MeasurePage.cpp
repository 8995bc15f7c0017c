#include "views/measure/MeasurePage.h"

#include "ui_MeasurePage.h"

#include "core/Colours.h"
#include "core/Contrast.h"
#include "core/ReadingText.h"
#include "device/DeviceLink.h"
#include "device/Messages.h"
#include "views/measure/RecordingGroup.h"
#include "trend/TrendHistory.h"
#include "trend/TrendTexts.h"
#include "views/trend/TrendWindow.h"
#include "views/widgets/Fonts.h"
#include "views/widgets/NumberDisplay.h"
#include "views/widgets/ErrorDisplay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

namespace norvik {

namespace {

constexpr QColor CaptionGround(240, 240, 240); // behind the black A, B, RST captions
constexpr int DisplayEdgeGap = 4; // px between a display's digits and its edges
const QKeySequence TrendShortcut(Qt::CTRL | Qt::Key_T);

void setColours(QWidget *w, std::uint32_t background, QColor text)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, fromBgr(background));
    pal.setColor(QPalette::WindowText, text);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

} // namespace

MeasurePage::MeasurePage(AppState &state, DeviceLink &link, RecordingSession &recording, QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::MeasurePage>())
    , m_state(state)
    , m_link(link)
    , m_trendHistory(recording.keepTrendHistory())
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("TabSheet_Measure"));

    QFont pageFont = font();
    pageFont.setFamily(QStringLiteral("Tahoma"));
    pageFont.setPixelSize(11);
    setFont(pageFont);

    const QString arial = QStringLiteral("Arial");
    const QString tahoma = QStringLiteral("Tahoma");
    for (QWidget *header : {static_cast<QWidget *>(m_ui->Label_ActualVal), static_cast<QWidget *>(m_ui->Label_Speed),
                            static_cast<QWidget *>(m_ui->Label_Cycles), static_cast<QWidget *>(m_ui->JvNavPanelHeader1),
                            static_cast<QWidget *>(m_ui->Label_PKSTATE), static_cast<QWidget *>(m_ui->Label_DINSTATE)})
        SetPixelFont(header, arial, 16, true);

    SetPixelFont(m_ui->LED_display, arial, 93, true);
    for (QLabel *display : {m_ui->SpeedDisplay, m_ui->CycleDisplay, m_ui->RealCntDisplay})
        SetPixelFont(display, arial, 40, true);
    for (QLabel *display : {m_ui->LED_display, m_ui->SpeedDisplay, m_ui->CycleDisplay, m_ui->RealCntDisplay}) {
        setColours(display, ColourDarkBlue, fromBgr(ColourOrange));
        // A gap between the digits and the display's edges, also when a long
        // number is condensed to fit (NumberRoom).
        display->setIndent(DisplayEdgeGap);
    }

    SetPixelFont(m_ui->ButtonResetMinMax, tahoma, 12, true);
    colourResetButton();
    for (QLabel *pk : {m_ui->Label_PK1, m_ui->Label_PK2}) {
        SetPixelFont(pk, tahoma, 27, false);
        // White reads on neither of the fixed backgrounds: the text takes
        // the colour that does.
        setColours(pk, ColourSalmonRed, ReadableTextOn(fromBgr(ColourSalmonRed)));
    }
    for (QLabel *label : {m_ui->Label5, m_ui->Label6, m_ui->Label30}) {
        SetPixelFont(label, tahoma, 13, true);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        // The captions are black in every theme, so they bring their own
        // light ground: a dark theme's background would swallow them.
        pal.setColor(QPalette::Window, CaptionGround);
        label->setPalette(pal);
        label->setAutoFillBackground(true);
        label->adjustSize();
    }

    m_group = new RecordingGroup(recording, this);
    m_group->setGeometry(0, 408, 561, 153);

    // The reset button is enabled in the form; the window's start-up disables
    // it unless the stored option enables it.

    connect(m_ui->ButtonResetMinMax, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { ButtonResetMinMaxClick(); }, this); });
    connect(m_ui->Checkbox_ResetEnable, &QCheckBox::clicked, this,
            [this] { RunGuarded([this] { Checkbox_ResetEnableClick(); }, this); });

    const std::pair<QLabel *, TrendValue> displays[] = {{m_ui->LED_display, TrendValue::Position},
                                                        {m_ui->SpeedDisplay, TrendValue::Speed},
                                                        {m_ui->CycleDisplay, TrendValue::Cycles},
                                                        {m_ui->RealCntDisplay, TrendValue::PulseCount}};
    for (const auto &[display, value] : displays) {
        display->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(display, &QWidget::customContextMenuRequested, this,
                [this, display = display, value = value](const QPoint &pos) { showTrendMenu(display, value, pos); });
        // Reachable by the keyboard: the menu key or Shift+F10 opens the menu.
        display->setFocusPolicy(Qt::StrongFocus);
        display->setProperty("trendValue", int(value));
        display->installEventFilter(this);
    }
    auto *openTrendKey = m_openTrendKey = new QAction(this);
    openTrendKey->setShortcut(TrendShortcut);
    // From anywhere in the window (the Refresh button, the language box, the
    // tab bar).
    openTrendKey->setShortcutContext(Qt::WindowShortcut);
    addAction(openTrendKey);
    connect(openTrendKey, &QAction::triggered, this, [this] {
        const QVariant value = focusWidget() ? focusWidget()->property("trendValue") : QVariant();
        RunGuarded([&] { openTrend(value.isValid() ? TrendValue(value.toInt()) : TrendValue::Position); }, this);
    });
}

bool MeasurePage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool menuKey =
            key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
        auto *display = qobject_cast<QWidget *>(watched);
        if (menuKey && display && display->property("trendValue").isValid()) {
            showTrendMenu(display, TrendValue(display->property("trendValue").toInt()), display->rect().center());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MeasurePage::colourResetButton()
{
    // Its text in the system's desktop colour. Qt has no desktop role; the
    // desktop of the schemes the window was designed under is the same dark
    // blue family as the selection (Highlight), which is the colour the
    // user's theme gives its accents, so Highlight stands for it: lightened
    // or darkened where it would not read on the theme's buttons (a dark
    // theme's blue on dark grey). Disabled, the button keeps the theme's
    // disabled text.
    const QPalette &theme = palette();
    const QColor desktop = WithContrast(theme.color(QPalette::Active, QPalette::Highlight),
                                        theme.color(QPalette::Active, QPalette::Button));
    QPalette pal = m_ui->ButtonResetMinMax->palette();
    pal.setColor(QPalette::Active, QPalette::ButtonText, desktop);
    pal.setColor(QPalette::Inactive, QPalette::ButtonText, desktop);
    m_ui->ButtonResetMinMax->setPalette(pal);
}

void MeasurePage::changeEvent(QEvent *event)
{
    // The desktop's theme changed while the program runs.
    if (event->type() == QEvent::PaletteChange)
        colourResetButton();
    QWidget::changeEvent(event);
}

void MeasurePage::showTrendMenu(QWidget *display, TrendValue value, const QPoint &pos)
{
    // The menu key can bring a key press and a context menu event: one menu.
    if (QApplication::activePopupWidget()
        && QApplication::activePopupWidget()->objectName() == QLatin1String("TrendMenu"))
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("TrendMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *open = menu->addAction(TrendTr(TrendText::MenuEntry, m_language));
    open->setShortcut(TrendShortcut); // shown in the menu; the page's action answers it
    open->setShortcutContext(Qt::WidgetShortcut);
    connect(open, &QAction::triggered, this, [this, value] { RunGuarded([&] { openTrend(value); }, this); });
    // Its one entry selected: Return opens the trend at once.
    menu->setActiveAction(open);
    menu->popup(display->mapToGlobal(pos));
}

TrendWindow *MeasurePage::openTrend(TrendValue value)
{
    if (!m_trend) {
        m_trend = new TrendWindow(m_state, m_trendHistory, value, m_language, this);
        m_trend->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        m_trend->setPrimary(value);
    }
    m_trend->show();
    m_trend->raise();
    m_trend->activateWindow();
    return m_trend;
}

TrendWindow *MeasurePage::trendWindow() const
{
    return m_trend;
}

void MeasurePage::setLanguage(int language)
{
    m_language = language;
    if (m_trend)
        m_trend->setLanguage(language);
}

MeasurePage::~MeasurePage() = default;

void MeasurePage::showRelay(QLabel *label, const QString &name, bool on)
{
    label->setText(name + (on ? QStringLiteral(" ON") : QStringLiteral(" OFF")));
    QPalette pal = label->palette();
    const QColor ground = fromBgr(on ? ColourYellowGreen : ColourSalmonRed);
    pal.setColor(QPalette::Window, ground);
    pal.setColor(QPalette::WindowText, ReadableTextOn(ground));
    label->setPalette(pal);
}

void MeasurePage::DisplayTimerTimer()
{
    // 1. and 6. The recorder's rules: close pacing for the recording file,
    // and at slow rates the save lamp's short blink per record.
    m_group->DisplayTick();

    const MeasurementSnapshot &s = m_state.Snapshot;
    // 2.-3. Relay outputs.
    showRelay(m_ui->Label_PK1, QStringLiteral("PK1"), s.IoState & MeasurementSnapshot::Pk1Bit);
    showRelay(m_ui->Label_PK2, QStringLiteral("PK2"), s.IoState & MeasurementSnapshot::Pk2Bit);
    // 4. Inputs.
    m_ui->DINA->setStatus(s.IoState & MeasurementSnapshot::InputABit);
    m_ui->DINB->setStatus(s.IoState & MeasurementSnapshot::InputBBit);
    m_ui->DINRST->setStatus(s.IoState & MeasurementSnapshot::InputRstBit);

    // 5. Numbers.
    const auto text = [&](Reading reading, float value) {
        return ReadingText(reading, value, m_state.DecimalPlaces, m_state.DecimalSeparator);
    };
    ShowNumber(m_ui->LED_display, text(Reading::Position, s.Position));
    ShowNumber(m_ui->SpeedDisplay, text(Reading::Speed, s.Speed));
    ShowNumber(m_ui->CycleDisplay, text(Reading::Cycles, s.Cycles));
    ShowNumber(m_ui->RealCntDisplay, text(Reading::PulseCount, s.PulseCount));

    // 7. No reports, no acquisition.
    if (m_state.MeasurementsFlowing == 0)
        m_group->switchAcquisitionLampOff();

    if (m_trend)
        m_trend->refresh();
}

void MeasurePage::ButtonResetMinMaxClick()
{
    m_link.SendCommand(ComposeResetCounter(m_link.CommandBuffer));
}

void MeasurePage::Checkbox_ResetEnableClick()
{
    m_ui->ButtonResetMinMax->setEnabled(m_ui->Checkbox_ResetEnable->isChecked());
}

void MeasurePage::RecordingTick()
{
    m_group->RecordingTick();
}

} // namespace norvik

#include "moc_MeasurePage.cpp"
