#pragma once

#include <QStringList>
#include <cstdint>
#include <optional>

namespace norvik {

// The recording rates of ComboBox_AcquistionTime: fixed item texts (the same in
// both languages) and the number of measurement reports per record. The texts
// hold at the counter's 100 reports per second.
class RateTable
{
public:
    static constexpr int Count = 9;

    static const QStringList &ItemTexts();

    // Reports per record for a list index; nullopt outside 0..8 (no item
    // selected, a bad stored index): then nothing is recorded at all.
    // Index 0 gives 0, which like 1 means every report, because the report
    // counter is incremented before it is compared.
    static std::optional<std::uint32_t> RateDivisor(int index);
};

} // namespace norvik
