#pragma once

#include "core/AppState.h"
#include "core/MessageLookup.h"

#include <QByteArrayView>
#include <QString>
#include <functional>

namespace norvik {

class DeviceLink;

// HandleDeviceData: the data handler of the attached counter. Dispatches on
// the message code; everything else is done by the units behind the hooks.
class IncomingDispatch
{
public:
    struct Hooks
    {
        // After every measurement report is stored: the recording session's
        // tick (the record when one is due, the trend history).
        std::function<void()> RecordingTick;
        std::function<void(QByteArrayView message)> ApplyConfigurationReport;
        std::function<void(const QString &text)> ShowCommandResult; // status panel 0
    };

    IncomingDispatch(AppState &state, DeviceLink &link, const MessageLookup &texts, Hooks hooks);

    void HandleDeviceData(QByteArrayView message);

    // Shown on an OtherSettingsAck in both languages.
    static inline const QString OtherSettingsSavedText = QStringLiteral("Pozostałe parametry zapisane");

private:
    void acknowledge(const QString &text, bool askForConfiguration);

    AppState &m_state;
    DeviceLink &m_link;
    const MessageLookup &m_texts;
    Hooks m_hooks;
};

} // namespace norvik
