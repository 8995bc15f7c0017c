#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <optional>

namespace norvik {

// Number texts as the counter's values are shown and typed. Both formats round halves away
// from zero on the exact binary value (a float widened to double keeps all its digits), write
// "INF", "-INF" and "NAN" for the special values and never write "-0". The decimal separator is
// always passed in, so the same code serves a decimal point and a decimal comma.

// Fixed-point text with at most 6 significant digits and exactly `decimals` decimals
// (12.345678, 2 -> "12.35"; 12345.678, 2 -> "12345.70"). A value whose rounded integer part has
// more than 6 digits is written in the scientific form of FormatGeneral with 6 digits
// (1234567 -> "1.23457E6").
QString FormatFixed(double value, int decimals, QChar decimalSeparator);

// Shortest text with at most `precision` significant digits: fixed notation while the integer
// part has at most `precision` digits and the magnitude is at least 0.0001 (or the value is 0),
// otherwise "1.5E-5", "1E20".
QString FormatGeneral(double value, int precision, QChar decimalSeparator);

// Strict regional grammar: optional spaces, optional sign, digits with at most one
// `decimalSeparator` (at least one digit, on either side of it), optional exponent (E or e,
// optional sign, digits), optional spaces, nothing else. nullopt for anything else ("", ",",
// a thousands separator, the other separator, letters) and for a value beyond the double range.
// A value too small for a double reads as zero.
std::optional<double> ParseRegionalNumber(QStringView text, QChar decimalSeparator);

// The same grammar, converted straight to single precision (round to nearest, no detour through
// double). nullopt also when the value lies beyond the single-precision range.
std::optional<float> ParseRegionalFloat(QStringView text, QChar decimalSeparator);

} // namespace norvik
