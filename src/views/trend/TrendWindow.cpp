/*
 * Runs the trend window: it holds what is to be shown (the chosen value, the span's length, its
 * end when paused) and hands it to the plot. User actions and refresh change that state and then
 * go through updateSpan, which sets the plot's span and has the statistics recomputed from the
 * span the plot really draws. While live, the end follows now() and the length follows the chosen
 * span; a zoom or a pan pauses first, because updateSpan overwrites a custom length when live. The
 * exports take the samples and the captions from the same drawn span.
 */
#include "views/trend/TrendWindow.h"

#include "core/ReadingText.h"
#include "views/trend/TrendAccessible.h"
#include "trend/TrendCsv.h"
#include "views/trend/TrendPlot.h"
#include "trend/TrendTexts.h"
#include "views/widgets/ErrorDisplay.h"
#include "views/widgets/FocusRing.h"
#include "views/widgets/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShortcut>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QThread>
#include <QVBoxLayout>

namespace norvik {

namespace {
constexpr std::int64_t MinimumSpanMs = 1000;
} // namespace

// The controls are made first, then filled, laid out and connected, and the texts and the span
// come last, since applyTexts and updateSpan use nearly all of the controls. The widgets are
// created without a parent; adding them to the layout of this window makes them its children,
// which also settles who deletes them.
TrendWindow::TrendWindow(const AppState &state, TrendHistory &history, TrendValue value, int language, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_state(state)
    , m_history(history)
    , m_primary(value)
    , m_language(language)
{
    InstallTrendAccessibility();
    setObjectName(QStringLiteral("TrendWindow"));
    // The program ends with its main window, open trend or not.
    setAttribute(Qt::WA_QuitOnClose, false);

    m_valueCombo = new QComboBox;
    m_valueCombo->setObjectName(QStringLiteral("TrendValueCombo"));
    m_spanCombo = new QComboBox;
    m_spanCombo->setObjectName(QStringLiteral("TrendSpanCombo"));
    // Sized to its texts in either language, also after a switch.
    m_spanCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_valueCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_othersCheck = new QCheckBox;
    m_othersCheck->setObjectName(QStringLiteral("TrendOthersCheck"));
    m_othersCheck->setChecked(true);
    m_pauseButton = new QPushButton;
    m_pauseButton->setObjectName(QStringLiteral("TrendPauseButton"));
    m_liveButton = new QPushButton;
    m_liveButton->setObjectName(QStringLiteral("TrendLiveButton"));
    m_zoomButton = new QPushButton;
    m_zoomButton->setObjectName(QStringLiteral("TrendZoomButton"));
    m_pngButton = new QPushButton;
    m_pngButton->setObjectName(QStringLiteral("TrendExportPng"));
    m_csvButton = new QPushButton;
    m_csvButton->setObjectName(QStringLiteral("TrendExportCsv"));
    m_closeButton = new QPushButton;
    m_closeButton->setObjectName(QStringLiteral("TrendCloseButton"));
    m_fixedCheck = new QCheckBox;
    m_fixedCheck->setObjectName(QStringLiteral("TrendFixedAxisCheck"));
    m_fromLabel = new QLabel;
    m_toLabel = new QLabel;
    m_axisFrom = new QDoubleSpinBox;
    m_axisFrom->setObjectName(QStringLiteral("TrendAxisFrom"));
    m_axisTo = new QDoubleSpinBox;
    m_axisTo->setObjectName(QStringLiteral("TrendAxisTo"));
    for (QDoubleSpinBox *spin : {m_axisFrom, m_axisTo}) {
        spin->setRange(-1e12, 1e12);
        spin->setDecimals(3);
        spin->setEnabled(false);
        // A limit being typed is not reported digit by digit, but when the entry is finished:
        // otherwise typing 150 would apply 1 and 15 on the way.
        spin->setKeyboardTracking(false);
    }
    m_fromLabel->setBuddy(m_axisFrom);
    m_toLabel->setBuddy(m_axisTo);
    m_statsLabel = new QLabel;
    m_statsLabel->setObjectName(QStringLiteral("TrendStatsLabel"));
    m_statsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_cursorLabel = new QLabel;
    m_cursorLabel->setObjectName(QStringLiteral("TrendCursorLabel"));
    m_cursorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_axisNote = new QLabel;
    m_axisNote->setObjectName(QStringLiteral("TrendAxisLimitNote"));
    m_axisNote->setWordWrap(true);
    m_axisNote->setVisible(false);
    m_plot = new TrendPlot;
    // The plot keeps plain pointers to the buffer and the marks, so both must live as long as the
    // plot uses them.
    m_plot->setBuffer(&m_history.buffer());
    m_plot->setSettingsMarks(&m_history.marks());
    m_plot->setWallAtZero(m_history.wallAtZero());
    m_plot->setPrimary(m_primary);
    for (int v = 0; v < TrendValueCount; ++v)
        m_valueCombo->addItem(QString());
    for (int s = 0; s < 4; ++s)
        m_spanCombo->addItem(QString());
    // Items are addressed by the enum's number here and in the slots below: the order of the items
    // and of TrendValue must agree.
    m_valueCombo->setCurrentIndex(int(m_primary));

    // The first view holds the data there is: the shortest span that reaches
    // back to the oldest report kept.
    const TrendBuffer &buffer = m_history.buffer();
    // Example: the oldest report is 5 minutes old, so age is 300000 ms, more than one minute's
    // 60000 but within the 600000 of ten minutes, and TenMinutes is chosen. An empty buffer counts
    // as age 0 and starts with one minute.
    const std::int64_t age = buffer.empty() ? 0 : now() - buffer.timeAt(buffer.firstIndex());
    m_span = age <= spanLength(Span::OneMinute) ? Span::OneMinute
        : age <= spanLength(Span::TenMinutes)   ? Span::TenMinutes
        : age <= spanLength(Span::OneHour)      ? Span::OneHour
                                                : Span::All;
    m_spanCombo->setCurrentIndex(int(m_span));
    // Needed before applyTexts, whose summary for the plot already names this length.
    m_length = spanLength(m_span);

    auto *bar = new QHBoxLayout;
    bar->addWidget(m_valueCombo);
    bar->addWidget(m_spanCombo);
    bar->addWidget(m_othersCheck);
    bar->addStretch(1);
    bar->addWidget(m_pauseButton);
    bar->addWidget(m_liveButton);
    bar->addWidget(m_zoomButton);
    auto *axisBar = new QHBoxLayout;
    axisBar->addWidget(m_fixedCheck);
    axisBar->addWidget(m_fromLabel);
    axisBar->addWidget(m_axisFrom);
    axisBar->addWidget(m_toLabel);
    axisBar->addWidget(m_axisTo);
    axisBar->addStretch(1);
    axisBar->addWidget(m_pngButton);
    axisBar->addWidget(m_csvButton);
    axisBar->addWidget(m_closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addLayout(axisBar);
    layout->addWidget(m_axisNote);
    layout->addWidget(m_plot, 1);
    layout->addWidget(m_statsLabel);
    layout->addWidget(m_cursorLabel);

    // activated comes from the user's choice only, not from setCurrentIndex, so setPrimary and
    // updateSpanBox can set the boxes without being called back.
    connect(m_valueCombo, &QComboBox::activated, this, [this](int i) { setPrimary(TrendValue(i)); });
    connect(m_spanCombo, &QComboBox::activated, this, [this](int i) {
        // The item after All stands for a zoomed length (updateSpanBox adds it). It only names
        // what is shown, so picking it changes nothing.
        if (i <= int(Span::All))
            setSpan(Span(i));
    });
    connect(m_othersCheck, &QCheckBox::toggled, m_plot, &TrendPlot::setShowOthers);
    connect(m_pauseButton, &QPushButton::clicked, this, [this] { setPaused(!m_paused); });
    connect(m_liveButton, &QPushButton::clicked, this, &TrendWindow::goLive);
    connect(m_zoomButton, &QPushButton::clicked, this, &TrendWindow::zoomToSelection);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
    // Ctrl+W (the desktop's Close) from anywhere in the window; Esc in
    // keyPressEvent, after the plot has used it to drop a selection.
    auto *closeKey = new QShortcut(QKeySequence::Close, this);
    closeKey->setContext(Qt::WindowShortcut);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
    connect(m_pngButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { ExportPngClick(); }, this); });
    connect(m_csvButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { ExportCsvClick(); }, this); });
    connect(m_fixedCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) {
            setFixedAxis(std::nullopt);
            return;
        }
        // Fixing starts from the axis the data has now, so ticking the box does not make the curve
        // jump. setFixedAxis blocks the check box's signals while it sets it, so this slot is not
        // entered again.
        const TrendRange fitted = m_plot->fittedRange();
        setFixedAxis(fitted);
    });
    for (QDoubleSpinBox *spin : {m_axisFrom, m_axisTo})
        connect(spin, &QDoubleSpinBox::valueChanged, this, &TrendWindow::takeAxisLimits);
    connect(m_plot, &TrendPlot::cursorMoved, m_cursorLabel, &QLabel::setText);
    connect(m_plot, &TrendPlot::zoomRequested, this, &TrendWindow::zoom);
    connect(m_plot, &TrendPlot::panRequested, this, &TrendWindow::pan);
    connect(m_plot, &TrendPlot::zoomToSelectionRequested, this, &TrendWindow::zoomToSelection);
    connect(m_plot, &TrendPlot::selectionChanged, this, [this] {
        updateStats();
        updateButtons();
    });

    InstallFocusRing(this);
    KeepIndicatorsVisible(this);
    resize(900, 640);
    applyTexts();
    // Gives the plot its first real span; until here it has only its default one, and the
    // statistics written by applyTexts are replaced.
    updateSpan();
    // The keyboard starts on the plot: the arrow keys move the cursor.
    m_plot->setFocus();
}

