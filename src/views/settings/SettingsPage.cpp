#include "views/settings/SettingsPage.h"

#include "ui_SettingsPage.h"

#include "core/Colours.h"
#include "core/Contrast.h"
#include "core/PictureFolder.h"
#include "views/widgets/TabOrder.h"
#include "device/DeviceLink.h"
#include "device/Messages.h"
#include "parameters/ConfigurationView.h"
#include "views/widgets/ErrorDisplay.h"
#include "views/widgets/MessageBox.h"
#include "views/widgets/Fonts.h"
#include "views/widgets/NavPanelHeader.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHash>
#include <QEvent>
#include <QImageReader>
#include <QPixmap>
#include <stdexcept>

namespace norvik {

namespace {
// The parameter-number labels ("1. P1" ...) are bold; their descriptions not.
const char *const ParameterLabels[] = {"Label2",  "Label3",  "Label4",  "Label8",  "Label_ULO", "Label_UHI",
                                       "Label9",  "Label10", "Label11", "Label17", "Label16",   "Label21",
                                       "Label12", "Label14", "Label25", "Label22", "Label23"};

void select(QComboBox *list, const std::optional<int> &index)
{
    // A programmatic selection: no handler is bound to currentIndexChanged.
    if (index)
        list->setCurrentIndex(*index);
}
} // namespace

SettingsPage::SettingsPage(AppState &state, DeviceLink &link, const MessageLookup &texts, QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::SettingsPage>())
    , m_state(state)
    , m_link(link)
    , m_texts(texts)
{
    m_ui->setupUi(this);
    m_windowColour = QApplication::palette(m_ui->Edit_P1).color(QPalette::Base);
    setUpLook();
    // Tab walks each group as it is read, row by row, not by parameter number.
    OrderTabsByRows({m_ui->GroupBox3, m_ui->GroupBox4, m_ui->GroupBox5, m_ui->GroupBox6});

    // clicked() and activated() come from the user only, so selections and
    // checks made by a report never run a handler.
    connect(m_ui->Btn_SavePK, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { Btn_SavePKClick(m_ui->Btn_SavePK); }, this); });
    connect(m_ui->Btn_SaveMeasure, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { Btn_SaveMeasureClick(m_ui->Btn_SaveMeasure); }, this); });
    connect(m_ui->Btn_SaveRS485, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { Btn_SaveRS485Click(m_ui->Btn_SaveRS485); }, this); });
    connect(m_ui->Btn_SaveOthers, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { Btn_SaveOthersClick(m_ui->Btn_SaveOthers); }, this); });
    connect(m_ui->Button_FactorSettings, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { Button_FactorSettingsClick(m_ui->Button_FactorSettings); }, this); });
    connect(m_ui->ComboBoxPKMode, &QComboBox::activated, this,
            [this] { RunGuarded([this] { ComboBoxPKModeChange(m_ui->ComboBoxPKMode); }, this); });
}

SettingsPage::~SettingsPage() = default;

void SettingsPage::setUpLook()
{
    // Pixel sizes of the counter's Windows layout: 8 pt = 11 px, 10 pt = 13 px.
    QFont body(QStringLiteral("Tahoma"));
    body.setPixelSize(11);
    setFont(body);

    QFont headerFont(QStringLiteral("Arial"));
    headerFont.setPixelSize(13);
    headerFont.setBold(true);
    for (NavPanelHeader *header : findChildren<NavPanelHeader *>())
        header->setFont(headerFont);

    QFont bold = body;
    bold.setBold(true);
    for (const char *name : ParameterLabels) {
        if (auto *label = findChild<QLabel *>(QLatin1String(name)))
            label->setFont(bold);
    }

    const QIcon save(QStringLiteral(":/pictures/save.png"));
    for (QPushButton *button : {m_ui->Btn_SavePK, m_ui->Btn_SaveMeasure, m_ui->Btn_SaveRS485, m_ui->Btn_SaveOthers})
        button->setIcon(save);
    m_ui->Button_FactorSettings->setIcon(QIcon(QStringLiteral(":/pictures/factory.png")));

    // The mode 0 diagram stored with the layout, until the first load.
    m_ui->ImagePkMode->setPixmap(QPixmap(QStringLiteral(":/pictures/pkmode0_form.jpg")));

    // Labels size themselves to their text, also after a language switch.
    for (QGroupBox *group : findChildren<QGroupBox *>()) {
        group->installEventFilter(this);
        fitLabels(group);
    }
}

