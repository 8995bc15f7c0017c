#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace norvik::winhid {

// What the Windows HID services hand back, turned into the program's terms.
// Plain data in and out, so it is checked on recorded values on any system.

// A string from HidD_GetProductString or HidD_GetSerialNumberString: UTF-16
// in a fixed buffer, ended by a NUL when it is shorter than the buffer (a
// string that fills it has none). Trailing blanks, which some devices pad
// with, are dropped.
QString StringFromBuffer(const char16_t *buffer, std::size_t capacity);

// The USB socket a device sits in, from its USB parent's location
// information ("Port_#0002.Hub_#0003" -> "3-2": hub 3, port 2). It stays
// while the cable stays in the same socket. Empty when the text is not of
// that form (a device not on USB, a driver that tells something else).
QString PortFromLocation(QStringView locationInformation);

// The vendor and product IDs in a device instance or interface path
// ("\\?\hid#vid_1a2b&pid_3c4d#7&2f3e&0&0000#{...}"), for a device whose
// attributes cannot be read.
struct VidPid
{
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};
std::optional<VidPid> VidPidFromPath(QStringView path);

// Device interface paths name the same device in any case (the notices
// spell them in capitals, SetupAPI in small letters).
bool SamePath(QStringView a, QStringView b);

// The report lengths from HidP_GetCaps, report ID byte included (Windows
// counts it even for a device without report IDs). The output length is
// what every write must be; a device without output reports states 0.
struct ReportLengths
{
    int input = 0;
    int output = 0;
};
// The output report length, or the reason there is none.
std::optional<int> OutputReportLength(const ReportLengths &caps, QString *why = nullptr);

// What a WM_DEVICECHANGE notice means to the bus: a device interface came
// or went (DBT_DEVICEARRIVAL / DBT_DEVICEREMOVECOMPLETE with a device
// interface broadcast), the device tree changed without saying which
// (DBT_DEVNODES_CHANGED), or something the bus does not care about.
enum class Notice
{
    Arrival,
    Removal,
    TreeChanged,
    Other
};
Notice ClassifyDeviceChange(std::uintptr_t event, std::uint32_t broadcastType);

// The text of a Windows error: the system's own words (FormatMessage) when
// it has any, the code always ("Access is denied. (error 5)").
QString ErrorText(std::uint32_t code, const QString &systemText);

} // namespace norvik::winhid