TrendWindow::~TrendWindow() = default;

void TrendWindow::keyPressEvent(QKeyEvent *event)
{
    // Esc that no control used (the plot drops its selection first) closes.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The plot gets the focus only when no control of the window has it yet, so showing the window
// again leaves the user's place alone.
void TrendWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!focusWidget())
        m_plot->setFocus();
}

// Length of a span in ms. All is not a constant: it runs from the oldest sample kept to now(), so
// it must be asked again whenever time has passed. With the oldest sample at 5000 and now() at
// 65000 it is 60000; with an empty or very young buffer it is held at MinimumSpanMs.
std::int64_t TrendWindow::spanLength(Span span) const
{
    switch (span) {
    case Span::OneMinute:
        return 60 * 1000;
    case Span::TenMinutes:
        return 10 * 60 * 1000;
    case Span::OneHour:
        return 60 * 60 * 1000;
    case Span::All: {
        const TrendBuffer &buffer = m_history.buffer();
        const std::int64_t oldest = buffer.empty() ? now() : buffer.timeAt(buffer.firstIndex());
        return std::max<std::int64_t>(MinimumSpanMs, now() - oldest);
    }
    }
    return 60 * 1000;
}

// Limits the right edge of a paused view. With the oldest sample at 0 and now() at 60000, an end
// of -5000 becomes 1000 and one of 70000 becomes 60000. The newest time is applied last, so it
// wins when the buffer holds less than a second of data or nothing at all.
std::int64_t TrendWindow::clampEnd(std::int64_t end) const
{
    // Never past the newest time, never so early that nothing kept is shown.
    const TrendBuffer &buffer = m_history.buffer();
    const std::int64_t latest = now();
    const std::int64_t earliest = buffer.empty() ? latest : buffer.timeAt(buffer.firstIndex()) + MinimumSpanMs;
    return std::min(latest, std::max(earliest, end));
}

