#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>

namespace norvik {

// The report layout of a HID device, read from its report descriptor: per
// report ID the number of bits its Input, Output and Feature items take. The
// descriptor comes from the device, so any bytes are accepted: parsing never
// reads past the end, works in one pass and keeps a bounded Push stack.
class ReportDescriptor
{
public:
    struct ReportBits
    {
        std::uint64_t input = 0;
        std::uint64_t output = 0;
        std::uint64_t feature = 0;
    };

    // Deeper Push nesting than this is ignored; real descriptors use one or two.
    static constexpr std::size_t MaxPushDepth = 32;

    ReportDescriptor() = default;
    static ReportDescriptor parse(std::span<const std::uint8_t> bytes);

    // True when the descriptor declares report IDs; reports then start with
    // their ID byte on the wire.
    bool usesReportIds() const { return m_usesReportIds; }

    // Per report ID (0 for a device without report IDs). Reports without any
    // main item of a kind have 0 bits of that kind.
    const std::map<std::uint32_t, ReportBits> &reports() const { return m_reports; }

    // Longest report of each kind in bytes, plus one for the ID byte (counted
    // also without report IDs, as Windows states the lengths). 0 when the
    // descriptor has no report of that kind.
    int inputReportLength() const;
    int outputReportLength() const;
    int featureReportLength() const;

    // False when the descriptor ended inside an item or misused Push/Pop.
    // The totals then cover what was read up to that point.
    bool wellFormed() const { return m_wellFormed; }

private:
    int lengthOf(std::uint64_t ReportBits::*kind) const;

    std::map<std::uint32_t, ReportBits> m_reports;
    bool m_usesReportIds = false;
    bool m_wellFormed = true;
};

} // namespace norvik