void SettingsPage::fitLabels(QWidget *parent)
{
    for (QLabel *label : parent->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (label == m_ui->ImagePkMode || qobject_cast<NavPanelHeader *>(label))
            continue;
        // Sized to its text, but never into its neighbour or past the frame
        // of its group.
        label->setProperty("fitText", false);
        CondenseToFit(label, label->text(), LabelRightLimit(label) - label->x());
        label->adjustSize();
    }
}

bool SettingsPage::eventFilter(QObject *watched, QEvent *event)
{
    // A label whose text changed asks its parent for a new layout.
    if (event->type() == QEvent::LayoutRequest) {
        if (auto *group = qobject_cast<QGroupBox *>(watched))
            fitLabels(group);
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsPage::showEvent(QShowEvent *event)
{
    // Texts set while the page was hidden posted no layout request.
    for (QGroupBox *group : findChildren<QGroupBox *>())
        fitLabels(group);
    QWidget::showEvent(event);
}

QColor SettingsPage::errorColour()
{
    return fromBgr(ColourSalmonRed);
}

QString SettingsPage::PictureFile(int mode)
{
    if (mode < 0 || mode > 3)
        return {};
    return PictureFolder(QCoreApplication::applicationDirPath()) + QStringLiteral("/pkmode%1.jpg").arg(mode);
}

void SettingsPage::ApplyConfigurationReport(QByteArrayView message)
{
    const ConfigurationReport report = DecodeConfigurationReport(message);
    const ConfigurationView view =
        ConfigurationView::FromReport(report, m_ui->ComboBox_Decp->currentIndex(), m_state.DecimalSeparator);

    emit connectionStatusText(m_texts.GetTextOrDefault(QStringLiteral("IDS_77")) + view.VersionText);
    select(m_ui->ComboBoxDisplay, view.DisplayIndex);
    m_ui->CheckBox_Beep->setChecked(view.Beep);
    select(m_ui->ComboBoxModbusAddress, view.ModbusAddressIndex);
    select(m_ui->ComboBoxBaudrate, view.BaudrateIndex);
    select(m_ui->ComboBox_Decp, view.DecimalPointIndex);
    m_state.DecimalPlaces = view.DecimalPlaces;
    m_ui->ChekBox_Filter->setChecked(view.Filter);
    m_ui->Checkbox_CntMem->setChecked(view.CounterMemory);
    select(m_ui->ComboBoxInMode, view.InModeIndex);
    select(m_ui->ComboBoxResetMode, view.ResetModeIndex);
    select(m_ui->ComboBoxPKMode, view.PKModeIndex);
    try {
        ComboBoxPKModeChange(nullptr);
    } catch (const std::exception &) {
        // Reported at start-up and when the user picks a mode; a report that
        // comes every few seconds must not raise the same box again.
    }
    select(m_ui->ComboBoxSpeedUnit, view.SpeedUnitIndex);
    select(m_ui->ComboBoxDefaultDisp, view.DefaultDispIndex);
    m_ui->Edit_P1->setText(view.P1);
    m_ui->Edit_P2->setText(view.P2);
    m_ui->Edit_Ptim->setText(view.PtIn);
    m_ui->Edit_DIV->setText(view.DIV);
    m_ui->Edit_OFFS->setText(view.OFFS);
    emit readingSettingsApplied({m_ui->ComboBoxSpeedUnit->currentIndex(), view.DIV, view.OFFS});
}

void SettingsPage::ComboBoxPKModeChange(QObject *)
{
    const QString file = PictureFile(m_ui->ComboBoxPKMode->currentIndex());
    if (file.isEmpty()) {
        m_ui->ImagePkMode->setPixmap(QPixmap());
        return;
    }
    QImageReader reader(file);
    QImage picture;
    if (!reader.read(&picture))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(file, reader.errorString()).toStdString());
    m_ui->ImagePkMode->setPixmap(QPixmap::fromImage(picture));
}

void SettingsPage::setEditColour(QLineEdit *edit, const QColor &colour)
{
    // The window colour is the theme's: the edit takes the theme's palette
    // back, so it also follows a theme changed while the program runs. On the
    // error colour, the text takes the colour that reads on it.
    if (colour == m_windowColour) {
        edit->setPalette(QPalette());
        return;
    }
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, colour);
    pal.setColor(QPalette::Text, ReadableTextOn(colour));
    edit->setPalette(pal);
}

