/*
 * Keeps the latest samples in a ring and answers questions about stretches of them. Samples are
 * addressed by a running index whose remainder by the capacity gives the slot. append writes a
 * sample to its slot and adds it to the summary of its block; summarize combines those summaries
 * with a scan of the loose ends, while stats visits the samples one by one. The time searches
 * depend on times that never fall from one sample to the next, which append ensures.
 */
#include "trend/TrendBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace norvik {

namespace {
// The infinities are swapped on purpose: the first finite value replaces both, and where there is
// none min stays above max, which summarize takes as having no value.
constexpr float NoMin = std::numeric_limits<float>::infinity();
constexpr float NoMax = -std::numeric_limits<float>::infinity();
} // namespace

float TrendValueOf(const MeasurementSnapshot &snapshot, TrendValue value)
{
    switch (value) {
    case TrendValue::Position:
        return snapshot.Position;
    case TrendValue::Speed:
        return snapshot.Speed;
    case TrendValue::Cycles:
        return snapshot.Cycles;
    case TrendValue::PulseCount:
        return snapshot.PulseCount;
    }
    return 0.0f;
}

// The capacity is rounded up to whole blocks, at least one, so that no block wraps round the end
// of the ring. If BlockSize were 256, 1000 would become 1024.
TrendBuffer::TrendBuffer(std::size_t capacity)
    : m_capacity(std::max<std::size_t>(BlockSize, (capacity + BlockSize - 1) / BlockSize * BlockSize))
{
    // Address space only: the pages become memory as the ring fills.
    m_time.reserve(m_capacity);
    m_io.reserve(m_capacity);
    m_blocks.reserve(m_capacity / BlockSize);
    for (auto &values : m_values)
        values.reserve(m_capacity);
}

void TrendBuffer::clear()
{
    // The vectors keep their contents. append starts again at slot 0, overwrites them and resets
    // each block as it enters it.
    m_total = 0;
}

void TrendBuffer::append(std::int64_t timeMs, const MeasurementSnapshot &snapshot)
{
    // A time that steps back is raised to that of the sample before: after 1000, a sample stamped
    // 990 is stored as 1000.
    if (m_total > 0)
        timeMs = std::max(timeMs, m_time[(m_total - 1) % m_capacity]);
    const std::size_t slot = std::size_t(m_total % m_capacity);
    if (slot == m_time.size()) {
        // Still filling: the ring grows by one sample (and a block per BlockSize).
        m_time.push_back(0);
        m_io.push_back(0);
        for (auto &values : m_values)
            values.push_back(0.0f);
        if (slot % BlockSize == 0)
            m_blocks.push_back({});
    }
    Block &block = m_blocks[slot / BlockSize];
    // The first slot of a block drops the summary of the previous round, so older values cannot
    // linger in min and max. ioAll starts with all bits set because it is narrowed by AND.
    if (slot % BlockSize == 0) {
        block.min.fill(NoMin);
        block.max.fill(NoMax);
        block.nonFinite = 0;
        block.ioAny = 0;
        block.ioAll = 0xFF;
    }
    m_time[slot] = timeMs;
    m_io[slot] = snapshot.IoState;
    block.ioAny |= snapshot.IoState;
    block.ioAll &= snapshot.IoState;
    for (int v = 0; v < TrendValueCount; ++v) {
        const float x = TrendValueOf(snapshot, TrendValue(v));
        m_values[v][slot] = x;
        if (std::isfinite(x)) {
            block.min[v] = std::min(block.min[v], x);
            block.max[v] = std::max(block.max[v], x);
        } else {
            // One bit per value: a NaN in one of them does not mark the others.
            block.nonFinite |= std::uint8_t(1u << v);
        }
    }
    ++m_total;
}

std::uint64_t TrendBuffer::lowerBound(std::int64_t timeMs) const
{
    return lowerBound(timeMs, firstIndex());
}

