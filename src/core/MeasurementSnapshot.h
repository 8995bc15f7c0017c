#pragma once

#include <cstdint>

namespace norvik {

// The latest values of one measurement report from the counter. Replaced as a
// whole by every report, never cleared: the last values stay on the page when
// the counter goes away.
struct MeasurementSnapshot
{
    std::uint8_t IoState = 0; // bit 0 PK1, bit 1 PK2, bit 2 input A, bit 3 input B, bit 4 RST
    float Position = 0.0f;
    float Cycles = 0.0f;
    float Speed = 0.0f;
    float PulseCount = 0.0f;

    static constexpr std::uint8_t Pk1Bit = 0x01;
    static constexpr std::uint8_t Pk2Bit = 0x02;
    static constexpr std::uint8_t InputABit = 0x04;
    static constexpr std::uint8_t InputBBit = 0x08;
    static constexpr std::uint8_t InputRstBit = 0x10;
};

} // namespace norvik
