/*
 * Turns notices of plugged or unplugged devices into at most one attached counter. A notice throws
 * the whole line list away and builds it anew: release, enumerate, claim, pick the candidates,
 * attach the handler, ask for the configuration. LinkActive and ActiveDevice hold the outcome and
 * are tested together before a command goes out or a filter is set. ActiveDevice points into
 * m_lines, so it must be cleared before the lines are released. Sent commands wait by number in
 * m_writesUnderWay until their write returns or the device goes.
 */
#include "device/DeviceLink.h"

#include "core/Colours.h"
#include "device/PermissionHint.h"

#include <QDebug>
#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

namespace norvik {

namespace {
constexpr std::uint8_t OutputReportId = 1;
} // namespace

DeviceLink::DeviceLink(HidBus &bus, AppState &state, const MessageLookup &texts, LinkView &view, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_state(state)
    , m_texts(texts)
    , m_view(view)
{
    // The bus posts its first notice through the event loop, so a link built before the loop runs
    // gets the initial device list this way.
    connect(&m_bus, &HidBus::deviceChange, this, &DeviceLink::deviceChangeNotice);
}

void DeviceLink::deviceChangeNotice()
{
    if (m_holdChanges) {
        // A flag, not a count: three notices while held lead to one rebuild.
        m_changePending = true;
        return;
    }
    JvHidDeviceController1DeviceChange();
}

void DeviceLink::holdDeviceChanges(bool hold)
{
    m_holdChanges = hold;
    // exchange() reads and clears the flag in one go. The queued call passes deviceChangeNotice()
    // again, so a new hold set in the meantime still catches it.
    if (!hold && std::exchange(m_changePending, false))
        QMetaObject::invokeMethod(this, &DeviceLink::deviceChangeNotice, Qt::QueuedConnection);
}

DeviceLink::~DeviceLink()
{
    LinkActive = 0;
    ActiveDevice = nullptr;
    releaseAll();
}

QString DeviceLink::DisplayName(const HidDeviceInfo &info)
{
    if (!info.product.isEmpty())
        return info.product;
    const auto hex4 = [](std::uint16_t v) {
        return QString::number(v, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    };
    return QStringLiteral("Device VID=%1 PID=%2").arg(hex4(info.vendorId), hex4(info.productId));
}

QStringList DeviceLink::deviceLines() const
{
    QStringList lines;
    for (const Line &line : m_lines)
        lines << line.name;
    return lines;
}

const HidDevice *DeviceLink::deviceAt(int line) const
{
    if (line < 0 || std::size_t(line) >= m_lines.size())
        return nullptr;
    return m_lines[std::size_t(line)].device.get();
}

const HidDeviceInfo *DeviceLink::infoAt(int line) const
{
    if (line < 0 || std::size_t(line) >= m_lines.size())
        return nullptr;
    return &m_lines[std::size_t(line)].info;
}

bool DeviceLink::isCandidate(int line) const
{
    const HidDeviceInfo *info = infoAt(line);
    // infoAt() rejects a bad index before m_lines is indexed. The name must match exactly, letter
    // case included.
    return info && m_lines[std::size_t(line)].name == CounterProductName && m_selector.admits(*info);
}

std::optional<HidDeviceInfo> DeviceLink::attachedCounter() const
{
    if (LinkActive != LinkUp || !ActiveDevice)
        return std::nullopt;
    return ActiveDevice->info();
}

bool DeviceLink::JvHidDeviceController1Enumerate(const HidDeviceInfo &info, int index)
{
    Line line;
    line.name = DisplayName(info);
    line.info = info;
    m_view.appendDeviceLine(line.name);
    // The index belongs to the last enumerate(), so no other enumeration may come in between. A
    // failed claim still leaves a line with a null device, which keeps m_lines in step with the
    // displayed list.
    line.device = m_bus.checkOutByIndex(index);
    m_lines.push_back(std::move(line));
    m_view.setLinkPanelText(m_texts.GetTextOrDefault(QStringLiteral("IDS_70")));
    LinkActive = 0;
    return true;
}

void DeviceLink::releaseAll()
{
    // Writes still under way are not told any more.
    m_writesUnderWay.clear();
    // Destroying a device stops and joins its reading thread first.
    for (Line &line : m_lines)
        line.device.reset();
    m_lines.clear();
}

void DeviceLink::JvHidDeviceController1DeviceChange()
{
    m_filterActive = false;
    LinkActive = 0;
    ActiveDevice = nullptr;
    m_severalCounters = false;
    releaseAll();
    m_view.clearDeviceList();

    const QList<HidDeviceInfo> present = m_bus.enumerate();
    for (int i = 0; i < present.size(); ++i) {
        if (!JvHidDeviceController1Enumerate(present[i], i))
            break;
    }

    if (m_lines.empty()) {
        showDisconnected();
        tellPermissionProblem();
        return;
    }

    int candidates = 0;
    // Counts by name and selector alone, so a counter that could not be opened counts too.
    for (int i = 0; i < int(m_lines.size()); ++i)
        candidates += isCandidate(i) ? 1 : 0;
    if (m_refuseSeveral && candidates > 1) {
        // Which one was meant is not for the program to guess.
        m_severalCounters = true;
        // The flag is already set here, so tellPermissionProblem() clears the hint instead of
        // naming a node.
        showDisconnected();
        tellPermissionProblem();
        return;
    }

    bool matched = false;
    for (int i = 0; i < int(m_lines.size()); ++i) {
        if (!isCandidate(i))
            continue;
        Line &line = m_lines[std::size_t(i)];
        matched = true;
        // A second candidate takes over from the first: the earlier device loses its handler,
        // which ends its reading thread, before the pointer moves on.
        if (ActiveDevice)
            ActiveDevice->setDataHandler({});
        ActiveDevice = line.device.get();
        if (ActiveDevice && ActiveDevice->hasReadWriteAccess()) {
            // The filter must precede the handler, because setting the handler starts the reading
            // thread and the filter takes effect at that start.
            m_filterActive = m_filter && ActiveDevice->setReadingThreadFilter(m_filter);
            ActiveDevice->setDataHandler(m_handler);
            m_view.setLinkPanelText(m_texts.GetTextOrDefault(QStringLiteral("IDS_73")));
            m_view.setConnectionStatus(m_texts.GetTextOrDefault(QStringLiteral("IDS_74")), ColourLightGreen);
            // Has to come before SendCommand(), which drops commands while the link is not up.
            LinkActive = LinkUp;
            SendCommand(CommandBuffer.data(), ComposeReadConfiguration(CommandBuffer));
        } else {
            if (ActiveDevice)
                ActiveDevice->setDataHandler({});
            showDisconnected();
        }
    }
    if (!matched)
        showDisconnected();
    tellPermissionProblem();
}

bool DeviceLink::setReadingThreadFilter(HidDevice::ReadingThreadFilter filter)
{
    m_filter = std::move(filter);
    m_filterActive = false;
    // With no counter attached the filter is only stored; the next attachment installs it.
    if (LinkActive != LinkUp || !ActiveDevice)
        return true;
    // An empty filter is passed on too, to replace the old one, but it does not count as active.
    m_filterActive = ActiveDevice->setReadingThreadFilter(m_filter) && m_filter;
    return m_filterActive || !m_filter;
}

void DeviceLink::tellPermissionProblem()
{
    // The described disconnected state stays as it is; this only says why.
    QString denied;
    QSet<QString> present;
    for (int i = 0; i < int(m_lines.size()); ++i) {
        const Line &line = m_lines[std::size_t(i)];
        if (!line.device)
            continue;
        const HidDeviceInfo &info = line.device->info();
        present.insert(info.path);
        if (isCandidate(i) && info.permissionDenied)
            denied = info.path;
    }
    if (LinkActive == LinkUp || m_severalCounters) {
        denied.clear();
        present.clear();
    }
    // Forgets nodes no longer present. A node told once stays quiet over later changes, but after
    // unplugging and replugging it is told again.
    m_permissionTold.intersect(present);
    if (m_consoleHints && !denied.isEmpty() && !m_permissionTold.contains(denied)) {
        m_permissionTold.insert(denied);
        qWarning().noquote() << PermissionHint::ConsoleLine(denied, PermissionHint::HelpfulGroup(denied));
    }
    m_view.setPermissionProblem(denied);
}

void DeviceLink::showDisconnected()
{
    m_view.setLinkPanelText(m_texts.GetTextOrDefault(QStringLiteral("IDS_70")));
    m_view.setConnectionStatus(m_texts.GetTextOrDefault(QStringLiteral("IDS_72")), ColourSalmonRed);
    LinkActive = 0;
    m_state.MeasurementsFlowing = 0;
}

void DeviceLink::SendCommand(const std::uint8_t *data, int length)
{
    if (LinkActive != LinkUp || !ActiveDevice)
        return;
    // Keeps the read within a command buffer. The type needs its namespace because the member
    // CommandBuffer hides it.
    length = std::clamp(length, 0, int(norvik::CommandBuffer().size()));
    // Counted before anything can fail, so commandsSent() names this command even when it is
    // reported as failed.
    const quint64 number = ++m_commandsSent;
    const int code = length > 0 ? data[0] : 0;
    // Outcomes are told from the event loop, never from inside SendCommand.
    const auto fail = [this, number, code](const QString &reason) {
        QMetaObject::invokeMethod(
            this, [this, number, code, reason] { emit commandFailed(number, code, reason); }, Qt::QueuedConnection);
    };

    int reportLength = 0;
    try {
        reportLength = ActiveDevice->outputReportLength();
    } catch (const std::exception &e) {
        // A counter that cannot state its report length gets nothing: without
        // the length there is no report the counter would take.
        fail(QString::fromLocal8Bit(e.what()));
        return;
    }
    if (reportLength <= 0) {
        fail(QStringLiteral("the counter states no output report"));
        return;
    }

    // The report is as long as the stated length, also over 256 bytes, rather
    // than cut short; zero-filled behind the message. It is copied, so the
    // caller may reuse CommandBuffer at once.
    std::vector<std::uint8_t> report(std::max<std::size_t>(std::size_t(reportLength), 1), 0);
    report[0] = OutputReportId;
    // One byte belongs to the ID: a 65-byte report takes up to 64 message bytes, and an 8-byte one
    // would cut a 15-byte message to 7.
    const std::size_t copied = std::min<std::size_t>(std::size_t(length), report.size() - 1);
    if (copied > 0)
        std::memcpy(report.data() + 1, data, copied);

    // The device writes one report at a time: with none under way, this one
    // starts now.
    m_writesUnderWay.push_back(number);
    if (m_writesUnderWay.size() == 1)
        QMetaObject::invokeMethod(
            this, [this, number] { emit commandStarted(number); }, Qt::QueuedConnection);
    try {
        // writeReturned() runs first, so commandStarted for the next command precedes the outcome
        // of this one.
        ActiveDevice->write(std::move(report), [this, number, code](bool ok, const QString &reason) {
            writeReturned(number);
            // A failed write is not retried; the window shows nothing, the
            // command line tells it.
            if (ok) {
                ++m_reportsWritten;
                emit commandWritten(number, code);
            } else {
                emit commandFailed(number, code, reason);
            }
        });
    } catch (const std::exception &e) {
        // write() never calls back from inside, so the number just pushed is still the last.
        m_writesUnderWay.pop_back();
        fail(QString::fromLocal8Bit(e.what()));
    }
}

void DeviceLink::writeReturned(quint64 number)
{
    const auto at = std::find(m_writesUnderWay.begin(), m_writesUnderWay.end(), number);
    if (at == m_writesUnderWay.end())
        return;
    const bool wasFirst = at == m_writesUnderWay.begin();
    m_writesUnderWay.erase(at);
    // With 7 and 8 under way, the return of 7 starts 8.
    if (wasFirst && !m_writesUnderWay.empty())
        emit commandStarted(m_writesUnderWay.front());
}

void DeviceLink::Button_RefreshClick()
{
    SendCommand(CommandBuffer.data(), ComposeReadConfiguration(CommandBuffer));
}

} // namespace norvik

#include "moc_DeviceLink.cpp"
