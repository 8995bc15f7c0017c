/*
 * Lists the machine's HID devices, hands them out one owner at a time and reports when the set
 * changes. Device notices reach a hidden window, whose procedure passes them to noticeReceived;
 * that queues checkForChange, which scans again and compares the paths with those last seen. A
 * device that fails its reads arrives at the same check through deviceLost, at a limited pace.
 * enumerate must come first: it fills the list that checkOutByIndex indexes and the path set
 * without which no change is signalled. Paths are compared in lower case throughout.
 */
#include "device/winhid/WinHidBus_win.h"

#include "device/winhid/WinHidDevice_win.h"
#include "device/winhid/WinHidText.h"

#include <QHash>
#include <QPointer>
#include <hidapi/hidapi.h>

#include <windows.h>
// After windows.h: these need its types.
#include <cfgmgr32.h>
#include <dbt.h>
#include <initguid.h>
#include <setupapi.h>
#include <hidclass.h>

#include <utility>

namespace norvik {

namespace {

// hidapi keeps global state: initialised by the first bus, released with
// the last. GUI thread only.
int g_busCount = 0;

const wchar_t *const NoticeWindowClass = L"NorvikHidNotices";

LRESULT CALLBACK noticeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DEVICECHANGE) {
        // Null while the window is being created and again once the destructor has cleared it;
        // such messages are answered without reaching a bus.
        auto *bus = reinterpret_cast<WinHidBus *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Some device events carry no header, so lParam can be zero; the type is then passed on as
        // 0.
        const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(lParam);
        if (bus)
            bus->noticeReceived(std::uintptr_t(wParam), header ? std::uint32_t(header->dbch_devicetype) : 0);
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

QString registryText(DEVINST node, ULONG property)
{
    wchar_t buffer[512] = {};
    // Holds back the last character of the zeroed buffer, so the text ends in a null even if the
    // stored value has none: 1022 of 1024 bytes are offered.
    ULONG size = sizeof buffer - sizeof(wchar_t);
    ULONG type = 0;
    if (CM_Get_DevNode_Registry_PropertyW(node, property, &type, buffer, &size, 0) != CR_SUCCESS)
        return {};
    return winhid::StringFromBuffer(reinterpret_cast<const char16_t *>(buffer), std::size(buffer));
}

QString instanceIdOf(DEVINST node)
{
    // The extra character keeps a terminator behind an ID of full length.
    wchar_t buffer[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(node, buffer, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS)
        return {};
    return winhid::StringFromBuffer(reinterpret_cast<const char16_t *>(buffer), std::size(buffer));
}

// The USB port of the device behind a HID interface path: the interface's
// device node, up through its parents to the USB device (the first whose
// instance ID starts with "USB\"), whose location information names the
// hub and the port.
QString usbPortOf(HDEVINFO set, const QString &path)
{
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    if (!SetupDiOpenDeviceInterfaceW(set, reinterpret_cast<const wchar_t *>(path.utf16()), 0, &interfaceData))
        return {};
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // Called without a detail buffer, since only the device node is wanted. It is expected to fail
    // with ERROR_INSUFFICIENT_BUFFER and still fill in device; any other error means there is no
    // node to start from.
    if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, nullptr, &device)
        && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return {};
    DEVINST node = device.DevInst;
    // Looks at the interface's own node and at most seven ancestors, which bounds the walk when
    // none of them is a USB device.
    for (int depth = 0; depth < 8; ++depth) {
        if (instanceIdOf(node).startsWith(QLatin1StringView("USB\\"), Qt::CaseInsensitive))
            return winhid::PortFromLocation(registryText(node, CM_DRP_LOCATION_INFORMATION));
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS)
            return {};
        node = parent;
    }
    return {};
}

QString wide(const wchar_t *text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

} // namespace

WinHidBus::WinHidBus(QObject *parent)
    : HidBus(parent)
    , m_claimed(std::make_shared<QSet<QString>>())
{
    if (g_busCount++ == 0)
        hid_init();
    m_clock.start();
    m_lostTimer.setSingleShot(true);
    // The timer passes no removal; it is m_lostPending, set by deviceLost, that makes this check
    // signal a change.
    connect(&m_lostTimer, &QTimer::timeout, this, [this] { checkForChange(false); });

    // Listen before the first enumeration, so no change falls in between.
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = noticeWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = NoticeWindowClass;
    RegisterClassExW(&windowClass); // fails harmlessly when a bus registered it before
    // A message-only window receives no broadcasts, so the device notices arrive only through the
    // registration below. If the window cannot be created, the bus still enumerates, and only
    // deviceLost leads to a check.
    HWND window = CreateWindowExW(0, NoticeWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (window) {
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = GUID_DEVINTERFACE_HID;
        m_notification = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        m_window = window;
    }
}

WinHidBus::~WinHidBus()
{
    if (m_notification)
        UnregisterDeviceNotification(static_cast<HDEVNOTIFY>(m_notification));
    if (m_window) {
        // Cleared before the window goes, because DestroyWindow itself sends messages to the
        // procedure and the bus is already being torn down.
        SetWindowLongPtrW(static_cast<HWND>(m_window), GWLP_USERDATA, 0);
        DestroyWindow(static_cast<HWND>(m_window));
    }
    if (--g_busCount == 0)
        hid_exit();
}

void WinHidBus::noticeReceived(std::uintptr_t event, std::uint32_t broadcastType)
{
    const winhid::Notice notice = winhid::ClassifyDeviceChange(event, broadcastType);
    if (notice == winhid::Notice::Other)
        return;
    // Out of the window procedure first: the look at the devices opens them.
    const bool removal = notice == winhid::Notice::Removal;
    // With this as the context object, Qt drops calls still queued when the bus is destroyed.
    QMetaObject::invokeMethod(
        this, [this, removal] { checkForChange(removal); }, Qt::QueuedConnection);
}

void WinHidBus::checkForChange(bool removal)
{
    // Until the first enumeration the queued first notice covers everything.
    if (!m_seenPaths)
        return;
    QSet<QString> paths;
    for (const HidDeviceInfo &info : scan())
        paths.insert(info.path.toLower());
    // Whichever check runs first uses up the pending loss, even one started by a notice. A timer
    // still running then finds nothing pending and stays silent if the paths are the same.
    const bool lost = std::exchange(m_lostPending, false);
    // A removal or a loss is signalled even when the set looks unchanged: a device unplugged and
    // back before this scan has the same path, but handles opened earlier are dead.
    if (paths == *m_seenPaths && !removal && !lost)
        return;
    // Stored before the signal, so a slot that enumerates at once works from the current state.
    m_seenPaths = paths;
    if (lost)
        m_lastLostChange = m_clock.elapsed();
    emit deviceChange();
}

// Signals the first loss at once and later ones at least LostIntervalMs apart, so a device that
// keeps failing cannot cause a change each time. With the last at 10000 ms, a loss at 10500 starts
// the timer for 1500 ms; more losses until then share that run.
void WinHidBus::deviceLost()
{
    m_lostPending = true;
    const qint64 since = m_clock.elapsed() - m_lastLostChange;
    if (m_lastLostChange < 0 || since >= LostIntervalMs) {
        checkForChange(false);
        return;
    }
    if (!m_lostTimer.isActive())
        m_lostTimer.start(int(LostIntervalMs - since));
}

// Touches no member, so checkForChange can look at the devices without disturbing the list whose
// indexes callers hold.
QList<HidDeviceInfo> WinHidBus::scan()
{
    QList<HidDeviceInfo> result;
    QSet<QString> paths;
    // Opened once and shared by all the port lookups of this scan. If it fails, the devices are
    // still listed, with their ports left empty.
    const HDEVINFO set =
        SetupDiGetClassDevsW(&GUID_DEVINTERFACE_HID, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    hid_device_info *list = hid_enumerate(0, 0);
    // hidapi lists a device once per top-level collection on some systems.
    for (const hid_device_info *d = list; d; d = d->next) {
        const QString path = d->path ? QString::fromUtf8(d->path) : QString();
        if (path.isEmpty() || paths.contains(path.toLower()))
            continue;
        paths.insert(path.toLower());
        HidDeviceInfo info;
        info.path = path;
        info.product = wide(d->product_string).trimmed();
        info.vendorId = d->vendor_id;
        info.productId = d->product_id;
        if (info.vendorId == 0 && info.productId == 0) {
            // Falls back on the IDs written in the path when hidapi gives zero for both.
            if (const auto ids = winhid::VidPidFromPath(path)) {
                info.vendorId = ids->vendorId;
                info.productId = ids->productId;
            }
        }
        info.serial = wide(d->serial_number).trimmed();
        if (set != INVALID_HANDLE_VALUE)
            info.port = usbPortOf(set, path);
        result.append(info);
    }
    // Frees the strings too, which is fine by now because each was copied into a QString above.
    hid_free_enumeration(list);
    if (set != INVALID_HANDLE_VALUE)
        SetupDiDestroyDeviceInfoList(set);
    return result;
}

// Keeps indexes as steady as it can. If the last list was A, B, C and the scan finds D, C, A, the
// result is A, C, D: B drops out, the known ones keep their order and D goes last.
QList<HidDeviceInfo> WinHidBus::enumerate()
{
    const QList<HidDeviceInfo> present = scan();
    QHash<QString, qsizetype> presentIndex;
    for (qsizetype i = 0; i < present.size(); ++i)
        presentIndex.insert(present[i].path.toLower(), i);

    // Devices known from before keep their places; newcomers go behind.
    QList<HidDeviceInfo> ordered;
    QSet<QString> taken;
    for (const HidDeviceInfo &old : std::as_const(m_devices)) {
        const auto it = presentIndex.constFind(old.path.toLower());
        if (it == presentIndex.cend())
            continue;
        // Takes the fresh entry rather than the old one, so changed details such as the port come
        // through.
        ordered.append(present[*it]);
        taken.insert(old.path.toLower());
    }
    QSet<QString> paths;
    for (const HidDeviceInfo &info : present) {
        if (!taken.contains(info.path.toLower()))
            ordered.append(info);
        paths.insert(info.path.toLower());
    }
    m_devices = ordered;
    // From here on checkForChange has something to compare with and may signal.
    m_seenPaths = paths;
    return m_devices;
}

// The index refers to the list of the last enumerate. Gives null for an index outside it or a
// device already checked out; a device that cannot be opened is still returned and carries its
// error itself.
std::unique_ptr<HidDevice> WinHidBus::checkOutByIndex(int index)
{
    if (index < 0 || index >= m_devices.size())
        return nullptr;
    const HidDeviceInfo &info = m_devices[index];
    const QString key = info.path.toLower();
    if (m_claimed->contains(key))
        return nullptr;
    m_claimed->insert(key);
    // Weak, like the QPointer below, because a device may outlive the bus; its callbacks then do
    // nothing.
    std::weak_ptr<QSet<QString>> claimed = m_claimed;
    QPointer<WinHidBus> bus(this);
    return std::make_unique<WinHidDevice>(
        info,
        [claimed, key] {
            if (const auto set = claimed.lock())
                set->remove(key);
        },
        [bus] {
            // Queued: the device that reports this is released by the change.
            if (bus)
                QMetaObject::invokeMethod(bus.data(), &WinHidBus::deviceLost, Qt::QueuedConnection);
        });
}

} // namespace norvik

#include "moc_WinHidBus_win.cpp"