std::uint64_t TrendBuffer::lowerBound(std::int64_t timeMs, std::uint64_t from) const
{
    // Galloping from `from`: the columns of a frame ask in rising order, each
    // a little beyond the last, so the search stays short and near in memory.
    std::uint64_t lo = std::max(from, firstIndex());
    const std::uint64_t end = endIndex();
    // The result is never below the starting index, even if earlier samples would fit as well.
    if (lo >= end || timeAt(lo) >= timeMs)
        return lo;
    // From 10 with the answer at 17, the probes are 11, 13 and 17; the halving below then searches
    // only 14 to 17.
    std::uint64_t step = 1;
    std::uint64_t hi = lo + 1;
    while (hi < end && timeAt(hi) < timeMs) {
        lo = hi;
        step *= 2;
        hi = std::min(end, lo + step);
    }
    // timeAt(lo) < timeMs, and hi is end or timeAt(hi) >= timeMs.
    ++lo;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (timeAt(mid) < timeMs)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::uint64_t TrendBuffer::atOrBefore(std::int64_t timeMs) const
{
    // Adding 1 to the largest time would overflow, and every kept sample lies at or before it
    // anyway.
    if (timeMs == std::numeric_limits<std::int64_t>::max())
        return empty() ? endIndex() : endIndex() - 1;
    const std::uint64_t after = lowerBound(timeMs + 1);
    // Of several samples with the same time this gives the last. endIndex() stands for no such
    // sample.
    return after == firstIndex() ? endIndex() : after - 1;
}

// Adds to what s already holds, so summarize can call it for both ends. An empty stretch leaves s
// unchanged.
void TrendBuffer::scan(TrendSummary &s, TrendValue v, std::uint64_t from, std::uint64_t to) const
{
    const float *values = m_values[int(v)].data();
    const std::uint8_t *ioState = m_io.data();
    float lo = s.min, hi = s.max;
    bool nonFinite = false;
    std::uint8_t io = 0, ioAll = 0xFF;
    std::size_t slot = std::size_t(from % m_capacity);
    for (std::uint64_t i = from; i < to; ++i) {
        const float x = values[slot];
        io |= ioState[slot];
        ioAll &= ioState[slot];
        if (std::isfinite(x)) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        } else {
            nonFinite = true;
        }
        if (++slot == m_capacity)
            slot = 0;
    }
    s.min = lo;
    s.max = hi;
    s.nonFinite = s.nonFinite || nonFinite;
    s.ioAny |= io;
    s.ioAll &= ioAll;
}

TrendSummary TrendBuffer::summarize(TrendValue v, std::uint64_t from, std::uint64_t to) const
{
    TrendSummary s;
    from = std::max(from, firstIndex());
    to = std::min(to, endIndex());
    if (to <= from) {
        s.from = s.to = from;
        return s;
    }
    s.from = from;
    s.to = to;
    s.min = NoMin;
    s.max = NoMax;
    s.ioAll = 0xFF;

    // Whole blocks inside the stretch come from their summaries. A block that
    // lies wholly inside [from, to) is complete and not yet overwritten,
    // because the stretch lies inside what is kept.
    const std::uint64_t firstBlock = (from + BlockSize - 1) / BlockSize;
    const std::uint64_t endBlock = to / BlockSize;
    if (firstBlock >= endBlock) {
        scan(s, v, from, to);
    } else {
        scan(s, v, from, firstBlock * BlockSize);
        const std::size_t blocks = m_capacity / BlockSize;
        const std::uint8_t bit = std::uint8_t(1u << int(v));
        for (std::uint64_t b = firstBlock; b < endBlock; ++b) {
            const Block &block = m_blocks[std::size_t(b % blocks)];
            s.min = std::min(s.min, block.min[int(v)]);
            s.max = std::max(s.max, block.max[int(v)]);
            s.nonFinite = s.nonFinite || (block.nonFinite & bit);
            s.ioAny |= block.ioAny;
            s.ioAll &= block.ioAll;
        }
        scan(s, v, endBlock * BlockSize, to);
    }
    // Without a finite sample the limits become 0, while nonFinite and the I/O bits still describe
    // the stretch.
    s.hasValue = s.min <= s.max;
    if (!s.hasValue)
        s.min = s.max = 0.0f;
    return s;
}

TrendStats TrendBuffer::stats(TrendValue v, std::uint64_t from, std::uint64_t to) const
{
    TrendStats out;
    from = std::max(from, firstIndex());
    to = std::min(to, endIndex());
    double sum = 0.0;
    for (std::uint64_t i = from; i < to; ++i) {
        const float x = valueAt(v, i);
        if (!std::isfinite(x))
            continue;
        // The first finite sample sets both limits. Others are left out of the count too: 2, NaN
        // and 4 give a count of 2 and a mean of 3.
        out.min = out.count ? std::min(out.min, double(x)) : double(x);
        out.max = out.count ? std::max(out.max, double(x)) : double(x);
        sum += x;
        ++out.count;
    }
    if (out.count)
        out.mean = sum / double(out.count);
    return out;
}

} // namespace norvik
