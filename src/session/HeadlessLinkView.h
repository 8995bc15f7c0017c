#pragma once

#include "core/MessageLookup.h"
#include "device/LinkView.h"

#include <QStringList>

namespace norvik {

// The link's view without a window: the device list is kept for --list; the
// panel and status texts have no place to go. Also the message lookup of the
// command line, whose own lines say what happened.
class HeadlessLinkView : public LinkView, public MessageLookup
{
public:
    void setLinkPanelText(const QString &) override {}
    void setConnectionStatus(const QString &, std::uint32_t) override {}
    void clearDeviceList() override { m_lines.clear(); }
    void appendDeviceLine(const QString &line) override { m_lines << line; }
    QString GetTextOrDefault(const QString &) const override { return {}; }

    const QStringList &deviceLines() const { return m_lines; }

private:
    QStringList m_lines;
};

} // namespace norvik
