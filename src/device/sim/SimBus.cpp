/*
 * Keeps a list of plugged-in setups and hands out device objects that reach their simulated
 * counter through the same reader and writer classes as the hidraw device. Plugging and unplugging
 * change the list at once; only the announcement is queued. A checkout index refers to the result
 * of the last enumerate(), so that call has to come first. Checking a device out claims its path
 * in a shared registry and the device's destructor gives it back, so a path has one live device at
 * a time.
 */
#include "device/sim/SimBus.h"

#include "device/DeviceLink.h"
#include "device/ReportReader.h"
#include "device/ReportWriter.h"

#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace norvik {

// Paths claimed by live device objects; shared with them so a device released
// after the bus is gone does not touch a dead bus.
struct SimBus::Registry
{
    std::mutex mutex;
    QSet<QString> claimed;
};

namespace {

class SimDevice final : public HidDevice
{
public:
    SimDevice(SimBus::DeviceSetup setup, std::shared_ptr<void> registry, std::function<void()> unregister)
        : m_spec(std::move(setup))
        , m_registry(std::move(registry))
        , m_unregister(std::move(unregister))
        , m_release(std::make_shared<Release>())
    {
        // The callback holds copies and the shared release state, never this, so a write still
        // running while the device is destroyed touches none of its members.
        m_writer = std::make_unique<ReportWriter>(
            [counter = m_spec.counter, readWrite = m_spec.readWrite, delayMs = m_spec.writeDelayMs,
             release = m_release](const std::uint8_t *data, std::size_t length, QString *error) {
                if (delayMs > 0) {
                    // Released meanwhile: the write ends as on an unplugged node.
                    std::unique_lock lock(release->mutex);
                    // Gives the value of the predicate: true when the device was released before
                    // the delay ran out, false when the full delay passed and the report may go on
                    // to the counter.
                    if (release->cv.wait_for(lock, std::chrono::milliseconds(delayMs),
                                             [&] { return release->released; })) {
                        *error = QStringLiteral("No such device");
                        return false;
                    }
                }
                if (!readWrite) {
                    *error = QStringLiteral("the device is open for queries only");
                    return false;
                }
                if (counter && !counter->writeReport(data, length)) {
                    *error = QStringLiteral("Input/output error");
                    return false;
                }
                return true; // another device swallows what it is sent
            },
            m_spec.writeDelayMs > 0);
        if (m_spec.permissionDenied) {
            m_spec.readWrite = false;
            m_spec.info.permissionDenied = true;
        }
        // Without a counter or without read/write access there is no reader, and setDataHandler()
        // then does nothing.
        if (m_spec.counter && m_spec.readWrite) {
            auto counter = m_spec.counter;
            m_reader = std::make_unique<ReportReader>(
                [counter](std::uint8_t *buf, std::size_t len, int timeoutMs) {
                    return counter->readReport(buf, len, timeoutMs);
                },
                std::size_t(SimCounter::InputReportLength));
        }
    }

    ~SimDevice() override
    {
        {
            // The flag is set under the mutex so that a write which has just tested it and is
            // about to sleep cannot miss the wake-up. Signalled before the writer is let go, so a
            // delayed write ends early instead of sitting out its delay.
            std::lock_guard lock(m_release->mutex);
            m_release->released = true;
        }
        m_release->cv.notify_all();
        m_writer.reset();
        m_reader.reset(); // stop and join before the device goes
        // Last, so the path can be checked out again only once this device has let go of its
        // writer and reader.
        m_unregister();
    }

    const HidDeviceInfo &info() const override { return m_spec.info; }
    bool hasReadWriteAccess() const override { return m_spec.readWrite; }

    int outputReportLength() const override
    {
        // Throws std::runtime_error as the hidraw device does, so callers meet the same failure in
        // both.
        if (!m_spec.descriptorReadable)
            throw std::runtime_error("report descriptor cannot be read");
        return m_spec.outputReportLength;
    }

    void write(std::vector<std::uint8_t> report, WriteDone done) override
    {
        m_writer->submit(std::move(report), std::move(done));
    }

    bool setReadingThreadFilter(ReadingThreadFilter filter) override
    {
        if (m_reader)
            m_reader->setFilter(std::move(filter));
        return true;
    }

    void setDataHandler(DataHandler handler) override
    {
        if (!m_reader)
            return;
        if (handler)
            m_reader->start(std::move(handler));
        else
            m_reader->stop();
    }

private:
    struct Release
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool released = false;
    };

    SimBus::DeviceSetup m_spec;
    // Keeps the registry alive as long as the device. The unregister callback holds only a weak
    // pointer, which can still be locked in the destructor because of this member, even after the
    // bus is gone.
    std::shared_ptr<void> m_registry;
    std::function<void()> m_unregister;
    std::shared_ptr<Release> m_release;
    std::unique_ptr<ReportReader> m_reader;
    std::unique_ptr<ReportWriter> m_writer;
};

} // namespace

