#pragma once

#include <QByteArrayView>
#include <cstdint>
#include <cstring>

namespace norvik::bytes {

// The counter speaks little-endian throughout. Reads past the end of a message
// give zero bytes: a report shorter than its layout reads its missing bytes as 0.

inline std::uint8_t byteAt(QByteArrayView msg, qsizetype k)
{
    return (k >= 0 && k < msg.size()) ? std::uint8_t(msg[k]) : std::uint8_t(0);
}

inline std::uint32_t readU32(QByteArrayView msg, qsizetype k)
{
    return std::uint32_t(byteAt(msg, k)) | (std::uint32_t(byteAt(msg, k + 1)) << 8)
        | (std::uint32_t(byteAt(msg, k + 2)) << 16) | (std::uint32_t(byteAt(msg, k + 3)) << 24);
}

inline std::int32_t readInt32(QByteArrayView msg, qsizetype k)
{
    return std::int32_t(readU32(msg, k));
}

inline float readFloat32(QByteArrayView msg, qsizetype k)
{
    const std::uint32_t bits = readU32(msg, k);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline void write32(std::uint8_t *data, std::size_t k, std::uint32_t value)
{
    data[k] = std::uint8_t(value);
    data[k + 1] = std::uint8_t(value >> 8);
    data[k + 2] = std::uint8_t(value >> 16);
    data[k + 3] = std::uint8_t(value >> 24);
}

inline void writeFloat32(std::uint8_t *data, std::size_t k, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    write32(data, k, bits);
}

} // namespace norvik::bytes
