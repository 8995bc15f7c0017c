#pragma once

#include "trend/TrendBuffer.h"

#include <QChar>
#include <cstdint>

class QIODevice;

namespace norvik {

// Writes the samples numbered [from, to) as the recording file writes its
// records: every field followed by ";", the regional decimal separator,
// position and speed with the counter's decimals, counters with up to 15
// digits, CR LF, ASCII only. The columns are all the recording's (date, time,
// number, PK1, PK2, position, speed, cycles) and the pulse counter after
// them, under one header line in `language`. The number is the sample's
// number since the trend window opened; a sample's clock time is
// wallAtZeroMs + its time. The numbers written are the buffer's sample numbers
// plus firstNumber - from (a copy of a stretch keeps the original numbers).
// False when the device refuses a write.
bool WriteTrendCsv(QIODevice &out, const TrendBuffer &buffer, std::uint64_t from, std::uint64_t to,
                   std::int64_t wallAtZeroMs, int decimalPlaces, QChar decimalSeparator, int language);
bool WriteTrendCsv(QIODevice &out, const TrendBuffer &buffer, std::uint64_t from, std::uint64_t to,
                   std::int64_t wallAtZeroMs, int decimalPlaces, QChar decimalSeparator, int language,
                   std::uint64_t firstNumber);

} // namespace norvik