SimBus::SimBus(QObject *parent)
    : HidBus(parent)
    , m_registry(std::make_shared<Registry>())
{}

SimBus::~SimBus() = default;

SimBus::DeviceSetup SimBus::counterSetup(std::shared_ptr<SimCounter> counter)
{
    DeviceSetup setup;
    setup.info.product = DeviceLink::CounterProductName;
    setup.info.vendorId = 0x1209;
    setup.info.productId = 0x4E4B;
    setup.info.serial = QStringLiteral("SIM0001");
    setup.counter = std::move(counter);
    return setup;
}

QString SimBus::plug(DeviceSetup setup, bool announceIt)
{
    // Generated paths count up from /dev/hidraw-sim0 and their numbers are not used again. A path
    // set by the caller is kept, so a device can come back under its old one.
    if (setup.info.path.isEmpty())
        setup.info.path = QStringLiteral("/dev/hidraw-sim%1").arg(m_nextPath++);
    if (setup.counter)
        setup.counter->setPresent(true);
    const QString path = setup.info.path;
    m_present.append(std::move(setup));
    if (announceIt)
        announce();
    return path;
}

// A path that is not present changes nothing, but the change is still announced if asked for. A
// device object already checked out lives on and keeps its claim; only its counter learns that it
// is gone.
void SimBus::unplug(const QString &path, bool announceIt)
{
    for (qsizetype i = 0; i < m_present.size(); ++i) {
        if (m_present[i].info.path == path) {
            if (m_present[i].counter)
                m_present[i].counter->setPresent(false);
            m_present.removeAt(i);
            break;
        }
    }
    if (announceIt)
        announce();
}

void SimBus::unplugAll(bool announceIt)
{
    for (const DeviceSetup &setup : std::as_const(m_present))
        if (setup.counter)
            setup.counter->setPresent(false);
    m_present.clear();
    if (announceIt)
        announce();
}

void SimBus::announce()
{
    // The signal is raised from the event loop, after the caller has returned, so several changes
    // made in one go are in place when the first signal is handled. Each announcement still raises
    // its own.
    QMetaObject::invokeMethod(this, &HidBus::deviceChange, Qt::QueuedConnection);
}

// Null for an unknown path and also for a present device that has no counter.
std::shared_ptr<SimCounter> SimBus::counter(const QString &path) const
{
    for (const DeviceSetup &setup : m_present)
        if (setup.info.path == path)
            return setup.counter;
    return nullptr;
}

int SimBus::claimedCount() const
{
    std::lock_guard lock(m_registry->mutex);
    return int(m_registry->claimed.size());
}

QList<HidDeviceInfo> SimBus::enumerate()
{
    // Devices known from before keep their places; new arrivals go behind.
    QList<HidDeviceInfo> list;
    // The old list is the outer loop so that its order wins: with A, B, C listed before, B
    // unplugged and D new, the result is A, C, D. The details come from the present setup, not
    // from the old entry.
    for (const HidDeviceInfo &old : std::as_const(m_lastEnumeration))
        for (const DeviceSetup &setup : std::as_const(m_present))
            if (setup.info.path == old.path)
                list.append(setup.info);
    for (const DeviceSetup &setup : std::as_const(m_present)) {
        const bool known =
            std::any_of(list.cbegin(), list.cend(), [&](const HidDeviceInfo &i) { return i.path == setup.info.path; });
        if (!known)
            list.append(setup.info);
    }
    m_lastEnumeration = list;
    return list;
}

std::unique_ptr<HidDevice> SimBus::checkOutByIndex(int index)
{
    if (index < 0 || index >= m_lastEnumeration.size())
        return nullptr;
    // Goes from index to path and then to the present devices: one unplugged since the last
    // enumerate() gives nullptr, and one plugged in since does not shift the indexes.
    const QString path = m_lastEnumeration[index].path;
    const auto it =
        std::find_if(m_present.cbegin(), m_present.cend(), [&](const DeviceSetup &s) { return s.info.path == path; });
    if (it == m_present.cend())
        return nullptr;
    {
        // Test and insert share one lock, so two checkouts cannot both claim the path.
        std::lock_guard lock(m_registry->mutex);
        if (m_registry->claimed.contains(path))
            return nullptr;
        m_registry->claimed.insert(path);
    }
    std::weak_ptr<Registry> registry = m_registry;
    return std::make_unique<SimDevice>(*it, m_registry, [registry, path] {
        if (auto r = registry.lock()) {
            std::lock_guard lock(r->mutex);
            r->claimed.remove(path);
        }
    });
}

} // namespace norvik

#include "moc_SimBus.cpp"
