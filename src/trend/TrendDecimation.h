#pragma once

#include "trend/TrendBuffer.h"

#include <cstdint>
#include <vector>

namespace norvik {

// Splits the time span [t0, t1) (ms) into `columns` equal pixel columns and
// summarises the samples of each: the minimum and maximum per column is what
// the plot draws, so its cost follows the width, not the span.
std::vector<TrendSummary> DecimateTrend(const TrendBuffer &buffer, TrendValue value, std::int64_t t0, std::int64_t t1,
                                        int columns);

// The value range a plot of these columns shows: their finite extremes with a
// margin, never empty (a constant value gets a band around it), and the
// default 0..1 when no column holds a finite sample.
struct TrendRange
{
    double lo = 0.0;
    double hi = 1.0;
};
// The range a fitted axis must hold: the columns' values with a margin that
// never takes the axis across zero (values that are never negative are never
// drawn on negative labels).
TrendRange AutoRange(const std::vector<TrendSummary> &columns);

// A round tick step (1, 2 or 5 times a power of ten) that puts at most
// `maxTicks` ticks on `span`.
double NiceStep(double span, int maxTicks);

} // namespace norvik
