/*
 * Chooses between fixed and general number format by the kind of reading.
 */
#include "core/ReadingText.h"

#include "core/NumberFormat.h"

namespace norvik {

namespace {
// Counts are never cut to the decimal places of the position.
constexpr int CountDigits = 15;
} // namespace

QString ReadingText(Reading reading, double value, int decimalPlaces, QChar decimalSeparator)
{
    switch (reading) {
    case Reading::Position:
    case Reading::Speed:
        return FormatFixed(value, decimalPlaces, decimalSeparator);
    case Reading::Cycles:
    case Reading::PulseCount:
        // Counts go on to the general format: 1234567 stays whole, where FormatFixed would give
        // 1.23457E6.
        break;
    }
    return FormatGeneral(value, CountDigits, decimalSeparator);
}

QString MeanText(Reading reading, double value, int decimalPlaces, QChar decimalSeparator)
{
    // A mean of counts can be fractional: 12.345678 with 2 places gives 12.35, not all its digits.
    if (reading == Reading::Cycles || reading == Reading::PulseCount)
        return FormatFixed(value, decimalPlaces, decimalSeparator);
    return ReadingText(reading, value, decimalPlaces, decimalSeparator);
}

} // namespace norvik
