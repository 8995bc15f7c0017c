#include "device/IncomingDispatch.h"

#include "device/ByteOps.h"
#include "device/DeviceLink.h"
#include "device/Messages.h"

namespace norvik {

IncomingDispatch::IncomingDispatch(AppState &state, DeviceLink &link, const MessageLookup &texts,
                                   Hooks hooks)
    : m_state(state)
    , m_link(link)
    , m_texts(texts)
    , m_hooks(std::move(hooks))
{
}

void IncomingDispatch::HandleDeviceData(QByteArrayView message)
{
    switch (bytes::byteAt(message, 0)) {
    case code::MeasurementReport:
        // Only store and count here: the page is drawn by the display timer.
        m_state.Snapshot = DecodeMeasurementReport(message);
        m_state.MeasurementsFlowing = 1;
        if (m_hooks.RecordingTick)
            m_hooks.RecordingTick();
        if (m_hooks.MeasurementStored)
            m_hooks.MeasurementStored();
        break;
    case code::ConfigurationReport:
        if (m_hooks.ApplyConfigurationReport)
            m_hooks.ApplyConfigurationReport(message);
        m_link.SendCommand(m_link.CommandBuffer.data(), ComposeConfigurationDone(m_link.CommandBuffer));
        break;
    case code::WriteRelaySettings:
        acknowledge(m_texts.GetTextOrDefault(QStringLiteral("IDS_78")), true);
        break;
    case code::WriteCounterSettings:
        acknowledge(m_texts.GetTextOrDefault(QStringLiteral("IDS_79")), true);
        break;
    case code::WriteRs485Settings:
        acknowledge(m_texts.GetTextOrDefault(QStringLiteral("IDS_80")), true);
        break;
    case code::RestoreFactorySettings:
        acknowledge(m_texts.GetTextOrDefault(QStringLiteral("IDS_82")), true);
        break;
    case code::WriteOtherSettings:
        acknowledge(OtherSettingsSavedText, false);
        break;
    case code::ResetCounter:
        acknowledge(m_texts.GetTextOrDefault(QStringLiteral("IDS_81")), false);
        break;
    default:
        break; // not ours: ignored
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
