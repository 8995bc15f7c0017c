/*
 * Walks the item stream of a HID report descriptor once and adds up, per report ID, the bits its
 * main items take. Global items change a running state, and each Input, Output or Feature item
 * charges size times count of that state to the current report ID, so the order of items decides
 * the result. The length queries share one helper that picks the longest report of a kind and
 * turns its bits into bytes. Malformed input clears a flag and may end the walk, but the sums
 * reached so far stay usable.
 */
#include "device/hidraw/ReportDescriptor.h"

#include <algorithm>
#include <array>
#include <limits>

namespace norvik {

namespace {

// Short item prefix: bTag (4 bits), bType (2 bits), bSize (2 bits).
enum ItemType : std::uint8_t
{
    Main = 0,
    Global = 1,
    Local = 2,
    Reserved = 3
};

enum MainTag : std::uint8_t
{
    Input = 0x8,
    Output = 0x9,
    Feature = 0xB
};

enum GlobalTag : std::uint8_t
{
    ReportSize = 0x7,
    ReportId = 0x8,
    ReportCount = 0x9,
    Push = 0xA,
    Pop = 0xB
};

constexpr std::uint8_t LongItemPrefix = 0xFE;

// The part of the global state that decides report sizes.
struct GlobalState
{
    // All zero at the start: a main item that comes before any Report Size or Report Count adds no
    // bits, and it is booked under ID 0.
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

// Stops at the largest 64-bit value. Many huge items in one report would otherwise wrap around to
// a small sum and state a short length.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

} // namespace

ReportDescriptor ReportDescriptor::parse(std::span<const std::uint8_t> bytes)
{
    ReportDescriptor result;
    GlobalState state;
    std::array<GlobalState, MaxPushDepth> stack{};
    std::size_t depth = 0;

    std::size_t pos = 0;
    const std::size_t end = bytes.size();
    while (pos < end) {
        const std::uint8_t prefix = bytes[pos];
        // Tested before the short-item decoding, which would take 0xFE for an item with two data
        // bytes and lose step with the stream.
        if (prefix == LongItemPrefix) {
            // Long items carry vendor data we have no use for: skip them whole.
            if (end - pos < 3) {
                result.m_wellFormed = false;
                break;
            }
            const std::size_t dataSize = bytes[pos + 1];
            if (end - pos - 3 < dataSize) {
                result.m_wellFormed = false;
                break;
            }
            pos += 3 + dataSize;
            continue;
        }

        const std::size_t sizeCode = prefix & 0x3;
        // Size code 3 stands for four bytes: prefix 0x95 (code 1) is followed by one data byte,
        // 0x97 (code 3) by four.
        const std::size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
        const auto type = ItemType((prefix >> 2) & 0x3);
        const std::uint8_t tag = prefix >> 4;
        if (end - pos - 1 < dataSize) {
            result.m_wellFormed = false;
            break;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < dataSize; ++i)
            value |= std::uint32_t(bytes[pos + 1 + i]) << (8 * i);
        pos += 1 + dataSize;

        if (type == Main) {
            std::uint64_t ReportBits::*kind = nullptr;
            switch (tag) {
            case Input:
                kind = &ReportBits::input;
                break;
            case Output:
                kind = &ReportBits::output;
                break;
            case Feature:
                kind = &ReportBits::feature;
                break;
            default:
                break; // collections and their ends do not take bits
            }
            if (kind) {
                // Both factors are at most 2^32 - 1, so the product fits 64 bits.
                const std::uint64_t bits = std::uint64_t(state.reportSize) * state.reportCount;
                // Added, not stored, since one report may be built from several items: 1 bit x 3
                // and then 8 bits x 1 give 11. The entry is created even when the item takes 0
                // bits.
                ReportBits &report = result.m_reports[state.reportId];
                report.*kind = saturatingAdd(report.*kind, bits);
            }
        } else if (type == Global) {
            switch (tag) {
            case ReportSize:
                state.reportSize = value;
                break;
            case ReportCount:
                state.reportCount = value;
                break;
            case ReportId:
                state.reportId = value;
                result.m_usesReportIds = true;
                break;
            case Push:
                // A Push on a full stack, like a Pop on an empty one, leaves the state as it is
                // and the walk goes on; only the flag records it.
                if (depth < stack.size())
                    stack[depth++] = state;
                else
                    result.m_wellFormed = false;
                break;
            case Pop:
                if (depth > 0)
                    state = stack[--depth];
                else
                    result.m_wellFormed = false;
                break;
            default:
                break;
            }
        }
        // Local items (usages, designators, delimiters) do not change sizes.
    }
    return result;
}

int ReportDescriptor::lengthOf(std::uint64_t ReportBits::*kind) const
{
    std::uint64_t longest = 0;
    bool any = false;
    for (const auto &[id, report] : m_reports) {
        if (report.*kind == 0)
            continue;
        any = true;
        longest = std::max(longest, report.*kind);
    }
    if (!any)
        return 0;
    // Round up to whole bytes and add the ID byte; a hostile descriptor
    // stating an absurd size is capped rather than wrapped.
    constexpr auto maxLength = std::uint64_t(std::numeric_limits<int>::max());
    // Rounds up without adding 7 first, which could wrap near the 64-bit limit: 511 bits give 63 +
    // 1 = 64 bytes, returned as 65.
    const std::uint64_t bytes = longest / 8 + (longest % 8 != 0);
    return bytes >= maxLength ? int(maxLength) : int(bytes + 1);
}

int ReportDescriptor::inputReportLength() const
{
    return lengthOf(&ReportBits::input);
}

int ReportDescriptor::outputReportLength() const
{
    return lengthOf(&ReportBits::output);
}

int ReportDescriptor::featureReportLength() const
{
    return lengthOf(&ReportBits::feature);
}

} // namespace norvik