// Applies both limits together whenever either box changes. Only a range with from below to
// reaches the plot; a refused one stays in the boxes so that the user can correct it. applyTexts
// calls this too, to write the note again in the new language.
void TrendWindow::takeAxisLimits()
{
    if (!m_fixedCheck->isChecked())
        return;
    const double from = m_axisFrom->value(), to = m_axisTo->value();
    if (from < to) {
        m_plot->setFixedRange(TrendRange{from, to});
        m_axisNote->clear();
        m_axisNote->setVisible(false);
        return;
    }
    // A reversed or empty range: the plot keeps the axis it has, and says so.
    const TrendRange kept = m_plot->fixedRange().value_or(m_plot->fittedRange());
    // Up to twelve significant digits without trailing zeros: 2.5 reads "2.5", not "2.500" as in
    // the boxes.
    const auto limit = [](double v) { return QString::number(v, 'g', 12); };
    m_axisNote->setText(TrendTr(TrendText::AxisLimitsRefused, m_language).arg(limit(kept.lo), limit(kept.hi)));
    m_axisNote->setVisible(true);
}

// Keeps the span box in step with the view. A zoomed length matches none of the fixed items, so an
// extra one after All carries its text. It is added at most once, renamed on each further zoom and
// removed when the view returns to a chosen span.
void TrendWindow::updateSpanBox()
{
    const int custom = int(Span::All) + 1;
    if (m_zoomed) {
        if (m_spanCombo->count() == custom)
            m_spanCombo->addItem(QString());
        m_spanCombo->setItemText(custom, TrendSpanText(m_length, m_language));
        m_spanCombo->setCurrentIndex(custom);
    } else {
        if (m_spanCombo->count() > custom)
            m_spanCombo->removeItem(custom);
        m_spanCombo->setCurrentIndex(int(m_span));
    }
}

