/*
 * Routes each incoming message by its first byte. Measurements are stored, a configuration is
 * applied and confirmed, and an acknowledgement is shown and may trigger a new configuration read,
 * whose answer comes back through the same switch. Hooks left empty are skipped.
 */
#include "device/IncomingDispatch.h"

#include "device/Acknowledgements.h"
#include "device/ByteOps.h"
#include "device/DeviceLink.h"
#include "device/Messages.h"

namespace norvik {

IncomingDispatch::IncomingDispatch(AppState &state, DeviceLink &link, const MessageLookup &texts, Hooks hooks)
    : m_state(state)
    , m_link(link)
    , m_texts(texts)
    , m_hooks(std::move(hooks))
{}

void IncomingDispatch::HandleDeviceData(QByteArrayView message)
{
    switch (bytes::byteAt(message, 0)) {
    case code::MeasurementReport:
        // Only store and count here: the page is drawn by the display timer.
        m_state.Snapshot = DecodeMeasurementReport(message);
        m_state.MeasurementsFlowing = 1;
        // The snapshot is already stored here, so the tick works on the new values.
        if (m_hooks.RecordingTick)
            m_hooks.RecordingTick();
        break;
    case code::ConfigurationReport:
        if (m_hooks.ApplyConfigurationReport)
            m_hooks.ApplyConfigurationReport(message);
        // Sent after the hook has returned, and also when no hook is set.
        m_link.SendCommand(m_link.CommandBuffer.data(), ComposeConfigurationDone(m_link.CommandBuffer));
        break;
    default:
        if (const Acknowledgement *ack = FindAcknowledgement(bytes::byteAt(message, 0))) {
            // An entry without a text ID gets the fixed text.
            acknowledge(ack->TextId ? m_texts.GetTextOrDefault(QString::fromLatin1(ack->TextId))
                                    : OtherSettingsSavedText,
                        ack->ReadsConfigurationBack);
        }
        break; // anything else is not ours: ignored
    }
}

void IncomingDispatch::acknowledge(const QString &text, bool askForConfiguration)
{
    if (m_hooks.ShowCommandResult)
        m_hooks.ShowCommandResult(text);
    if (askForConfiguration)
        m_link.SendCommand(m_link.CommandBuffer.data(), ComposeReadConfiguration(m_link.CommandBuffer));
}

} // namespace norvik
