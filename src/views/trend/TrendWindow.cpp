#include "views/trend/TrendWindow.h"

#include "views/trend/TrendCsv.h"
#include "views/trend/TrendPlot.h"
#include "views/trend/TrendTexts.h"
#include "views/widgets/ErrorDisplay.h"
#include "views/widgets/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QThread>
#include <QVBoxLayout>

namespace norvik {

namespace {
constexpr std::int64_t MinimumSpanMs = 1000;
}

TrendWindow::TrendWindow(const AppState &state, TrendValue value, int language, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_state(state)
    , m_primary(value)
    , m_language(language)
{
    setObjectName(QStringLiteral("TrendWindow"));
    // The program ends with its main window, open trend or not.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_elapsed.start();
    m_wallAtZero = QDateTime::currentMSecsSinceEpoch();

    m_valueCombo = new QComboBox;
    m_valueCombo->setObjectName(QStringLiteral("TrendValueCombo"));
    m_spanCombo = new QComboBox;
    m_spanCombo->setObjectName(QStringLiteral("TrendSpanCombo"));
    m_othersCheck = new QCheckBox;
    m_othersCheck->setObjectName(QStringLiteral("TrendOthersCheck"));
    m_othersCheck->setChecked(true);
    m_pauseButton = new QPushButton;
    m_pauseButton->setObjectName(QStringLiteral("TrendPauseButton"));
    m_pngButton = new QPushButton;
    m_pngButton->setObjectName(QStringLiteral("TrendExportPng"));
    m_csvButton = new QPushButton;
    m_csvButton->setObjectName(QStringLiteral("TrendExportCsv"));
    m_cursorLabel = new QLabel;
    m_cursorLabel->setObjectName(QStringLiteral("TrendCursorLabel"));
    m_cursorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_plot = new TrendPlot;
    m_plot->setBuffer(&m_buffer);
    m_plot->setWallAtZero(m_wallAtZero);
    m_plot->setPrimary(m_primary);
    for (int v = 0; v < TrendValueCount; ++v)
        m_valueCombo->addItem(QString());
    for (int s = 0; s < 4; ++s)
        m_spanCombo->addItem(QString());
    m_valueCombo->setCurrentIndex(int(m_primary));
    m_spanCombo->setCurrentIndex(int(m_span));

    auto *bar = new QHBoxLayout;
    bar->addWidget(m_valueCombo);
    bar->addWidget(m_spanCombo);
    bar->addWidget(m_othersCheck);
    bar->addStretch(1);
    bar->addWidget(m_pauseButton);
    bar->addWidget(m_pngButton);
    bar->addWidget(m_csvButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_plot, 1);
    layout->addWidget(m_cursorLabel);

    connect(m_valueCombo, &QComboBox::activated, this, [this](int i) { setPrimary(TrendValue(i)); });
    connect(m_spanCombo, &QComboBox::activated, this, [this](int i) { setSpan(Span(i)); });
    connect(m_othersCheck, &QCheckBox::toggled, m_plot, &TrendPlot::setShowOthers);
    connect(m_pauseButton, &QPushButton::clicked, this, [this] { setPaused(!m_paused); });
    connect(m_pngButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { ExportPngClick(); }, this); });
    connect(m_csvButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { ExportCsvClick(); }, this); });
    connect(m_plot, &TrendPlot::cursorMoved, m_cursorLabel, &QLabel::setText);

    resize(900, 600);
    applyTexts();
    updateSpan();
}

TrendWindow::~TrendWindow() = default;

std::int64_t TrendWindow::spanLength(Span span)
{
    switch (span) {
    case Span::OneMinute:
        return 60 * 1000;
    case Span::TenMinutes:
        return 10 * 60 * 1000;
    case Span::OneHour:
    case Span::All:
        return 60 * 60 * 1000;
    }
    return 60 * 1000;
}

void TrendWindow::updateSpan()
{
    const std::int64_t end = m_paused ? m_pausedAt : now();
    std::int64_t start = end - spanLength(m_span);
    if (m_span == Span::All)
        start = m_buffer.empty() ? 0 : std::min<std::int64_t>(0, m_buffer.timeAt(m_buffer.firstIndex()));
    m_plot->setNumberFormat(m_state.DecimalSeparator, m_state.DecimalPlaces);
    m_plot->setSpan(start, std::max(end, start + MinimumSpanMs));
}

void TrendWindow::refresh()
{
    if (m_paused)
        return;
    updateSpan();
    const QString reading = m_plot->cursorReading();
    if (!reading.isEmpty())
        m_cursorLabel->setText(reading);
}

