/*
 * Puts a counting layer between the window and the simulated counter. TapBus forwards the search
 * and the device-change signal, and wraps a device it checks out in a TappedDevice, which adds to
 * the shared Tap on a write or report before passing it on. TappedWindow holds the window back
 * until this bus exists and drops it before the bus goes.
 */
#include "support/TappedWindow.h"

#include <QCoreApplication>
#include <QThread>

namespace norvik::test {

namespace {

// A claimed device, passed through, that tells the tap what it sees.
class TappedDevice final : public HidDevice
{
public:
    TappedDevice(std::unique_ptr<HidDevice> inner, std::shared_ptr<Tap> tap)
        : m_inner(std::move(inner))
        , m_tap(std::move(tap))
    {}
    ~TappedDevice() override
    {
        m_inner.reset(); // stops and joins the reader
        // Lowered after the inner device is gone, so a report delivered during its shutdown is not
        // counted as late.
        if (m_attached)
            m_attached->store(false);
    }
    const HidDeviceInfo &info() const override { return m_inner->info(); }
    bool hasReadWriteAccess() const override { return m_inner->hasReadWriteAccess(); }
    int outputReportLength() const override { return m_inner->outputReportLength(); }
    void write(std::vector<std::uint8_t> report, WriteDone done) override
    {
        ++m_tap->writeAttempts;
        if (report.size() > 1)
            ++m_tap->attemptsByCode[report[1]];
        m_inner->write(std::move(report), std::move(done));
    }
    void setDataHandler(DataHandler handler) override
    {
        if (!handler) {
            m_inner->setDataHandler({});
            if (m_attached)
                m_attached->store(false);
            return;
        }
        m_attached = std::make_shared<std::atomic<bool>>(true);
        // The closure holds its own references to the flag and the tap, so a call after this
        // device is destroyed can still be counted.
        m_inner->setDataHandler([attached = m_attached, tap = m_tap, handler](QByteArrayView message) {
            if (!attached->load())
                ++tap->lateReports;
            if (QThread::currentThread() != qApp->thread())
                ++tap->offGuiThread;
            ++tap->handled;
            handler(message);
        });
    }

private:
    std::unique_ptr<HidDevice> m_inner;
    std::shared_ptr<Tap> m_tap;
    std::shared_ptr<std::atomic<bool>> m_attached;
};

WindowFixture::Options deferred(WindowFixture::Options options)
{
    options.deferWindow = true;
    return options;
}

} // namespace

TapBus::TapBus(SimBus &sim, std::shared_ptr<Tap> tap)
    : m_sim(sim)
    , m_tap(std::move(tap))
{
    connect(&m_sim, &HidBus::deviceChange, this, &HidBus::deviceChange);
}

QList<HidDeviceInfo> TapBus::enumerate()
{
    return m_sim.enumerate();
}

std::unique_ptr<HidDevice> TapBus::checkOutByIndex(int index)
{
    auto device = m_sim.checkOutByIndex(index);
    if (!device)
        return nullptr;
    return std::make_unique<TappedDevice>(std::move(device), m_tap);
}

TappedWindow::TappedWindow(Options options)
    : WindowFixture(deferred(std::move(options)))
{
    // The base constructor runs before tapBus is built, so the window can start only here.
    startWindow(&tapBus);
}

TappedWindow::~TappedWindow()
{
    // tapBus is destroyed before the base destructor runs, and the window was built on it.
    window.reset();
}

} // namespace norvik::test
