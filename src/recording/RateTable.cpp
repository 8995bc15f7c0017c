/*
 * Pairs rate texts with report divisors through one list index.
 */
#include "recording/RateTable.h"

#include <array>

namespace norvik {

namespace {
// Same order as ItemTexts(): index 5, "10 / min.", is one record every 6 s, at 100 reports per
// second 600.
constexpr std::array<std::uint32_t, RateTable::Count> Divisors = {0, 2, 5, 10, 100, 600, 6000, 36000, 360000};
} // namespace

const QStringList &RateTable::ItemTexts()
{
    static const QStringList texts = {
        QStringLiteral("100 / s."), QStringLiteral("50 / s."), QStringLiteral("20 / s."),
        QStringLiteral("10 / s."),  QStringLiteral("1 / s."),  QStringLiteral("10 / min."),
        QStringLiteral("1 / min"),  QStringLiteral("10 / h."), QStringLiteral("1 / h."),
    };
    return texts;
}

std::optional<std::uint32_t> RateTable::RateDivisor(int index)
{
    // Tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || index >= Count)
        return std::nullopt;
    return Divisors[std::size_t(index)];
}

} // namespace norvik
