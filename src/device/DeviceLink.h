#pragma once

#include "core/AppState.h"
#include "core/MessageLookup.h"
#include "device/DeviceSelector.h"
#include "device/HidBus.h"
#include "device/LinkView.h"
#include "device/Messages.h"

#include <QObject>
#include <QSet>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace norvik {

// Finds the counter among the HID devices, attaches the data handler to it,
// keeps the link state and sends commands. Every call runs on the GUI thread.
class DeviceLink : public QObject
{
    Q_OBJECT
public:
    static constexpr std::uint8_t LinkUp = 255;
    static inline const QString CounterProductName = QStringLiteral("NORVI-K");

    DeviceLink(HidBus &bus, AppState &state, const MessageLookup &texts, LinkView &view, QObject *parent = nullptr);
    ~DeviceLink() override;

    // The handler every attached counter gets (HandleDeviceData).
    void setDataHandler(HidDevice::DataHandler handler) { m_handler = std::move(handler); }
    // What the attached counter's reading thread takes itself before any
    // hand-off (the recorder without a window); kept for every counter
    // attached later; takes effect between two reports. True when the
    // attached counter runs it (or none is attached).
    bool setReadingThreadFilter(HidDevice::ReadingThreadFilter filter);
    // True while the attached counter's reading thread runs the filter.
    bool readingThreadFilterActive() const { return m_filterActive; }

    // The device-change step: releases every device, lists the present ones and
    // attaches the last counter that can be read and written.
    void JvHidDeviceController1DeviceChange();
    // The enumeration step for one present device; always true (go on).
    bool JvHidDeviceController1Enumerate(const HidDeviceInfo &info, int index);

    // Frames `length` message bytes into an output report (ID 1, zero-filled
    // to the counter's output report length) and hands it to the counter's
    // writing thread; returns at once. Dropped silently while no counter is
    // attached; a failing write is not retried. Its outcome comes later, as
    // commandWritten() or commandFailed().
    void SendCommand(const std::uint8_t *data, int length);
    void SendCommand(int length) { SendCommand(CommandBuffer.data(), length); }

    void Button_RefreshClick();

    // Only counters this selector admits are attached (--device); among them
    // the later one wins, as without a selector. Takes effect at the next
    // device change.
    void setSelector(DeviceSelector selector) { m_selector = std::move(selector); }
    const DeviceSelector &selector() const { return m_selector; }
    // The command line never guesses: with this on, when more than one
    // admitted counter is present none is attached and nothing is sent;
    // severalCounters() tells so until the next device change.
    void setRefuseSeveralCounters(bool refuse) { m_refuseSeveral = refuse; }
    bool severalCounters() const { return m_severalCounters; }

    // What enumeration told of the device of a line (nullptr out of range).
    const HidDeviceInfo *infoAt(int line) const;
    // True for a line that names a counter the selector admits.
    bool isCandidate(int line) const;
    // The attached counter (path, serial, port, product); nothing while no
    // counter is attached.
    std::optional<HidDeviceInfo> attachedCounter() const;
    // The window tells a refused counter on standard error itself (once per
    // plug-in); the command line says it in its own messages instead.
    void setConsoleHints(bool on) { m_consoleHints = on; }

    // While held (the window's start-up), device-change notices wait, even
    // when a message box runs the event loop meanwhile; a notice that came
    // is handled from the event loop once they are let through again.
    void holdDeviceChanges(bool hold);

    // "Device VID=%04X PID=%04X" for a device without product string.
    static QString DisplayName(const HidDeviceInfo &info);

    std::uint8_t LinkActive = 0;
    HidDevice *ActiveDevice = nullptr; // not owned: belongs to the device list
    norvik::CommandBuffer CommandBuffer{};

    QStringList deviceLines() const;
    // The claimed device of a line of the list; nullptr when it could not be
    // opened at all (or the index is out of range).
    const HidDevice *deviceAt(int line) const;
    // Output reports written since start (for diagnostics and tests).
    quint64 reportsWritten() const { return m_reportsWritten; }
    // The number of the last command handed to a counter by SendCommand
    // (counted from 1; 0 before the first), as the signals below name it.
    quint64 commandsSent() const { return m_commandsSent; }
    // Writes handed to the attached counter that have not returned.
    std::size_t writesUnderWay() const { return m_writesUnderWay.size(); }

signals:
    // The write of command `number` has started: the writes ahead of it on
    // the counter's writing thread have returned. What a bound on the write
    // itself counts from (a slow counter takes seconds per write).
    void commandStarted(quint64 number);
    // The write of command `number` (message code `code`) has returned:
    // the counter took the report, or the write failed for `reason`. Not
    // told for a command whose counter was released before its write ended.
    void commandWritten(quint64 number, int code);
    void commandFailed(quint64 number, int code, const QString &reason);

private:
    void deviceChangeNotice();
    void showDisconnected();
    void releaseAll();
    void tellPermissionProblem();
    // A write of the active device has returned: the next one starts.
    void writeReturned(quint64 number);

    struct Line
    {
        QString name;
        HidDeviceInfo info;
        std::unique_ptr<HidDevice> device;
    };

    HidBus &m_bus;
    AppState &m_state;
    const MessageLookup &m_texts;
    LinkView &m_view;
    HidDevice::DataHandler m_handler;
    HidDevice::ReadingThreadFilter m_filter;
    bool m_filterActive = false;
    std::vector<Line> m_lines;
    quint64 m_reportsWritten = 0;
    quint64 m_commandsSent = 0;
    // Commands handed to the active device whose writes have not returned,
    // oldest first: its writing thread takes them in this order.
    std::deque<quint64> m_writesUnderWay;
    bool m_holdChanges = false;
    DeviceSelector m_selector;
    bool m_refuseSeveral = false;
    bool m_consoleHints = true;
    bool m_severalCounters = false;
    bool m_changePending = false;
    // Nodes refused for lack of permission that were told on standard error:
    // told once while the device stays present.
    QSet<QString> m_permissionTold;
};

} // namespace norvik
