/*
 * Settles which counter a command gets: the selector goes to the session's link, the event loop
 * runs until the link has attached a counter or the time is up, and a failure is explained to the
 * user. select() belongs before the waits, because both the attaching and the messages go by the
 * selector held in the link. The messages take a new DeviceListing when they are told, so they
 * show the devices as the link knows them at that moment.
 */
#include "cli/CounterSearch.h"

#include "cli/DeviceListing.h"
#include "device/DeviceText.h"
#include "device/PermissionHint.h"

namespace norvik {

namespace {
// "30 s", "1.5 s", "2 min", "1 d": a --wait for the message.
QString durationText(qint64 ms)
{
    // The largest unit that divides the time evenly is used, so nothing is rounded away: 5'400'000
    // ms is no whole number of hours and gives "90 min", 1'500 ms gives "1.5 s". Zero would come
    // out as "0 d", but the one caller asks only for waits above zero.
    if (ms % 86'400'000 == 0)
        return QStringLiteral("%1 d").arg(ms / 86'400'000);
    if (ms % 3'600'000 == 0)
        return QStringLiteral("%1 h").arg(ms / 3'600'000);
    if (ms % 60'000 == 0)
        return QStringLiteral("%1 min").arg(ms / 60'000);
    return QStringLiteral("%1 s").arg(double(ms) / 1000.0);
}
} // namespace

void CounterSearch::select(const QString &device)
{
    const DeviceSelector selector = DeviceSelector::Parse(device).value_or(DeviceSelector{});
    if (selector.text() != m_session.link().selector().text()) {
        m_session.link().setSelector(selector);
        // Without a known list the first search is still to come and will meet the new selector,
        // so a refresh is needed only afterwards.
        if (m_session.deviceListKnown())
            m_session.refresh();
    }
}

void CounterSearch::waitForAttach(qint64 waitMs)
{
    // The first device search is queued at the bus's construction.
    m_wait.until([this] { return m_session.deviceListKnown(); }, 10'000);
    const DeviceLink &link = m_session.link();
    // Several counters end the matter at once, since more waiting cannot choose between them; a
    // wait of zero goes straight on to the caller's verdict.
    if (!m_session.counterAttached() && !link.severalCounters() && waitMs > 0 && !m_wait.endRequested()) {
        m_say.message(QStringLiteral("no counter attached: waiting up to %1 for one").arg(durationText(waitMs)));
        m_wait.until([&] { return m_session.counterAttached() || link.severalCounters(); }, waitMs);
    }
}

bool CounterSearch::waitForCounter(qint64 waitMs)
{
    waitForAttach(waitMs);
    m_severalCounters = false;
    // Tested before the attachment: after a signal the command must not start, even when a counter
    // is there.
    if (m_wait.endRequested()) {
        m_say.message(QStringLiteral("stopped by a signal"));
        return false;
    }
    if (m_session.link().severalCounters()) {
        // Never a guess between two counters: a usage error.
        m_severalCounters = true;
        tellSeveralCounters();
        return false;
    }
    if (!m_session.counterAttached()) {
        tellNoCounter();
        return false;
    }
    return true;
}

void CounterSearch::tellSeveralCounters()
{
    m_say.message(QStringLiteral("more than one counter is plugged in; choose one with --device (serial:TEXT, "
                                 "port:PATH or its node); nothing sent:"));
    const DeviceListing listing(m_session.link());
    for (const DeviceListing::Entry &e : listing.entries())
        if (e.candidate)
            m_say.detail(QStringLiteral("  ") + DeviceListing::Line(e));
    tellPermissionHints(listing);
}

void CounterSearch::tellNoCounter()
{
    const DeviceListing listing(m_session.link());
    // The later counter decides, as in the window: it is the one named.
    const DeviceListing::Entry *decisive = nullptr;
    // No break at the first match: the loop runs on so that the last candidate stays.
    for (const DeviceListing::Entry &e : listing.entries())
        if (e.candidate)
            decisive = &e;
    const DeviceSelector &selector = m_session.link().selector();
    if (!decisive) {
        m_say.message(selector.isAny() ? QStringLiteral("no counter found (try --list)")
                                       : QStringLiteral("no counter matches --device %1 (try --list)")
                                             .arg(EscapedDeviceText(selector.text())));
        return;
    }
    m_say.message(QStringLiteral("no counter with read/write access found; the counter present:"));
    m_say.detail(QStringLiteral("  ") + DeviceListing::Line(*decisive));
    tellPermissionHints(listing);
}

void CounterSearch::tellPermissionHints(const DeviceListing &listing)
{
    bool queryOnly = false;
    for (const DeviceListing::Entry &e : listing.entries()) {
        if (!e.counter || !m_session.link().selector().admits(e.info))
            continue;
        // These texts must match the ones the DeviceListing constructor sets, letter for letter. A
        // permission hint names its own node and is told per counter; the query-only hint is the
        // same for all, so it is told once after the loop.
        if (e.access == u"no permission")
            m_say.detail(PermissionHint::ConsoleLine(e.info.path, PermissionHint::HelpfulGroup(e.info.path)));
        else if (e.access == u"query-only")
            queryOnly = true;
    }
    if (queryOnly)
        m_say.message(QStringLiteral("hint: a counter needs read/write access to its hidraw node; the udev rule "
                                     "%1 grants it to the user at the seat")
                          .arg(PermissionHint::UdevRule));
}

} // namespace norvik
