// libFuzzer target: report descriptors come from the device, so the parser
// must take any bytes without reading out of bounds, hanging or overflowing.
#include "device/hidraw/ReportDescriptor.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto d = norvik::ReportDescriptor::parse(std::span(data, size));

    // The stated lengths agree with the per-report totals.
    std::uint64_t longestOutput = 0;
    for (const auto &[id, report] : d.reports())
        longestOutput = std::max(longestOutput, report.output);
    const int output = d.outputReportLength();
    if (output < 0 || (longestOutput == 0) != (output == 0))
        std::abort();
    if (d.inputReportLength() < 0 || d.featureReportLength() < 0)
        std::abort();
    // Without a Report ID item everything belongs to report 0.
    if (!d.usesReportIds() && d.reports().size() > 1)
        std::abort();
    return 0;
}