void TrendWindow::applyTexts()
{
    setWindowTitle(TrendTr(TrendText::WindowTitle, m_language) + QStringLiteral(" - ")
                   + TrendValueName(m_primary, m_language));
    for (int v = 0; v < TrendValueCount; ++v)
        m_valueCombo->setItemText(v, TrendValueName(TrendValue(v), m_language));
    const TrendText spans[] = {TrendText::SpanOneMinute, TrendText::SpanTenMinutes, TrendText::SpanOneHour,
                               TrendText::SpanAll};
    for (int s = 0; s < 4; ++s)
        m_spanCombo->setItemText(s, TrendTr(spans[s], m_language));
    m_othersCheck->setText(TrendTr(TrendText::OtherValues, m_language));
    m_pauseButton->setText(TrendTr(m_paused ? TrendText::Resume : TrendText::Pause, m_language));
    m_pngButton->setText(TrendTr(TrendText::ExportPng, m_language));
    m_csvButton->setText(TrendTr(TrendText::ExportCsv, m_language));
    m_plot->setLanguage(m_language);
    m_cursorLabel->setText(m_plot->cursorReading());
}

void TrendWindow::setLanguage(int language)
{
    m_language = language;
    applyTexts();
}

void TrendWindow::setPrimary(TrendValue value)
{
    m_primary = value;
    m_valueCombo->setCurrentIndex(int(value));
    m_plot->setPrimary(value);
    applyTexts();
}

void TrendWindow::setSpan(Span span)
{
    m_span = span;
    m_spanCombo->setCurrentIndex(int(span));
    updateSpan();
}

void TrendWindow::setPaused(bool paused)
{
    if (paused && !m_paused)
        m_pausedAt = now();
    m_paused = paused;
    m_pauseButton->setText(TrendTr(m_paused ? TrendText::Resume : TrendText::Pause, m_language));
    updateSpan();
}

std::pair<std::uint64_t, std::uint64_t> TrendWindow::shownSamples() const
{
    return {m_buffer.lowerBound(m_plot->spanStart()), m_buffer.lowerBound(m_plot->spanEnd() + 1)};
}

bool TrendWindow::exportPng(const QString &path, QString *error) const
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && m_plot->grab().save(&file, "PNG") && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

void TrendWindow::startCsvExport(const QString &path)
{
    // An hour of samples takes seconds to write as text: longer than the GUI
    // thread may stall while reports come in. The samples shown are copied
    // (milliseconds) and written on a thread of their own.
    const auto [from, to] = shownSamples();
    auto copy = std::make_shared<TrendBuffer>(std::size_t(std::max<std::uint64_t>(1, to - from)));
    for (std::uint64_t i = from; i < to; ++i) {
        MeasurementSnapshot s;
        s.IoState = m_buffer.ioAt(i);
        s.Position = m_buffer.valueAt(TrendValue::Position, i);
        s.Speed = m_buffer.valueAt(TrendValue::Speed, i);
        s.Cycles = m_buffer.valueAt(TrendValue::Cycles, i);
        s.PulseCount = m_buffer.valueAt(TrendValue::PulseCount, i);
        copy->append(m_buffer.timeAt(i), s);
    }
    struct Result
    {
        bool ok = false;
        QString error;
    };
    auto result = std::make_shared<Result>();
    const std::int64_t wallAtZero = m_wallAtZero;
    const int decimals = m_state.DecimalPlaces;
    const QChar separator = m_state.DecimalSeparator;
    const int language = m_language;
    const std::uint64_t firstNumber = from;
    QThread *thread = QThread::create([=] {
        QSaveFile file(path);
        result->ok = file.open(QIODevice::WriteOnly)
                     && WriteTrendCsv(file, *copy, 0, copy->endIndex(), wallAtZero, decimals, separator, language,
                                      firstNumber)
                     && file.commit();
        if (!result->ok)
            result->error = file.errorString();
    });
    m_csvButton->setEnabled(false);
    connect(thread, &QThread::finished, this, [this, path, result] {
        m_csvButton->setEnabled(true);
        if (!result->ok)
            ShowError(TrendTr(TrendText::CannotWrite, m_language).arg(path, result->error), this);
        emit csvExported(path, result->ok);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void TrendWindow::ExportPngClick()
{
    const QString path = FileDialog::getSaveFileName(this, TrendTr(TrendText::ExportPng, m_language),
                                                     QStringLiteral("trend.png"),
                                                     TrendTr(TrendText::PngFilter, m_language));
    QString error;
    if (!path.isEmpty() && !exportPng(path, &error))
        ShowError(TrendTr(TrendText::CannotWrite, m_language).arg(path, error), this);
}

void TrendWindow::ExportCsvClick()
{
    const QString path = FileDialog::getSaveFileName(this, TrendTr(TrendText::ExportCsv, m_language),
                                                     QStringLiteral("trend.csv"),
                                                     TrendTr(TrendText::CsvFilter, m_language));
    if (!path.isEmpty())
        startCsvExport(path);
}

} // namespace norvik
