#pragma once

#include <QChar>
#include <QString>

namespace norvik {

// The four readings of a measurement report, in the order the page shows them.
enum class Reading : int
{
    Position = 0,
    Speed = 1,
    Cycles = 2,
    PulseCount = 3
};
inline constexpr int ReadingCount = 4;

// The text of a reading wherever it is shown or written: the displays, the
// trend's plot and summary, the record file and the trend's export, the
// command line's status line. Position and speed carry the counter's decimal
// places (0..4) with at most 6 significant digits; cycles and the pulse
// counter are counts, written with up to 15 significant digits whatever the
// decimal places. The separator is the caller's: the regional one on screen,
// the file's own in a record.
QString ReadingText(Reading reading, double value, int decimalPlaces, QChar decimalSeparator);

// The mean of a reading over a time, in the displays' decimals: position and
// speed as ReadingText; a count's mean, which no display shows, with the
// counter's decimal places instead of a double's 15 digits.
QString MeanText(Reading reading, double value, int decimalPlaces, QChar decimalSeparator);

} // namespace norvik
