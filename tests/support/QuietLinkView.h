/*
 * Gives the LinkView calls empty bodies, so a link can report to it in a test without any window.
 */
#pragma once

#include "device/LinkView.h"

#include <QString>
#include <cstdint>

namespace norvik::test {

// A LinkView that shows nothing.
struct QuietLinkView : LinkView
{
    void setLinkPanelText(const QString &) override {}
    void setConnectionStatus(const QString &, std::uint32_t) override {}
    void clearDeviceList() override {}
    void appendDeviceLine(const QString &) override {}
};

} // namespace norvik::test
