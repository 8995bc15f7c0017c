#pragma once

#include "trend/TrendBuffer.h"

#include <QElapsedTimer>
#include <cstdint>
#include <functional>

namespace norvik {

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
};

} // namespace norvik
