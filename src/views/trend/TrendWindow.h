#pragma once

#include "core/AppState.h"
#include "views/trend/TrendBuffer.h"

#include <QElapsedTimer>
#include <QWidget>
#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace norvik {

class TrendPlot;

// The trend window: a separate, resizable window that plots the counter's
// values over time. It keeps every measurement report from the moment it
// opened (append, once per report) and redraws on the display timer's tick
// (refresh) unless paused. Closing it drops the data.
class TrendWindow : public QWidget
{
    Q_OBJECT
public:
    enum class Span { OneMinute = 0, TenMinutes = 1, OneHour = 2, All = 3 };

    TrendWindow(const AppState &state, TrendValue value, int language, QWidget *parent = nullptr);
    ~TrendWindow() override;

    // Once per measurement report: stores the report with the time now.
    void append(const MeasurementSnapshot &snapshot) { m_buffer.append(now(), snapshot); }
    // Once per display tick: follows the newest time and repaints, unless paused.
    void refresh();

    void setLanguage(int language);
    void setPrimary(TrendValue value);
    TrendValue primary() const { return m_primary; }
    void setSpan(Span span);
    Span span() const { return m_span; }
    void setPaused(bool paused);
    bool paused() const { return m_paused; }

    // Writes the picture of the plot as shown. False with the reason when the
    // file fails.
    bool exportPng(const QString &path, QString *error = nullptr) const;
    // The numbers of the samples in the span shown ([first, end)).
    std::pair<std::uint64_t, std::uint64_t> shownSamples() const;

    // The trend's time in ms since the window opened (the buffer's time).
    std::int64_t now() const { return m_clock ? m_clock() : m_elapsed.elapsed(); }
    // For tests and benchmarks: another clock, a buffer to fill ahead.
    void setClock(std::function<std::int64_t()> clock) { m_clock = std::move(clock); }
    TrendBuffer &buffer() { return m_buffer; }
    TrendPlot *plot() const { return m_plot; }

    void ExportPngClick();
    void ExportCsvClick();
    // The CSV export the button starts: the samples shown, by the recording
    // file's rules, written on a thread of their own from a copy;
    // csvExported follows (a failure is shown).
    void startCsvExport(const QString &path);

signals:
    void csvExported(const QString &path, bool ok);

private:
    void applyTexts();
    void updateSpan();
    static std::int64_t spanLength(Span span);

    const AppState &m_state;
    TrendBuffer m_buffer;
    QElapsedTimer m_elapsed;
    std::function<std::int64_t()> m_clock;
    std::int64_t m_wallAtZero = 0;
    std::int64_t m_pausedAt = 0;
    TrendValue m_primary;
    Span m_span = Span::TenMinutes;
    bool m_paused = false;
    int m_language = 1;

    TrendPlot *m_plot = nullptr;
    QComboBox *m_valueCombo = nullptr;
    QComboBox *m_spanCombo = nullptr;
    QCheckBox *m_othersCheck = nullptr;
    QPushButton *m_pauseButton = nullptr;
    QPushButton *m_pngButton = nullptr;
    QPushButton *m_csvButton = nullptr;
    QLabel *m_cursorLabel = nullptr;
};

} // namespace norvik
