#pragma once

#include "trend/TrendBuffer.h"

#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace norvik {

// The counter's settings that change what a reading means: the speed's unit
// (its list entry, -1 unknown), the divider and the offset (as the settings
// page shows them).
struct TrendSettings
{
    int speedUnit = -1;
    QString divider;
    QString offset;
    bool operator==(const TrendSettings &) const = default;
};

// A change of those settings at a time of the history: the curve steps there
// without the counted pulses doing so.
struct TrendSettingsMark
{
    enum Change : unsigned
    {
        SpeedUnit = 1,
        Divider = 2,
        Offset = 4
    };
    std::int64_t time = 0;
    unsigned changes = 0;
    TrendSettings now;
};

// Every measurement report since the program started, for the trend window:
// fed from the measurement path whether the window is open or not, so a
// window opened after a fault still shows the fault, and closing the window
// keeps the data. Times are ms since the program started (the buffer's time);
// wallAtZero() is the clock time of time 0.
class TrendHistory
{
public:
    explicit TrendHistory(std::size_t capacity = TrendBuffer::DefaultCapacity);

    // Once per measurement report: stores the report with the time now.
    void append(const MeasurementSnapshot &snapshot) { m_buffer.append(now(), snapshot); }

    // The settings the next reports are taken with; a change of a known
    // setting is marked at the time now.
    void noteSettings(const TrendSettings &settings);
    const std::vector<TrendSettingsMark> &marks() const { return m_marks; }
    const TrendSettings &settings() const { return m_settings; }

    std::int64_t now() const { return m_clock ? m_clock() : m_elapsed.elapsed(); }
    std::int64_t wallAtZero() const { return m_wallAtZero; }
    TrendBuffer &buffer() { return m_buffer; }
    const TrendBuffer &buffer() const { return m_buffer; }

    // For tests and benchmarks: another clock.
    void setClock(std::function<std::int64_t()> clock) { m_clock = std::move(clock); }

private:
    TrendBuffer m_buffer;
    QElapsedTimer m_elapsed;
    std::function<std::int64_t()> m_clock;
    std::int64_t m_wallAtZero = 0;
    TrendSettings m_settings;
    std::vector<TrendSettingsMark> m_marks;
};

} // namespace norvik
