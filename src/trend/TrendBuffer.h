#pragma once

#include "core/MeasurementSnapshot.h"
#include "core/ReadingText.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvik {

// The four values of a measurement report a trend can plot: the readings.
using TrendValue = Reading;
inline constexpr int TrendValueCount = ReadingCount;

float TrendValueOf(const MeasurementSnapshot &snapshot, TrendValue value);

// What one stretch of samples holds for one value: the extremes of its finite
// samples, whether any sample was INF or NAN, and the relay bits that were on
// in any and in all of them. `from`/`to` are the stretch's sample numbers (to exclusive).
struct TrendSummary
{
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    float min = 0.0f;
    float max = 0.0f;
    bool hasValue = false; // at least one finite sample
    bool nonFinite = false; // at least one INF or NAN sample
    std::uint8_t ioAny = 0; // IoState bits set in any sample
    std::uint8_t ioAll = 0; // IoState bits set in every sample (0 when empty)

    bool empty() const { return to <= from; }
};

// Minimum, maximum and mean of the finite samples of a stretch.
struct TrendStats
{
    std::size_t count = 0; // finite samples
    double min = 0.0;
    double max = 0.0;
    double mean = 0.0;
};

// The newest `capacity` measurement reports (then the oldest go): time in ms,
// the four values and IoState. Memory is taken as the samples come (an empty
// ring costs next to nothing) and never more than the capacity.
// Samples are numbered from 0 in arrival order; the number keeps counting
// when the ring wraps. Beside the samples, the extremes of each block of
// BlockSize samples are kept as they arrive, so summarising a long stretch
// reads its blocks and only the two ragged ends sample by sample: a frame
// costs about the same for a minute and for an hour.
class TrendBuffer
{
public:
    static constexpr std::size_t BlockSize = 16;
    // An hour at 100 reports per second and five minutes to spare.
    static constexpr std::size_t DefaultCapacity = 100 * 65 * 60;

    // The capacity is rounded up to whole blocks (at least one).
    explicit TrendBuffer(std::size_t capacity = DefaultCapacity);

    // Times must not go backwards; a sample older than the newest is stored
    // with the newest time, so the time order the look-ups rely on holds.
    void append(std::int64_t timeMs, const MeasurementSnapshot &snapshot);
    void clear();

    std::size_t capacity() const { return m_capacity; }
    std::size_t size() const { return std::size_t(m_total - firstIndex()); }
    bool empty() const { return m_total == 0; }
    // Numbers of the oldest kept sample and one past the newest.
    std::uint64_t firstIndex() const { return m_total > m_capacity ? m_total - m_capacity : 0; }
    std::uint64_t endIndex() const { return m_total; }

    // Sample number i must lie in [firstIndex(), endIndex()).
    std::int64_t timeAt(std::uint64_t i) const { return m_time[i % m_capacity]; }
    float valueAt(TrendValue v, std::uint64_t i) const { return m_values[int(v)][i % m_capacity]; }
    std::uint8_t ioAt(std::uint64_t i) const { return m_io[i % m_capacity]; }

    // The first kept sample at or after timeMs (endIndex() when none).
    std::uint64_t lowerBound(std::int64_t timeMs) const;
    // The same, knowing that every sample before `from` is older than timeMs.
    std::uint64_t lowerBound(std::int64_t timeMs, std::uint64_t from) const;
    // The last kept sample at or before timeMs, or endIndex() when none.
    std::uint64_t atOrBefore(std::int64_t timeMs) const;

    // The samples numbered [from, to), clipped to what is kept.
    TrendSummary summarize(TrendValue v, std::uint64_t from, std::uint64_t to) const;
    // The same stretch's minimum, maximum and mean (reads every sample).
    TrendStats stats(TrendValue v, std::uint64_t from, std::uint64_t to) const;

private:
    struct Block
    {
        std::array<float, TrendValueCount> min;
        std::array<float, TrendValueCount> max;
        std::uint8_t nonFinite; // bit per value
        std::uint8_t ioAny;
        std::uint8_t ioAll;
    };
    void scan(TrendSummary &s, TrendValue v, std::uint64_t from, std::uint64_t to) const;

    std::size_t m_capacity;
    std::uint64_t m_total = 0;
    std::vector<std::int64_t> m_time;
    std::array<std::vector<float>, TrendValueCount> m_values;
    std::vector<std::uint8_t> m_io;
    std::vector<Block> m_blocks;
};

} // namespace norvik
