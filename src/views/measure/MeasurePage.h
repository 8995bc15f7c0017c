#pragma once

#include "core/AppState.h"
#include "trend/TrendBuffer.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>

class QLabel;

namespace Ui {
class MeasurePage;
}

namespace norvik {

class DeviceLink;
class RecordingGroup;
class RecordingSession;
class TrendHistory;
class TrendWindow;

// The measurement page (TabSheet_Measure, the first tab page): the four number
// displays, the PK1/PK2 labels, the input lamps, the counter reset and the
// recording group. Nothing here is drawn per report: the window's 100 ms
// display timer calls DisplayTimerTimer, which shows the latest snapshot.
class MeasurePage : public QWidget
{
    Q_OBJECT
public:
    // The page shows and drives `recording`, the window's recording session,
    // which keeps the trend history for the trend window.
    MeasurePage(AppState &state, DeviceLink &link, RecordingSession &recording, QWidget *parent = nullptr);
    ~MeasurePage() override;

    void DisplayTimerTimer();
    void ButtonResetMinMaxClick();
    void Checkbox_ResetEnableClick();
    // Once per measurement report (forwarded to the recording group): the
    // record when one is due, and the trend history.
    void RecordingTick();

    RecordingGroup *recordingGroup() const { return m_group; }

    // The trend window: opened from the displays' context menu ("Wykres" /
    // "Trend"; by mouse, the menu key or Shift+F10 on a focused display) or
    // Ctrl+T, redrawn on the display tick. The history it shows is the
    // recording session's, fed once per measurement report, open or not. Opening it again raises it and
    // shows the value asked for.
    TrendWindow *openTrend(TrendValue value);
    TrendWindow *trendWindow() const;
    // Ctrl+T: the trend of the focused display, else of the position. The
    // window adds it too, so it answers on every page.
    QAction *openTrendAction() const { return m_openTrendKey; }
    TrendHistory &trendHistory() const { return m_trendHistory; }
    // The active language (1 Polish, 2 English) for the trend's own texts.
    void setLanguage(int language);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void colourResetButton();
    void showRelay(QLabel *label, const QString &name, bool on);
    void showTrendMenu(QWidget *display, TrendValue value, const QPoint &pos);

    std::unique_ptr<Ui::MeasurePage> m_ui;
    AppState &m_state;
    DeviceLink &m_link;
    RecordingGroup *m_group = nullptr;
    TrendHistory &m_trendHistory;
    QPointer<TrendWindow> m_trend;
    QAction *m_openTrendKey = nullptr;
    int m_language = 1;
};

} // namespace norvik
