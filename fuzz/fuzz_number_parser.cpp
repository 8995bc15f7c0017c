// Typed entries are untrusted text: any bytes, read as UTF-8, must parse or fail cleanly, and
// every value that parses must survive both formats.
//
// Oracle, kept simple: FormatGeneral(v, 15) is v rounded to 15 significant digits, so it must
// parse again, lie within half a unit of its 15th digit of v, and format to the same text
// (15 digits always survive a trip through a double). FormatFixed must parse again too and lie
// within half a unit of the place it rounded at.
#include "core/NumberFormat.h"

#include <QString>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkFormats(double v, QChar separator)
{
    // Subnormals hold fewer than 15 digits, and rounding up near DBL_MAX leaves the range.
    const double magnitude = std::fabs(v);
    const bool ordinary = magnitude == 0 || (magnitude >= DBL_MIN * 1e16 && magnitude <= 1e307);

    const QString general = norvik::FormatGeneral(v, 15, separator);
    const std::optional<double> back = norvik::ParseRegionalNumber(general, separator);
    if (ordinary) {
        require(back.has_value());
        require(std::fabs(*back - v) <= 5.3e-15 * magnitude);
        require(norvik::FormatGeneral(*back, 15, separator) == general);
    }

    for (int decimals = 0; decimals <= 4; ++decimals) {
        const QString fixed = norvik::FormatFixed(v, decimals, separator);
        const std::optional<double> shown = norvik::ParseRegionalNumber(fixed, separator);
        if (!ordinary)
            continue;
        require(shown.has_value());
        // Rounded at 10^-decimals or at the 6th significant digit, whichever is coarser.
        const double step = std::max(0.5 * std::pow(10.0, -decimals), 5e-6 * magnitude);
        require(std::fabs(*shown - v) <= step * (1 + 1e-9) + 1e-15 * magnitude);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const QChar separator : {QChar(u'.'), QChar(u',')}) {
        const std::optional<double> number = norvik::ParseRegionalNumber(text, separator);
        const std::optional<float> single = norvik::ParseRegionalFloat(text, separator);

        // Same grammar: a float reading implies a double reading, and they agree to float
        // precision (the float is rounded straight from the text, the double nearly so).
        if (single) {
            require(number.has_value());
            require(std::isfinite(*single));
            require(std::fabs(double(*single) - *number) <= std::fabs(*number) * 1.2e-7 + double(FLT_TRUE_MIN));
        } else if (number) {
            require(std::fabs(*number) > 3.4e38); // only the range makes a float fail
        }

        if (number) {
            require(std::isfinite(*number));
            checkFormats(*number, separator);
        }
        if (single)
            checkFormats(*single, separator);
    }
    return 0;
}
