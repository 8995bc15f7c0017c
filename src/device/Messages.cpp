/*
 * Translates between structs and the byte layouts of the counter's messages. Each Compose function
 * clears the buffer, puts the code in byte 0, fills in its fields and returns the length to send.
 * Offsets count from the message code; the report ID is added later by the sender. The decoders do
 * not look at byte 0, so the caller must have chosen by code already.
 */
#include "device/Messages.h"

#include "device/ByteOps.h"

#include <algorithm>

namespace norvik {

using bytes::byteAt;
using bytes::writeFloat32;

namespace {
int start(CommandBuffer &buf, std::uint8_t c)
{
    // Without this, bytes of an earlier command would remain in the shared buffer behind a shorter
    // one.
    buf.fill(0);
    buf[0] = c;
    return 1;
}
} // namespace

int ComposeReadConfiguration(CommandBuffer &buf)
{
    start(buf, code::ReadConfiguration);
    return length::ReadConfiguration;
}

int ComposeConfigurationDone(CommandBuffer &buf)
{
    start(buf, code::ConfigurationDone);
    buf[1] = 0x01;
    return length::ConfigurationDone;
}

int ComposeWriteRelaySettings(CommandBuffer &buf, const RelaySettings &s)
{
    start(buf, code::WriteRelaySettings);
    // Each float takes four bytes, so the fields start at 1, 5 and 9, and PMOD follows at 13.
    writeFloat32(buf.data(), 1, s.P1);
    writeFloat32(buf.data(), 5, s.P2);
    writeFloat32(buf.data(), 9, s.PtIn);
    buf[13] = s.PMOD;
    return length::WriteRelaySettings;
}

int ComposeWriteCounterSettings(CommandBuffer &buf, const CounterSettings &s)
{
    start(buf, code::WriteCounterSettings);
    buf[1] = s.FILT;
    buf[2] = s.MEM;
    buf[3] = s.IN;
    buf[4] = s.CLR;
    buf[5] = s.SPD;
    buf[6] = s.DP;
    // DIV travels as a float here but as a 32-bit integer in the configuration report.
    writeFloat32(buf.data(), 7, s.DIV);
    writeFloat32(buf.data(), 11, s.OFFS);
    return length::WriteCounterSettings;
}

int ComposeWriteRs485Settings(CommandBuffer &buf, const Rs485Settings &s)
{
    start(buf, code::WriteRs485Settings);
    // RS1 comes first here; in the configuration report RS2 does, at 8 before 9.
    buf[1] = s.RS1;
    buf[2] = s.RS2;
    return length::WriteRs485Settings;
}

int ComposeWriteOtherSettings(CommandBuffer &buf, const OtherSettings &s)
{
    start(buf, code::WriteOtherSettings);
    buf[1] = s.BEP;
    buf[2] = s.LED;
    buf[3] = s.DISP;
    return length::WriteOtherSettings;
}

int ComposeResetCounter(CommandBuffer &buf)
{
    start(buf, code::ResetCounter);
    return length::ResetCounter;
}

int ComposeRestoreFactorySettings(CommandBuffer &buf)
{
    start(buf, code::RestoreFactorySettings);
    return length::RestoreFactorySettings;
}

ConfigurationReport DecodeConfigurationReport(QByteArrayView msg)
{
    ConfigurationReport r;
    // Bytes 2 to 5, 18 and 19 are not read.
    r.Version = byteAt(msg, 1);
    r.LED = byteAt(msg, 6);
    r.BEP = byteAt(msg, 7);
    r.RS2 = byteAt(msg, 8);
    r.RS1 = byteAt(msg, 9);
    r.DP = byteAt(msg, 10);
    r.FILT = byteAt(msg, 11);
    r.MEM = byteAt(msg, 12);
    r.IN = byteAt(msg, 13);
    r.CLR = byteAt(msg, 14);
    r.PMOD = byteAt(msg, 15);
    r.SPD = byteAt(msg, 16);
    r.DISP = byteAt(msg, 17);
    r.P1 = bytes::readFloat32(msg, 20);
    r.P2 = bytes::readFloat32(msg, 24);
    r.PtIn = bytes::readFloat32(msg, 28);
    r.DIV = bytes::readInt32(msg, 32);
    r.OFFS = bytes::readFloat32(msg, 36);
    return r;
}

MeasurementSnapshot DecodeMeasurementReport(QByteArrayView msg)
{
    MeasurementSnapshot m;
    m.IoState = byteAt(msg, 1);
    // The floats follow the single state byte without padding, at 2, 6, 10 and 14, so the last
    // ends at byte 17.
    m.Position = bytes::readFloat32(msg, 2);
    m.Cycles = bytes::readFloat32(msg, 6);
    m.Speed = bytes::readFloat32(msg, 10);
    m.PulseCount = bytes::readFloat32(msg, 14);
    return m;
}

std::array<std::uint8_t, length::ConfigurationReport> EncodeConfigurationReport(const ConfigurationReport &r)
{
    // Mirrors DecodeConfigurationReport(): an offset changed in one must change in the other. The
    // bytes the decoder skips stay zero.
    std::array<std::uint8_t, length::ConfigurationReport> b{};
    b[0] = code::ConfigurationReport;
    b[1] = r.Version;
    b[6] = r.LED;
    b[7] = r.BEP;
    b[8] = r.RS2;
    b[9] = r.RS1;
    b[10] = r.DP;
    b[11] = r.FILT;
    b[12] = r.MEM;
    b[13] = r.IN;
    b[14] = r.CLR;
    b[15] = r.PMOD;
    b[16] = r.SPD;
    b[17] = r.DISP;
    writeFloat32(b.data(), 20, r.P1);
    writeFloat32(b.data(), 24, r.P2);
    writeFloat32(b.data(), 28, r.PtIn);
    bytes::write32(b.data(), 32, std::uint32_t(r.DIV));
    writeFloat32(b.data(), 36, r.OFFS);
    return b;
}

std::array<std::uint8_t, length::MeasurementReport> EncodeMeasurementReport(const MeasurementSnapshot &m)
{
    // Inverse of DecodeMeasurementReport(), with the same offsets.
    std::array<std::uint8_t, length::MeasurementReport> b{};
    b[0] = code::MeasurementReport;
    b[1] = m.IoState;
    writeFloat32(b.data(), 2, m.Position);
    writeFloat32(b.data(), 6, m.Cycles);
    writeFloat32(b.data(), 10, m.Speed);
    writeFloat32(b.data(), 14, m.PulseCount);
    return b;
}

} // namespace norvik
