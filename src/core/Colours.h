#pragma once

#include <QColor>
#include <cstdint>

namespace norvik {

// Colours are kept as the counter's documentation gives them: 0x00BBGGRR values.
constexpr std::uint32_t ColourSalmonRed = 6716669; // 253, 124, 102
constexpr std::uint32_t ColourLightGreen = 8902831; // 175, 216, 135
constexpr std::uint32_t ColourYellowGreen = 3329434; // 154, 205, 50
constexpr std::uint32_t ColourDarkBlue = 9452297; // 9, 59, 144
constexpr std::uint32_t ColourOrange = 42495; // 255, 165, 0

inline QColor fromBgr(std::uint32_t bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

} // namespace norvik
