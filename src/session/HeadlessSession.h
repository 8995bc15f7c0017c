#pragma once

#include "session/HeadlessLinkView.h"
#include "core/AppState.h"
#include "device/DeviceLink.h"
#include "device/IncomingDispatch.h"

#include <QByteArray>
#include <QObject>
#include <deque>
#include <mutex>
#include <optional>

namespace norvik {

// The window's device units without the window: the link with its
// device-change rules and the incoming dispatch, on the GUI thread of a
// QCoreApplication. Tells what happens through signals.
class HeadlessSession : public QObject
{
    Q_OBJECT
public:
    explicit HeadlessSession(HidBus &bus, QObject *parent = nullptr);
    ~HeadlessSession() override;

    bool counterAttached() const { return m_link.LinkActive == DeviceLink::LinkUp; }
    // True once the first device-change step has run.
    bool deviceListKnown() const { return m_listKnown; }

    // The attached counter (path, serial, port): what tells one counter from
    // another, for names and topics; nothing while none is attached.
    std::optional<HidDeviceInfo> attachedCounter() const { return m_link.attachedCounter(); }

    AppState &state() { return m_state; }
    DeviceLink &link() { return m_link; }
    const HeadlessLinkView &view() const { return m_view; }
    // The last configuration report of the attached counter.
    const std::optional<ConfigurationReport> &configuration() const { return m_configuration; }

    // Sends the message in the link's CommandBuffer. Gives the command's
    // number, as the link's commandWritten() and commandFailed() name it, or
    // 0 when no counter was attached to take it.
    quint64 send(int length)
    {
        const quint64 before = m_link.commandsSent();
        m_link.SendCommand(length);
        return m_link.commandsSent() != before ? m_link.commandsSent() : 0;
    }
    // Any thread (the counter's reading thread): a report for this thread's
    // rules (an acknowledgement, a configuration), queued without waiting for
    // this thread, which handles it from its event loop, in order. False when
    // MaxPosted wait already: then hand it over the usual way.
    bool post(QByteArrayView message);
    static constexpr std::size_t MaxPosted = 64;

    // Runs the device-change step now (after a new --device selector).
    void refresh();

    // Called for every measurement report, after the snapshot is stored (the
    // recorder's tick).
    void setMeasurementHandler(std::function<void()> handler) { m_onMeasurement = std::move(handler); }

signals:
    void deviceChangeHandled();
    void counterAttachedChanged(bool attached);
    void configurationReceived();
    // A counter's acknowledgement, by the code of the command it answers.
    void acknowledged(int code);

private:
    void onDeviceChange();
    void handle(QByteArrayView message);

    AppState m_state;
    HeadlessLinkView m_view;
    DeviceLink m_link;
    IncomingDispatch m_dispatch;
    std::function<void()> m_onMeasurement;
    std::optional<ConfigurationReport> m_configuration;
    bool m_attached = false;
    std::mutex m_postedMutex;
    std::deque<QByteArray> m_posted;
    bool m_drainQueued = false;
    bool m_listKnown = false;
};

} // namespace norvik