// The one place that sends the span to the plot; whatever changes the length, the end or the pause
// must finish here. Live, the length is taken from m_span again and a zoom is dropped. Paused,
// m_length and m_pausedAt stand as they are.
void TrendWindow::updateSpan()
{
    if (!m_paused) {
        m_length = spanLength(m_span);
        m_zoomed = false;
    }
    updateSpanBox();
    const std::int64_t end = m_paused ? m_pausedAt : now();
    // The number format and the speed unit are handed over on every pass, so a change of settings
    // shows at the next refresh.
    m_plot->setNumberFormat(m_state.DecimalSeparator, m_state.DecimalPlaces);
    m_plot->setSpeedUnit(SpeedUnitText(m_history.settings().speedUnit, m_language));
    m_plot->setSpan(end - m_length, end);
    // After setSpan, because the statistics cover the plot's drawn span, not the one asked for.
    updateStats();
}

// Moves a live view on to the present. A paused view stays as it is, whatever the buffer has taken
// in since.
void TrendWindow::refresh()
{
    if (m_paused)
        return;
    updateSpan();
    // The cursor stays at its pixel while the curves move under it, so its reading changes without
    // any pointer event.
    const QString reading = m_plot->cursorReading();
    if (!reading.isEmpty())
        m_cursorLabel->setText(reading);
}

// Writes every text again from the language, the chosen value and the pause state. It can be
// called at any time and is used both for a language switch and for a new chosen value, since the
// title and the plot's name hold the value's name.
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
    m_liveButton->setText(TrendTr(TrendText::Live, m_language));
    m_zoomButton->setText(TrendTr(TrendText::ZoomToSelection, m_language));
    m_pngButton->setText(TrendTr(TrendText::ExportPng, m_language));
    m_csvButton->setText(TrendTr(TrendText::ExportCsv, m_language));
    m_closeButton->setText(TrendTr(TrendText::Close, m_language));
    m_plot->setSpeedUnit(SpeedUnitText(m_history.settings().speedUnit, m_language));
    m_fixedCheck->setText(TrendTr(TrendText::FixedAxis, m_language));
    m_fromLabel->setText(TrendTr(TrendText::AxisFrom, m_language));
    m_toLabel->setText(TrendTr(TrendText::AxisTo, m_language));
    m_axisFrom->setAccessibleName(TrendTr(TrendText::FixedAxis, m_language) + QLatin1Char(' ')
                                  + TrendTr(TrendText::AxisFrom, m_language));
    m_axisTo->setAccessibleName(TrendTr(TrendText::FixedAxis, m_language) + QLatin1Char(' ')
                                + TrendTr(TrendText::AxisTo, m_language));
    m_valueCombo->setAccessibleName(TrendTr(TrendText::WindowTitle, m_language));
    // The caption's pattern with nothing in its place, trimmed, serves as the box's name.
    m_spanCombo->setAccessibleName(TrendTr(TrendText::ExportSpan, m_language).arg(QString()).trimmed());
    m_plot->setLanguage(m_language);
    m_plot->setAccessibleName(TrendTr(TrendText::PlotName, m_language).arg(TrendValueName(m_primary, m_language)));
    // Read after setLanguage on the plot, so that the reading comes in the new language.
    m_cursorLabel->setText(m_plot->cursorReading());
    m_cursorLabel->setAccessibleName(TrendTr(TrendText::CursorReading, m_language));
    m_statsLabel->setAccessibleName(TrendTr(TrendText::Statistics, m_language));
    // The note is visible only while the boxes hold a refused range, so checking them again just
    // rewrites it.
    if (m_axisNote->isVisible())
        takeAxisLimits();
    updateSpanBox();
    updateButtons();
    updateStats();
}

