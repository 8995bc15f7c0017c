// --list: the HID devices as the link sees them.
#include "cli/DeviceListing.h"
#include "cli/HeadlessJob.h"

#include <QJsonDocument>

namespace norvik {

int ListCounters(HeadlessJob &job, const CommandLineRequest &r)
{
    // With --wait, the list is taken once a counter is there or the time is up.
    job.search.waitForAttach(r.waitMs);
    const DeviceLink &link = job.session.link();
    const DeviceListing listing(link);
    // With --device, the devices it admits.
    QList<DeviceListing::Entry> shown;
    for (const DeviceListing::Entry &e : listing.entries())
        if (link.selector().admits(e.info))
            shown << e;
    if (r.json) {
        job.say.output(
            QString::fromUtf8(QJsonDocument(DeviceListing::Json(shown)).toJson(QJsonDocument::Indented)).trimmed());
    } else {
        for (const DeviceListing::Entry &e : shown)
            job.say.output(DeviceListing::Line(e));
    }
    job.search.tellPermissionHints(listing);
    return exitstatus::Done;
}

} // namespace norvik
