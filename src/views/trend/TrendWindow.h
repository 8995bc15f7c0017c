#pragma once

#include "core/AppState.h"
#include "trend/TrendDecimation.h"
#include "trend/TrendHistory.h"

#include <QImage>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace norvik {

class TrendPlot;

// The trend window: a separate, resizable window that plots the counter's
// values over time from the program's history of reports (TrendHistory, fed
// whether the window is open or not), redrawn on the display timer's tick
// (refresh). Live, the span ends now; paused, zoomed or panned it stays
// where it was put until "Live" brings it back. Closing it keeps the data.
class TrendWindow : public QWidget
{
    Q_OBJECT
public:
    enum class Span
    {
        OneMinute = 0,
        TenMinutes = 1,
        OneHour = 2,
        All = 3
    };

    TrendWindow(const AppState &state, TrendHistory &history, TrendValue value, int language,
                QWidget *parent = nullptr);
    ~TrendWindow() override;

    // Once per display tick: follows the newest time and repaints, unless paused.
    void refresh();

    void setLanguage(int language);
    void setPrimary(TrendValue value);
    TrendValue primary() const { return m_primary; }
    // One of the fixed spans; live, it ends now, paused it keeps its end.
    void setSpan(Span span);
    Span span() const { return m_span; }
    void setPaused(bool paused);
    bool paused() const { return m_paused; }
    // Back to following the newest report over the chosen span.
    void goLive();
    // The time axis: zoom by `factor` around `anchor`, move by deltaMs, or
    // show the selected range. Each leaves live following.
    void zoom(std::int64_t anchor, double factor);
    void pan(std::int64_t deltaMs);
    void zoomToSelection();
    std::int64_t shownLength() const { return m_length; }
    // The chosen value's axis fixed by hand (nullopt: automatic again).
    void setFixedAxis(std::optional<TrendRange> range);

    // The picture the PNG export writes: a caption (title, the date and time
    // range, the span) above the plot as shown, at the screen's pixel ratio.
    QImage exportImage() const;
    QStringList exportCaption() const;
    // The file name an export offers: the title and the time ("Trend - Speed
    // 2026-12-17 01-30-05.png").
    QString defaultExportName(const QString &suffix) const;
    // Writes exportImage(). False with the reason when the file fails.
    bool exportPng(const QString &path, QString *error = nullptr) const;
    // The numbers of the samples in the span shown ([first, end)).
    std::pair<std::uint64_t, std::uint64_t> shownSamples() const;
    // The text summary the plot gives a screen reader: span, last value,
    // min and max of the chosen value.
    QString summary() const;

    // The trend's time in ms since the program started (the buffer's time).
    std::int64_t now() const { return m_history.now(); }
    // The clock time of the trend's time 0, ms since the epoch.
    std::int64_t wallAtZero() const { return m_history.wallAtZero(); }
    // For tests and benchmarks: another clock, a buffer to fill ahead.
    void setClock(std::function<std::int64_t()> clock) { m_history.setClock(std::move(clock)); }
    TrendBuffer &buffer() { return m_history.buffer(); }
    TrendPlot *plot() const { return m_plot; }

    void ExportPngClick();
    void ExportCsvClick();
    // The CSV export the button starts: the samples shown, by the recording
    // file's rules, written on a thread of their own from a copy;
    // csvExported follows (a failure is shown).
    void startCsvExport(const QString &path);

signals:
    void csvExported(const QString &path, bool ok);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applyTexts();
    void updateSpan();
    // The span box names the span shown: a fixed span's entry, or after a
    // zoom the length as it is ("5 min 7 s") in an entry of its own.
    void updateSpanBox();
    // The limits typed in: taken when "from" is below "to", else refused
    // with a note under the boxes while the axis keeps its limits.
    void takeAxisLimits();
    void updateStats();
    QStringList statsLines() const;
    void updateButtons();
    std::int64_t spanLength(Span span) const;
    std::int64_t clampEnd(std::int64_t end) const;
    void pauseHere();
    QString formatValue(double x) const;

    const AppState &m_state;
    TrendHistory &m_history;
    std::int64_t m_pausedAt = 0;
    std::int64_t m_length = 60000;
    TrendValue m_primary;
    Span m_span = Span::OneMinute;
    bool m_paused = false;
    bool m_zoomed = false; // the length is the zoom's, not the span's
    int m_language = 1;

    TrendPlot *m_plot = nullptr;
    QComboBox *m_valueCombo = nullptr;
    QComboBox *m_spanCombo = nullptr;
    QCheckBox *m_othersCheck = nullptr;
    QPushButton *m_pauseButton = nullptr;
    QPushButton *m_liveButton = nullptr;
    QPushButton *m_zoomButton = nullptr;
    QPushButton *m_pngButton = nullptr;
    QPushButton *m_csvButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QCheckBox *m_fixedCheck = nullptr;
    QLabel *m_fromLabel = nullptr;
    QLabel *m_toLabel = nullptr;
    QDoubleSpinBox *m_axisFrom = nullptr;
    QDoubleSpinBox *m_axisTo = nullptr;
    QLabel *m_statsLabel = nullptr;
    QLabel *m_cursorLabel = nullptr;
    QLabel *m_axisNote = nullptr; // why limits typed in were refused
};

} // namespace norvik