void TrendWindow::updateButtons()
{
    m_pauseButton->setText(TrendTr(m_paused ? TrendText::Resume : TrendText::Pause, m_language));
    m_liveButton->setEnabled(m_paused);
    m_zoomButton->setEnabled(m_plot->selection().has_value());
}

// The lines below the plot, also used in the exported picture's caption: the shown span, then the
// selection if there is one, then the off-scale note. The times given to the helper are half open:
// a selection already is, while the span's end belongs to it and needs the + 1. For a span of 1000
// to 3000 the bound is 3001, which takes in a sample at 3000.
QStringList TrendWindow::statsLines() const
{
    const TrendBuffer &buffer = m_history.buffer();
    const QString name = TrendValueName(m_primary, m_language);
    const auto line = [&](TrendText text, std::int64_t t0, std::int64_t t1) {
        const TrendStats st = buffer.stats(m_primary, buffer.lowerBound(t0), buffer.lowerBound(t1));
        if (st.count == 0)
            return TrendTr(TrendText::NoStats, m_language).arg(name);
        return TrendTr(text, m_language)
            .arg(name, formatValue(st.min), formatValue(st.max),
                 MeanText(m_primary, st.mean, m_state.DecimalPlaces, m_state.DecimalSeparator));
    };
    // The shown span with its last millisecond, as the exports take it.
    QStringList lines{line(TrendText::ShownStats, m_plot->spanStart(), m_plot->spanEnd() + 1)};
    if (const auto sel = m_plot->selection())
        lines << line(TrendText::SelectionStats, sel->first, sel->second);
    if (m_plot->offScale())
        lines << TrendTr(TrendText::OffScale, m_language);
    return lines;
}

// Runs on every refresh, so the label and the plot's description are written only when their text
// differs.
void TrendWindow::updateStats()
{
    const QString text = statsLines().join(QLatin1Char('\n'));
    if (m_statsLabel->text() != text)
        m_statsLabel->setText(text);
    const QString description = summary();
    if (m_plot->accessibleDescription() != description)
        m_plot->setAccessibleDescription(description);
}

// The plot's description for assistive tools: the value's name, the span's length, the last shown
// reading, the minimum and the maximum. The range is half open, so the last sample is to - 1,
// which exists only when to is above from; what is missing reads "-".
QString TrendWindow::summary() const
{
    const TrendBuffer &buffer = m_history.buffer();
    const auto [from, to] = shownSamples();
    const TrendStats st = buffer.stats(m_primary, from, to);
    const QString none = QStringLiteral("-");
    const QString last = to > from ? formatValue(buffer.valueAt(m_primary, to - 1)) : none;
    return TrendValueName(m_primary, m_language) + QStringLiteral(". ")
        + TrendTr(TrendText::Summary, m_language)
              .arg(TrendSpanText(m_length, m_language), last, st.count ? formatValue(st.min) : none,
                   st.count ? formatValue(st.max) : none);
}

// Formats as the chosen value, so it must not be given a number of another one.
QString TrendWindow::formatValue(double x) const
{
    return ReadingText(m_primary, x, m_state.DecimalPlaces, m_state.DecimalSeparator);
}

void TrendWindow::setLanguage(int language)
{
    m_language = language;
    applyTexts();
}