std::optional<float> SettingsPage::ValidateParameterEdit(QLineEdit *edit, float lower, float upper,
                                                         ParameterEntry::Form form)
{
    setEditColour(edit, m_windowColour);
    const ParameterEntry entry{lower, upper, form};
    const auto checked = entry.check(edit->text(), m_state.DecimalPlaces, m_state.DecimalSeparator);
    if (!checked) {
        setEditColour(edit, errorColour());
        MessageBox::warning(this, m_texts.GetTextOrDefault(QStringLiteral("IDS_88")),
                            m_texts.GetTextOrDefault(QStringLiteral("IDS_87")));
        return std::nullopt;
    }
    edit->setText(checked->Text);
    return checked->Value;
}

std::optional<float> SettingsPage::validate(QLineEdit *edit, const ParameterEntry &entry)
{
    return ValidateParameterEdit(edit, entry.Lower, entry.Upper, entry.WriteBack);
}

void SettingsPage::save(SaveGroups::Group group)
{
    // The group's controls on this page, read by SaveGroups.
    class PageControls : public SaveGroups::Controls
    {
    public:
        PageControls(SettingsPage &page, Ui::SettingsPage &ui)
            : m_page(page)
            , m_edits{{QStringLiteral("P1"), ui.Edit_P1},
                      {QStringLiteral("P2"), ui.Edit_P2},
                      {QStringLiteral("PtIn"), ui.Edit_Ptim},
                      {QStringLiteral("DIV"), ui.Edit_DIV},
                      {QStringLiteral("OFFS"), ui.Edit_OFFS}}
            , m_lists{{QStringLiteral("PMOD"), ui.ComboBoxPKMode},
                      {QStringLiteral("IN"), ui.ComboBoxInMode},
                      {QStringLiteral("DP"), ui.ComboBox_Decp},
                      {QStringLiteral("SPD"), ui.ComboBoxSpeedUnit},
                      {QStringLiteral("DISP"), ui.ComboBoxDefaultDisp},
                      {QStringLiteral("RS1"), ui.ComboBoxBaudrate},
                      {QStringLiteral("CLR"), ui.ComboBoxResetMode},
                      {QStringLiteral("RS2"), ui.ComboBoxModbusAddress},
                      {QStringLiteral("LED"), ui.ComboBoxDisplay}}
            , m_switches{{QStringLiteral("FILT"), ui.ChekBox_Filter},
                         {QStringLiteral("MEM"), ui.Checkbox_CntMem},
                         {QStringLiteral("BEP"), ui.CheckBox_Beep}}
        {}

        std::optional<float> number(const QString &name, const ParameterEntry &entry) override
        {
            return m_page.validate(m_edits.value(name), entry);
        }
        // A list always has an entry selected (an empty one would give -1).
        std::optional<int> selected(const QString &name) const override { return m_lists.value(name)->currentIndex(); }
        bool isOn(const QString &name) const override { return m_switches.value(name)->isChecked(); }

    private:
        SettingsPage &m_page;
        QHash<QString, QLineEdit *> m_edits;
        QHash<QString, QComboBox *> m_lists;
        QHash<QString, QCheckBox *> m_switches;
    };

    PageControls controls(*this, *m_ui);
    // Nothing is sent when an entry cannot be read: it shows why.
    if (const std::optional<int> length = SaveGroups::Compose(group, controls, m_link.CommandBuffer))
        m_link.SendCommand(m_link.CommandBuffer.data(), *length);
}

void SettingsPage::Btn_SavePKClick(QObject *)
{
    save(SaveGroups::Group::Relay);
}

void SettingsPage::Btn_SaveMeasureClick(QObject *)
{
    save(SaveGroups::Group::Counter);
}

void SettingsPage::Btn_SaveRS485Click(QObject *)
{
    save(SaveGroups::Group::Rs485);
}

void SettingsPage::Btn_SaveOthersClick(QObject *)
{
    save(SaveGroups::Group::Others);
}

void SettingsPage::Button_FactorSettingsClick(QObject *)
{
    const auto answer =
        MessageBox::question(this, QStringLiteral("Ustawienia"), m_texts.GetTextOrDefault(QStringLiteral("IDS_97")),
                             QMessageBox::Ok | QMessageBox::Cancel);
    // Reports handled while the box was open may have used CommandBuffer:
    // the command is composed only now.
    if (answer != QMessageBox::Ok)
        return;
    m_link.SendCommand(m_link.CommandBuffer.data(), ComposeRestoreFactorySettings(m_link.CommandBuffer));
}

} // namespace norvik

#include "moc_SettingsPage.cpp"
