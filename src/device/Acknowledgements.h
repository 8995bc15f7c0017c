#pragma once

#include "device/Messages.h"

#include <array>
#include <cstdint>

namespace norvik {

// The commands the counter acknowledges, each by a reply that carries the
// command's code: what the window shows for it and whether the configuration
// is read back afterwards (the counter does not send it by itself).
struct Acknowledgement
{
    std::uint8_t Code;
    // The text table's entry shown on the status bar; nullptr: the fixed
    // text of the other settings, the same in both languages.
    const char *TextId;
    bool ReadsConfigurationBack;
};

inline constexpr std::array<Acknowledgement, 6> Acknowledgements = {{
    {code::WriteRelaySettings, "IDS_78", true},
    {code::WriteCounterSettings, "IDS_79", true},
    {code::WriteRs485Settings, "IDS_80", true},
    {code::RestoreFactorySettings, "IDS_82", true},
    {code::WriteOtherSettings, nullptr, false},
    {code::ResetCounter, "IDS_81", false},
}};

// The acknowledgement a message code stands for; nullptr for any other code.
constexpr const Acknowledgement *FindAcknowledgement(std::uint8_t code)
{
    for (const Acknowledgement &a : Acknowledgements) {
        if (a.Code == code)
            return &a;
    }
    return nullptr;
}

} // namespace norvik