void TrendWindow::setPrimary(TrendValue value)
{
    // Unticking runs setFixedAxis(nullopt) through the toggled signal. It is done before the plot
    // changes its value, so the old limits are never laid on the new curve.
    if (value != m_primary)
        m_fixedCheck->setChecked(false); // the fixed axis was the other value's
    m_primary = value;
    m_valueCombo->setCurrentIndex(int(value));
    m_plot->setPrimary(value);
    applyTexts();
}

// Choosing a span ends a zoom but not a pause: a paused view keeps its end, clamped again, and
// only changes its length.
void TrendWindow::setSpan(Span span)
{
    m_span = span;
    m_zoomed = false;
    m_spanCombo->setCurrentIndex(int(span));
    m_length = spanLength(span);
    if (m_paused)
        m_pausedAt = clampEnd(m_pausedAt);
    updateSpan();
}

// Freezes the end at the present moment. A second call does nothing, so that several zooms or pans
// in a row build on the end already reached instead of jumping back to now(). It leaves the plot
// alone; the callers go on to updateSpan.
void TrendWindow::pauseHere()
{
    if (m_paused)
        return;
    m_pausedAt = now();
    m_paused = true;
    updateButtons();
}

void TrendWindow::setPaused(bool paused)
{
    if (paused)
        pauseHere();
    else
        goLive();
    updateSpan();
}

// Returns to the span last chosen in the box: m_span is kept through a zoom, and updateSpan takes
// the length from it once m_paused is false.
void TrendWindow::goLive()
{
    m_paused = false;
    m_plot->clearSelection();
    updateButtons();
    updateSpan();
}

// Scales the length by factor while anchor stays under the pointer, and leaves the view paused. It
// works from the span the plot draws now, so the new one may be sent only at the end. At the edges
// of the data clampEnd wins and the anchor may shift.
void TrendWindow::zoom(std::int64_t anchor, double factor)
{
    // Written this way round so that NaN is refused along with zero and negative factors.
    if (!(factor > 0.0))
        return;
    pauseHere();
    // Zooming out reaches at least an hour, even when less data is kept.
    const std::int64_t longest = std::max(spanLength(Span::All), spanLength(Span::OneHour));
    const std::int64_t length =
        std::clamp<std::int64_t>(std::llround(double(m_length) * factor), MinimumSpanMs, longest);
    // The anchor keeps its place on the axis as drawn (to a column).
    const double after =
        double(m_plot->spanEnd() - anchor) / double(std::max<std::int64_t>(1, m_plot->spanEnd() - m_plot->spanStart()));
    const std::int64_t end = anchor + std::llround(after * double(m_plot->drawnLength(length)));
    m_length = length;
    m_zoomed = true;
    m_pausedAt = clampEnd(end);
    updateSpan();
}

// Positive deltas move the view later. It stops at the newest time but stays paused there; only
// goLive follows the data again.
void TrendWindow::pan(std::int64_t deltaMs)
{
    pauseHere();
    m_pausedAt = clampEnd(m_pausedAt + deltaMs);
    updateSpan();
}

void TrendWindow::zoomToSelection()
{
    const auto sel = m_plot->selection();
    if (!sel)
        return;
    pauseHere();
    // A selection shorter than a second is widened: 400 ms are shown as 1000 ms from the
    // selection's start.
    m_length = std::max<std::int64_t>(MinimumSpanMs, sel->second - sel->first);
    m_zoomed = true;
    // The selection's start at the left edge, to a column.
    m_pausedAt = clampEnd(sel->first + m_plot->drawnLength(m_length));
    // sel is a copy, so the plot's selection can go once the range has been taken over.
    m_plot->clearSelection();
    updateButtons();
    updateSpan();
}

