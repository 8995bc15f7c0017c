/*
 * Puts the real measurement page, link and recording session around one shared AppState, so a test
 * can drive them with no display timer running. Values get in either by writing the state and
 * calling the page's timer method, or through the simulated counter once attach() has plugged it
 * in. The member order matters: link, recording and page are each constructed from members
 * declared above them.
 */
#pragma once

#include "core/AppState.h"
#include "core/MessageLookup.h"
#include "device/DeviceLink.h"
#include "device/Messages.h"
#include "device/sim/SimBus.h"
#include "support/QuietLinkView.h"
#include "views/measure/MeasurePage.h"
#include "views/measure/RecordingGroup.h"
#include "session/RecordingSession.h"

#include <QLabel>
#include <QTemporaryDir>
#include <memory>

namespace norvik::test {

// The measurement page alone, on a simulated bus; the test plays the display
// timer and the data handler. Records go to rec.csv in a temporary folder.
struct MeasurePageBench
{
    struct NoTexts : MessageLookup
    {
        QString GetTextOrDefault(const QString &) const override { return {}; }
    };

    QTemporaryDir dir;
    AppState state;
    SimBus bus;
    NoTexts texts;
    QuietLinkView view;
    DeviceLink link{bus, state, texts, view};
    RecordingSession recording{state};
    MeasurePage page{state, link, recording};
    std::shared_ptr<SimCounter> counter = std::make_shared<SimCounter>();

    MeasurePageBench()
    {
        state.MeasurementsFlowing = 1;
        state.SettingsPath = dir.filePath(QStringLiteral("config.ini"));
        counter->setStreaming(false);
        group()->setFileName(dir.filePath(QStringLiteral("rec.csv")));
    }
    RecordingGroup *group() { return page.recordingGroup(); }
    template<typename T>
    T *find(const char *name)
    {
        // Null when no widget of type T below the page, at any depth, has this object name.
        return page.findChild<T *>(QLatin1String(name));
    }
    QLabel *display(const char *name) { return find<QLabel>(name); }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            page.DisplayTimerTimer();
    }
    // One tick showing these values.
    void show(float position, float speed, float cycles, float pulses, int decimals)
    {
        state.DecimalPlaces = std::uint8_t(decimals);
        state.Snapshot.Position = position;
        state.Snapshot.Speed = speed;
        state.Snapshot.Cycles = cycles;
        state.Snapshot.PulseCount = pulses;
        page.DisplayTimerTimer();
    }
    void attach()
    {
        bus.plug(SimBus::counterSetup(counter), false);
        link.JvHidDeviceController1DeviceChange();
        // Drops what was written to the counter up to here, so resetsSent() counts from the end of
        // attach().
        counter->clearWrittenReports();
    }
    int resetsSent() const
    {
        int n = 0;
        // Byte 0 is the report ID and byte 1 the command code; the size check keeps shorter
        // reports from being indexed.
        for (const QByteArray &r : counter->writtenReports())
            n += r.size() > 1 && std::uint8_t(r[1]) == code::ResetCounter;
        return n;
    }
};

} // namespace norvik::test
