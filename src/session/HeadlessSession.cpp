#include "session/HeadlessSession.h"

#include "device/Acknowledgements.h"
#include "device/ByteOps.h"
#include "parameters/ConfigurationView.h"
#include "session/RecordingSession.h"

namespace norvik {

HeadlessSession::HeadlessSession(HidBus &bus, QObject *parent)
    : QObject(parent)
    , m_link(bus, m_state, m_view, m_view)
    , m_dispatch(m_state, m_link, m_view,
                 IncomingDispatch::Hooks{[this] {
                                             if (m_onMeasurement)
                                                 m_onMeasurement();
                                         },
                                         [this](QByteArrayView message) {
                                             m_configuration = DecodeConfigurationReport(message);
                                             // The decimal places as the settings page sets them:
                                             // records format with them.
                                             m_state.DecimalPlaces =
                                                 ConfigurationView::FromReport(*m_configuration, m_state.DecimalPlaces,
                                                                               m_state.DecimalSeparator)
                                                     .DecimalPlaces;
                                         },
                                         {}})
{
    // Records take the regional separator, as the window's do, so both can
    // append to one file (--decimal-point overrides it).
    m_state.DecimalSeparator = RecordingSession::RegionalDecimalSeparator();
    // A command goes to one counter the user can name: with two present and
    // no --device, none is attached and nothing is sent.
    m_link.setRefuseSeveralCounters(true);
    m_link.setConsoleHints(false);
    m_link.setDataHandler([this](QByteArrayView message) { handle(message); });
    // Connected after the link's own handler, so the step has run.
    connect(&bus, &HidBus::deviceChange, this, &HeadlessSession::onDeviceChange);
}

HeadlessSession::~HeadlessSession() = default;

void HeadlessSession::refresh()
{
    m_link.JvHidDeviceController1DeviceChange();
    onDeviceChange();
}

void HeadlessSession::onDeviceChange()
{
    m_listKnown = true;
    const bool now = counterAttached();
    if (now != m_attached) {
        m_attached = now;
        if (!now)
            m_configuration.reset();
        emit counterAttachedChanged(now);
    }
    emit deviceChangeHandled();
}

bool HeadlessSession::post(QByteArrayView message)
{
    {
        std::lock_guard lock(m_postedMutex);
        if (m_posted.size() >= MaxPosted)
            return false;
        m_posted.emplace_back(message.data(), message.size());
        if (m_drainQueued)
            return true;
        m_drainQueued = true;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            std::deque<QByteArray> reports;
            {
                std::lock_guard lock(m_postedMutex);
                reports.swap(m_posted);
                m_drainQueued = false;
            }
            for (const QByteArray &r : reports)
                handle(QByteArrayView(r));
        },
        Qt::QueuedConnection);
    return true;
}

void HeadlessSession::handle(QByteArrayView message)
{
    m_dispatch.HandleDeviceData(message);
    const std::uint8_t code = bytes::byteAt(message, 0);
    switch (code) {
    case code::ConfigurationReport:
        emit configurationReceived();
        break;
    default:
        if (FindAcknowledgement(code))
            emit acknowledged(code);
        break;
    }
}

} // namespace norvik

#include "moc_HeadlessSession.cpp"