// Sets the check box, the two limits and the plot together; nullopt goes back to the fitted axis.
// A range whose upper end is not above its lower one, NaN included, is treated as nullopt.
void TrendWindow::setFixedAxis(std::optional<TrendRange> range)
{
    if (range && !(range->hi > range->lo))
        range.reset();
    {
        // Without the blockers the first setValue would call takeAxisLimits with one new and one
        // old limit: going from 0..100 to 200..300 it would see 200..100 and refuse it.
        const QSignalBlocker a(m_axisFrom), b(m_axisTo), c(m_fixedCheck);
        m_fixedCheck->setChecked(range.has_value());
        if (range) {
            m_axisFrom->setValue(range->lo);
            m_axisTo->setValue(range->hi);
        }
    }
    m_axisFrom->setEnabled(range.has_value());
    m_axisTo->setEnabled(range.has_value());
    m_plot->setFixedRange(range);
    m_axisNote->setVisible(false);
}

// The drawn samples as a half-open range of the buffer's running numbers, last millisecond
// included. Both are equal when nothing is shown.
std::pair<std::uint64_t, std::uint64_t> TrendWindow::shownSamples() const
{
    const TrendBuffer &buffer = m_history.buffer();
    return {buffer.lowerBound(m_plot->spanStart()), buffer.lowerBound(m_plot->spanEnd() + 1)};
}

