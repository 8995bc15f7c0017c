/*
 * Turns what Windows reports about HID devices into the program's terms: text, a port name, IDs, a
 * report length or a kind of notice. Each function works from its arguments alone and calls none
 * of the others, so there is no order to keep. Input without the expected form gives an empty or
 * absent result.
 */
#include "device/winhid/WinHidText.h"

#include <QRegularExpression>

namespace norvik::winhid {

namespace {
// dbt.h
constexpr std::uintptr_t DeviceArrival = 0x8000;
constexpr std::uintptr_t DeviceRemoveComplete = 0x8004;
constexpr std::uintptr_t DevNodesChanged = 0x0007;
constexpr std::uint32_t DeviceInterfaceBroadcast = 0x00000005;
} // namespace

QString StringFromBuffer(const char16_t *buffer, std::size_t capacity)
{
    if (!buffer)
        return {};
    std::size_t length = 0;
    // The bound is tested before the character is read, so a full buffer without a NUL is not read
    // past its end.
    while (length < capacity && buffer[length] != u'\0')
        ++length;
    QString text = QString::fromUtf16(buffer, qsizetype(length));
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

QString PortFromLocation(QStringView locationInformation)
{
    static const QRegularExpression form(QStringLiteral("^Port_#(\\d{1,4})\\.Hub_#(\\d{1,4})$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(locationInformation.trimmed().toString());
    if (!m.hasMatch())
        return {};
    const int port = m.capturedView(1).toInt();
    const int hub = m.capturedView(2).toInt();
    // The pattern lets zeros through: "Port_#0000.Hub_#0003" matches but gives port 0, which names
    // no socket.
    if (port <= 0 || hub <= 0)
        return {};
    return QStringLiteral("%1-%2").arg(hub).arg(port);
}

std::optional<VidPid> VidPidFromPath(QStringView path)
{
    static const QRegularExpression ids(QStringLiteral("vid_([0-9a-f]{4})&pid_([0-9a-f]{4})"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = ids.match(path.toString());
    if (!m.hasMatch())
        return std::nullopt;
    VidPid result;
    // Four hex digits reach at most 0xffff, so the cast loses nothing.
    result.vendorId = std::uint16_t(m.capturedView(1).toUInt(nullptr, 16));
    result.productId = std::uint16_t(m.capturedView(2).toUInt(nullptr, 16));
    return result;
}

bool SamePath(QStringView a, QStringView b)
{
    // Two empty paths are not the same device.
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

std::optional<int> OutputReportLength(const ReportLengths &caps, QString *why)
{
    if (caps.output <= 0) {
        if (why)
            *why = QStringLiteral("the device has no output report");
        return std::nullopt;
    }
    return caps.output;
}

Notice ClassifyDeviceChange(std::uintptr_t event, std::uint32_t broadcastType)
{
    // Must come before the broadcast type is tested: this notice is known by its event alone, and
    // with another type it would end as Other.
    if (event == DevNodesChanged)
        return Notice::TreeChanged;
    if (broadcastType != DeviceInterfaceBroadcast)
        return Notice::Other;
    if (event == DeviceArrival)
        return Notice::Arrival;
    if (event == DeviceRemoveComplete)
        return Notice::Removal;
    return Notice::Other;
}

QString ErrorText(std::uint32_t code, const QString &systemText)
{
    const QString words = systemText.trimmed();
    if (words.isEmpty())
        return QStringLiteral("error %1").arg(code);
    return QStringLiteral("%1 (error %2)").arg(words).arg(code);
}

} // namespace norvik::winhid
