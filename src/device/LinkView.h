#pragma once

#include <QString>
#include <cstdint>

namespace norvik {

// Where the link shows itself: the device list, the right status panel and
// the connection-status field of the top bar.
class LinkView
{
public:
    virtual ~LinkView() = default;
    virtual void setLinkPanelText(const QString &text) = 0;
    virtual void setConnectionStatus(const QString &text, std::uint32_t bgrColour) = 0;
    virtual void clearDeviceList() = 0;
    virtual void appendDeviceLine(const QString &line) = 0;
    // A counter is present but its node may not be opened for lack of
    // permission; an empty node: no such counter (the hint goes).
    virtual void setPermissionProblem(const QString &node) { (void)node; }
};

} // namespace norvik
