#pragma once

#include "device/HidBus.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTimer>
#include <memory>
#include <optional>

namespace norvik {

// The HID devices of a Windows machine: hidapi's Windows backend (SetupAPI,
// HidD_GetAttributes and the string requests) for enumeration, our own
// overlapped reads and writes on the device's handles, and the device
// notices Windows sends (RegisterDeviceNotification for the HID interface
// class, WM_DEVICECHANGE to a message-only window) for changes of the set of
// devices.
//
// GUI thread only.
class WinHidBus : public HidBus
{
    Q_OBJECT
public:
    explicit WinHidBus(QObject *parent = nullptr);
    ~WinHidBus() override;

    QList<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> checkOutByIndex(int index) override;

    // How often a device that has failed its reads may cause a change.
    static constexpr int LostIntervalMs = 2000;

    // From the notice window's procedure: a device notice came.
    void noticeReceived(std::uintptr_t event, std::uint32_t broadcastType);

private:
    static QList<HidDeviceInfo> scan();
    void checkForChange(bool removal);
    void deviceLost();

    QList<HidDeviceInfo> m_devices; // the last enumerate(), in list order
    std::optional<QSet<QString>> m_seenPaths;
    bool m_lostPending = false;
    qint64 m_lastLostChange = -1;
    QElapsedTimer m_clock;
    QTimer m_lostTimer;
    std::shared_ptr<QSet<QString>> m_claimed;

    void *m_window = nullptr; // HWND of the message-only window
    void *m_notification = nullptr; // HDEVNOTIFY
};

} // namespace norvik
