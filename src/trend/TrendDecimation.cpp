#include "trend/TrendDecimation.h"

#include <algorithm>
#include <cmath>

namespace norvik {

std::vector<TrendSummary> DecimateTrend(const TrendBuffer &buffer, TrendValue value, std::int64_t t0, std::int64_t t1,
                                        int columns)
{
    std::vector<TrendSummary> out;
    if (columns <= 0 || t1 <= t0)
        return out;
    out.reserve(std::size_t(columns));
    const double width = double(t1 - t0) / columns;
    std::uint64_t from = buffer.lowerBound(t0);
    for (int c = 0; c < columns; ++c) {
        const std::int64_t end = c + 1 == columns ? t1 : t0 + std::int64_t(std::ceil(width * (c + 1)));
        const std::uint64_t to = buffer.lowerBound(end, from);
        out.push_back(buffer.summarize(value, from, to));
        from = to;
    }
    return out;
}

TrendRange AutoRange(const std::vector<TrendSummary> &columns)
{
    double lo = 0.0, hi = 0.0;
    bool any = false;
    for (const TrendSummary &c : columns) {
        if (!c.hasValue)
            continue;
        lo = any ? std::min(lo, double(c.min)) : double(c.min);
        hi = any ? std::max(hi, double(c.max)) : double(c.max);
        any = true;
    }
    if (!any)
        return {};
    const double span = hi - lo;
    const bool constant = span <= std::max(std::abs(lo), std::abs(hi)) * 1e-9 || span == 0.0;
    // A constant value: a band around it, one unit or a tenth of it; else 5 %
    // of the span on either side.
    const double pad = constant ? std::max(1.0, std::abs(lo) * 0.1) : span * 0.05;
    TrendRange range{lo - pad, hi + pad};
    // The margin never crosses zero: counts, a position from 0 or a speed at
    // rest are never drawn with negative labels they never take. A constant
    // zero keeps a band of two units above it.
    if (lo >= 0.0 && range.lo < 0.0) {
        range.lo = 0.0;
        range.hi = std::max(range.hi, 2.0 * pad);
    } else if (hi <= 0.0 && range.hi > 0.0) {
        range.hi = 0.0;
        range.lo = std::min(range.lo, -2.0 * pad);
    }
    return range;
}

double NiceStep(double span, int maxTicks)
{
    if (!(span > 0.0) || !std::isfinite(span) || maxTicks < 1)
        return 1.0;
    const double raw = span / maxTicks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw)
            return m * power;
    }
    return 10.0 * power;
}

} // namespace norvik
