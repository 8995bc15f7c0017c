#pragma once

#include "core/MeasurementSnapshot.h"

#include <QByteArrayView>
#include <array>
#include <cstdint>

namespace norvik {

// Message codes; a reply carries the code of the command it answers.
namespace code {
constexpr std::uint8_t ReadConfiguration = 0x1E;
constexpr std::uint8_t ConfigurationReport = 0x1E;
constexpr std::uint8_t MeasurementReport = 0x20;
constexpr std::uint8_t ConfigurationDone = 0xA1;
constexpr std::uint8_t WriteRelaySettings = 0x81;
constexpr std::uint8_t WriteCounterSettings = 0x82;
constexpr std::uint8_t WriteRs485Settings = 0x83;
constexpr std::uint8_t WriteOtherSettings = 0x84;
constexpr std::uint8_t ResetCounter = 0x91;
constexpr std::uint8_t RestoreFactorySettings = 0x92;
} // namespace code

// Message lengths, code included.
namespace length {
constexpr int ReadConfiguration = 1;
constexpr int ConfigurationDone = 2;
constexpr int WriteRelaySettings = 14;
constexpr int WriteCounterSettings = 15;
constexpr int WriteRs485Settings = 3;
constexpr int WriteOtherSettings = 4;
constexpr int ResetCounter = 1;
constexpr int RestoreFactorySettings = 1;
constexpr int Longest = 15;
constexpr int ConfigurationReport = 40;
constexpr int MeasurementReport = 18;
} // namespace length

// The outgoing message: code at index 0. Larger than the longest message.
using CommandBuffer = std::array<std::uint8_t, 64>;

struct RelaySettings
{
    float P1 = 0, P2 = 0, PtIn = 0;
    std::uint8_t PMOD = 0;
};

struct CounterSettings
{
    std::uint8_t FILT = 0, MEM = 0, IN = 0, CLR = 0, SPD = 0, DP = 0;
    float DIV = 0, OFFS = 0;
};

struct Rs485Settings
{
    std::uint8_t RS1 = 0, RS2 = 1;
};

struct OtherSettings
{
    std::uint8_t BEP = 0, LED = 0, DISP = 0;
};

// The configuration report exactly as the counter sends it: raw bytes of the
// enumerations, FILT as 15 for on, DIV as an integer.
struct ConfigurationReport
{
    std::uint8_t Version = 0, LED = 0, BEP = 0, RS2 = 0, RS1 = 0, DP = 0, FILT = 0, MEM = 0, IN = 0, CLR = 0, PMOD = 0,
                 SPD = 0, DISP = 0;
    float P1 = 0, P2 = 0, PtIn = 0;
    std::int32_t DIV = 0;
    float OFFS = 0;
};

// Each Compose* fills the buffer with the code and parameters and returns the
// message length to pass to SendCommand.
int ComposeReadConfiguration(CommandBuffer &buf);
int ComposeConfigurationDone(CommandBuffer &buf);
int ComposeWriteRelaySettings(CommandBuffer &buf, const RelaySettings &s);
int ComposeWriteCounterSettings(CommandBuffer &buf, const CounterSettings &s);
int ComposeWriteRs485Settings(CommandBuffer &buf, const Rs485Settings &s);
int ComposeWriteOtherSettings(CommandBuffer &buf, const OtherSettings &s);
int ComposeResetCounter(CommandBuffer &buf);
int ComposeRestoreFactorySettings(CommandBuffer &buf);

// Decoding of the counter's messages; fields past the end read as zero.
ConfigurationReport DecodeConfigurationReport(QByteArrayView msg);
MeasurementSnapshot DecodeMeasurementReport(QByteArrayView msg);

// The reverse direction, used by the simulated counter: the bytes of a
// message the counter sends.
std::array<std::uint8_t, length::ConfigurationReport> EncodeConfigurationReport(const ConfigurationReport &r);
std::array<std::uint8_t, length::MeasurementReport> EncodeMeasurementReport(const MeasurementSnapshot &m);

} // namespace norvik
