/*
 * Keeps what the link shows in plain fields that a test reads directly. The panel text and the
 * status with its colour hold just the latest call, while device lines build up in order until a
 * clear empties them.
 */
#pragma once

#include "device/LinkView.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace norvik::test {

// A LinkView that records what the link shows.
struct RecordingLinkView : LinkView
{
    QString panel1;
    QString status;
    std::uint32_t statusColour = 0;
    QStringList lines;
    void setLinkPanelText(const QString &text) override { panel1 = text; }
    void setConnectionStatus(const QString &text, std::uint32_t colour) override
    {
        status = text;
        statusColour = colour;
    }
    void clearDeviceList() override { lines.clear(); }
    void appendDeviceLine(const QString &line) override { lines << line; }
};

} // namespace norvik::test