QStringList TrendWindow::exportCaption() const
{
    // Buffer times count from the history's zero; wallAtZero turns them into local clock time.
    const auto clock = [this](std::int64_t t) {
        return QDateTime::fromMSecsSinceEpoch(m_history.wallAtZero() + t)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    QStringList lines{windowTitle(),
                      clock(m_plot->spanStart()) + QString::fromUtf8(" \u2013 ") + clock(m_plot->spanEnd()),
                      TrendTr(TrendText::ExportSpan, m_language).arg(TrendSpanText(m_length, m_language))};
    if (const auto fixed = m_plot->fixedRange())
        lines << TrendTr(TrendText::AxisFixedCaption, m_language).arg(formatValue(fixed->lo), formatValue(fixed->hi));
    else
        lines << TrendTr(TrendText::AxisFittedCaption, m_language);
    const auto orDash = [](const QString &text) { return text.isEmpty() ? QStringLiteral("-") : text; };
    lines << TrendTr(TrendText::DisplaySettings, m_language)
                 .arg(QString::number(m_state.DecimalPlaces), orDash(m_history.settings().offset),
                      orDash(m_history.settings().divider));
    // The statistics as the window shows them (the selection's too, and the
    // off-scale note), and what the blue band is.
    lines += statsLines();
    if (const auto sel = m_plot->selection())
        lines << TrendTr(TrendText::SelectionCaption, m_language).arg(clock(sel->first), clock(sel->second));
    return lines;
}

QString TrendWindow::defaultExportName(const QString &suffix) const
{
    // The title and the time of the export: a second export never replaces
    // the first. Characters a file name should not hold become "-".
    QString name = windowTitle() + QLatin1Char(' ')
        + QDateTime::fromMSecsSinceEpoch(m_history.wallAtZero() + now())
              .toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    for (QChar &c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')
            || c.category() == QChar::Other_Control)
            c = QLatin1Char('-');
    return name + QLatin1Char('.') + suffix;
}

// Draws the caption on white above a picture of the plot as it looks now, cursor and selection
// included if they are painted. It grabs a widget, so it belongs on the GUI thread.
QImage TrendWindow::exportImage() const
{
    const QPixmap plot = m_plot->grab();
    const qreal dpr = plot.devicePixelRatio();
    QFont titleFont = m_plot->font();
    titleFont.setBold(true);
    const QFontMetrics titleMetrics(titleFont), metrics(m_plot->font());
    const QStringList caption = exportCaption();
    const int margin = 8;
    // One bold line, the remaining lines in the plain font and a margin at either end. With
    // heights of 18 and 15 and seven lines: 8 + 18 + 6 * 15 + 8 = 124.
    const int header = margin + titleMetrics.height() + (int(caption.size()) - 1) * metrics.height() + margin;
    // Sized in device pixels but painted in the widget's units. A plot of 900 x 400 with that
    // header at a ratio of 2 gives 1800 x 1048 pixels, so the plot is not resampled.
    QImage image((QSizeF(m_plot->width(), m_plot->height() + header) * dpr).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    // A new QImage holds undefined pixels, so the background has to be filled before drawing.
    image.fill(Qt::white);
    QPainter p(&image);
    int y = margin;
    for (int i = 0; i < caption.size(); ++i) {
        p.setFont(i == 0 ? titleFont : m_plot->font());
        const QFontMetrics &fm = i == 0 ? titleMetrics : metrics;
        p.setPen(Qt::black);
        p.drawText(QRect(margin, y, m_plot->width() - 2 * margin, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   caption.at(i));
        y += fm.height();
    }
    p.drawPixmap(0, header, plot);
    return image;
}

// QSaveFile puts the data in place only on commit, so a failure at any step leaves a file already
// at path as it was. error may be null and is written only on failure.
bool TrendWindow::exportPng(const QString &path, QString *error) const
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && exportImage().save(&file, "PNG") && file.commit())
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
    const TrendBuffer &buffer = m_history.buffer();
    // Room for exactly the samples shown, and for one when there are none, so the capacity is
    // never zero.
    auto copy = std::make_shared<TrendBuffer>(std::size_t(std::max<std::uint64_t>(1, to - from)));
    for (std::uint64_t i = from; i < to; ++i) {
        MeasurementSnapshot s;
        s.IoState = buffer.ioAt(i);
        s.Position = buffer.valueAt(TrendValue::Position, i);
        s.Speed = buffer.valueAt(TrendValue::Speed, i);
        s.Cycles = buffer.valueAt(TrendValue::Cycles, i);
        s.PulseCount = buffer.valueAt(TrendValue::PulseCount, i);
        copy->append(buffer.timeAt(i), s);
    }
    struct Result
    {
        bool ok = false;
        QString error;
    };
    // Shared by the thread, which fills it, and the finished slot, which reads it once the
    // thread's work is over.
    auto result = std::make_shared<Result>();
    const std::int64_t wallAtZero = m_history.wallAtZero();
    const int decimals = m_state.DecimalPlaces;
    const QChar separator = m_state.DecimalSeparator;
    const int language = m_language;
    // The copy counts its samples from 0; this carries the number the first one has in the
    // history's buffer.
    const std::uint64_t firstNumber = from;
    // The lambda captures copies of local variables only and never the window, so the writing
    // neither touches changing settings nor depends on the window still being there.
    QThread *thread = QThread::create([=] {
        QSaveFile file(path);
        result->ok = file.open(QIODevice::WriteOnly)
            && WriteTrendCsv(file, *copy, 0, copy->endIndex(), wallAtZero, decimals, separator, language, firstNumber)
            && file.commit();
        if (!result->ok)
            result->error = file.errorString();
    });
    m_csvButton->setEnabled(false);
    // With this window as context the slot runs on its thread, where message boxes are allowed,
    // and is dropped if the window is destroyed first. The error text uses the language in force
    // when the writing ends.
    connect(thread, &QThread::finished, this, [this, path, result] {
        m_csvButton->setEnabled(true);
        if (!result->ok)
            ShowError(TrendTr(TrendText::CannotWrite, m_language).arg(path, result->error), this);
        emit csvExported(path, result->ok);
    });
    // A separate connection, with the thread itself as receiver, so it is deleted even when the
    // window is gone.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void TrendWindow::ExportPngClick()
{
    const QString path = FileDialog::getSaveFileName(this, TrendTr(TrendText::ExportPng, m_language),
                                                     defaultExportName(QStringLiteral("png")),
                                                     TrendTr(TrendText::PngFilter, m_language));
    QString error;
    // An empty path means the dialog was cancelled, which is no error. Both arguments go into one
    // arg call, so a %2 inside the path is not taken for a placeholder.
    if (!path.isEmpty() && !exportPng(path, &error))
        ShowError(TrendTr(TrendText::CannotWrite, m_language).arg(path, error), this);
}

// Returns once the writing has started; success or failure is reported later by the finished slot
// in startCsvExport.
void TrendWindow::ExportCsvClick()
{
    const QString path = FileDialog::getSaveFileName(this, TrendTr(TrendText::ExportCsv, m_language),
                                                     defaultExportName(QStringLiteral("csv")),
                                                     TrendTr(TrendText::CsvFilter, m_language));
    if (!path.isEmpty())
        startCsvExport(path);
}

} // namespace norvik

#include "moc_TrendWindow.cpp"
