// glib's headers name struct fields "signals": they come before Qt's.
#include <umockdev.h>

#include "support/EmulatedCounter.h"

#include "device/hidraw/ReportDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sys/ioctl.h>
#include <linux/capability.h>
#include <linux/hidraw.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace norvik::test {

// One plug of the device: plug() makes a fresh State and unplug() ends its two threads, but the
// object lives on as long as the counter or an open file refers to it. The mutex guards the
// queues, the counts and the fault settings that handlers, threads and test share. Where locks
// nest, the order is testbed, node, state.
struct EmulatedCounter::State
{
    Setup setup;
    // Shared with the EmulatedCounter, so the simulated counter keeps its own state from one plug
    // to the next.
    std::shared_ptr<SimCounter> counter;
    int number = -1; // N of /dev/hidrawN
    QString node;
    QString usbPath;
    QString hidrawPath;
    bool numbered = true;
    std::size_t inputLength = 65; // what one read of the node returns

    std::mutex mutex;
    std::condition_variable wake;
    // Set together with stop by unplug() and not taken back; a new plug gets a new State. Here
    // gone decides the error a caller sees, stop ends the threads.
    bool gone = false;
    bool stop = false;
    bool failReads = false;
    std::deque<UMockdevIoctlClient *> reads; // pending, each holding a reference
    // Reports accepted without a fault, in order; one that failed, or was cut short by ShortWrite,
    // is not in here.
    std::vector<QByteArray> written;
    int opens = 0;
    quint64 delivered = 0;
    std::thread service;

    // Writes held back by the write delay, answered by their own thread.
    struct HeldWrite
    {
        UMockdevIoctlClient *client; // holding a reference
        QByteArray report;
        std::chrono::steady_clock::time_point due;
    };
    // With 0 a write is finished inside its handler and the write thread stays idle.
    int writeDelayMs = 0;
    WriteFault writeFault = WriteFault::None;
    // Answered strictly first in, first out: only the front's due time is looked at. If the delay
    // drops from 500 ms to 10 ms while a write is held, the next one still waits behind it.
    std::deque<HeldWrite> heldWrites;
    std::condition_variable writeWake;
    std::thread writeService;

    void serve();
    void serveWrites();
    // Completes a write as the node takes it now (under no lock).
    void finishWrite(UMockdevIoctlClient *client, const QByteArray &report, WriteFault fault);
    // Gives the client its answer, a byte count with error 0 or -1 with an errno, and drops the
    // reference taken when the call was accepted. Each such reference needs exactly one call of
    // this, or the client leaks or is released twice.
    void complete(UMockdevIoctlClient *client, long result, int error)
    {
        umockdev_ioctl_client_complete(client, result, error);
        g_object_unref(client);
    }
};

namespace {

// One node /dev/hidrawN: its handler stays attached for the whole run and
// serves whichever device is plugged there now. Files opened before an unplug
// stay with the device they were opened on.
struct Node
{
    UMockdevIoctlBase *base = nullptr;
    std::mutex mutex;
    // Null while nothing is plugged under this number.
    std::shared_ptr<EmulatedCounter::State> current;
    // The shared pointer keeps an unplugged device's State alive for files still open on it, so
    // that their calls find it gone instead of reaching its successor.
    std::map<UMockdevIoctlClient *, std::shared_ptr<EmulatedCounter::State>> clients;

    // Returns a shared copy, so the State cannot go away while a handler works with it. Null means
    // an unknown client, or a file opened while nothing was plugged here.
    std::shared_ptr<EmulatedCounter::State> stateOf(UMockdevIoctlClient *client)
    {
        std::lock_guard lock(mutex);
        const auto it = clients.find(client);
        return it != clients.end() ? it->second : nullptr;
    }
};

// The process's one testbed ($UMOCKDEV_DIR), made on first use and kept
// until the process ends: the preload reads its folder from the environment.
struct Testbed
{
    UMockdevTestbed *bed = nullptr;
    QString root;
    std::mutex mutex;
    // Entries are added on a number's first use and stay, so a number given out again finds its
    // handler already attached.
    QHash<int, Node *> nodes;
    std::set<int> used; // hidraw numbers of plugged devices
    int sequence = 0; // makes each plug's sysfs names new
    // While this is above 0 the thread that opens devices goes without its right to pass over file
    // modes.
    int denied = 0; // nodes that refuse the test process

    static Testbed &instance()
    {
        static Testbed *testbed = new Testbed; // never destroyed: handler threads may still run
        return *testbed;
    }

    Testbed()
    {
        bed = umockdev_testbed_new();
        gchar *dir = umockdev_testbed_get_root_dir(bed);
        root = QString::fromUtf8(dir);
        g_free(dir);
        QDir().mkpath(root + QStringLiteral("/dev"));
        // The testbed object stays (its worker may still answer a file left
        // open), but its folder goes with the process.
        static std::string folder = root.toStdString();
        // The exit handler takes no captures, hence the static string. It is built before the
        // handler is registered, so it is destroyed only after the handler has run.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    }

    Node *node(int number);
};

// Binds the new file to the device plugged at this moment; later calls look the binding up instead
// of asking for the current device.
gboolean onConnected(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    auto *node = static_cast<Node *>(data);
    std::lock_guard lock(node->mutex);
    node->clients[client] = node->current;
    if (node->current) {
        std::lock_guard stateLock(node->current->mutex);
        ++node->current->opens;
    }
    return FALSE;
}

gboolean onVanished(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    auto *node = static_cast<Node *>(data);
    std::lock_guard lock(node->mutex);
    node->clients.erase(client);
    return FALSE;
}

// Answers the hidraw queries from the Setup. The argument holds a pointer into the caller's
// memory, which has to be resolved to a buffer of the right size before it can be filled; if that
// fails the caller gets EFAULT. Returning TRUE tells umockdev that the call has been dealt with
// here.
gboolean onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    auto state = static_cast<Node *>(data)->stateOf(client);
    if (!state || state->gone) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    const QByteArray &descriptor = state->setup.descriptor;
    if (request == HIDIOCGRDESCSIZE) {
        UMockdevIoctlData *size = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), nullptr);
        if (!size) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        *reinterpret_cast<int *>(size->data) = int(descriptor.size());
        umockdev_ioctl_client_complete(client, 0, 0);
    } else if (request == HIDIOCGRDESC) {
        UMockdevIoctlData *desc = umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), nullptr);
        if (!desc) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        auto *out = reinterpret_cast<hidraw_report_descriptor *>(desc->data);
        // The caller's struct has a fixed array of HID_MAX_DESCRIPTOR_SIZE bytes, so a longer
        // descriptor is cut there and the copy below uses the cut size.
        out->size = std::min<std::uint32_t>(std::uint32_t(descriptor.size()), HID_MAX_DESCRIPTOR_SIZE);
        std::memcpy(out->value, descriptor.constData(), out->size);
        umockdev_ioctl_client_complete(client, 0, 0);
    } else if (request == HIDIOCGRAWINFO) {
        UMockdevIoctlData *info = umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_devinfo), nullptr);
        if (!info) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        auto *out = reinterpret_cast<hidraw_devinfo *>(info->data);
        out->bustype = 3; // BUS_USB
        // The struct's IDs are signed 16-bit fields: 0xC31C is stored as -15588, and casting back
        // to an unsigned 16-bit value gives 0xC31C again.
        out->vendor = std::int16_t(state->setup.vendorId);
        out->product = std::int16_t(state->setup.productId);
        umockdev_ioctl_client_complete(client, 0, 0);
    } else {
        // ENOTTY is the usual answer for a request a device does not know.
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
    }
    return TRUE;
}

// Queues the read and returns without an answer, so waiting for a report does not hold up this
// handler.
gboolean onRead(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    auto state = static_cast<Node *>(data)->stateOf(client);
    if (!state) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    {
        // Testing gone and queueing under one lock leaves no gap: either the read is in the queue
        // before unplug() marks the device gone and is failed from there, or it sees the mark and
        // fails here.
        std::lock_guard lock(state->mutex);
        if (!state->gone && !state->stop) {
            // Answered later by the device's own thread, at the counter's pace.
            state->reads.push_back(static_cast<UMockdevIoctlClient *>(g_object_ref(client)));
            state->wake.notify_all();
            return TRUE;
        }
    }
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
}

// Takes a write either to the held queue or straight to finishWrite(), depending on the delay.
gboolean onWrite(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    auto state = static_cast<Node *>(data)->stateOf(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    if (!state || !arg) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    // A copy of the bytes, since a held report is used after this handler has returned.
    const QByteArray report(reinterpret_cast<const char *>(arg->data), qsizetype(arg->data_len));
    EmulatedCounter::WriteFault fault;
    {
        std::lock_guard lock(state->mutex);
        if (state->gone) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        // This fault applies to a write finished at once; a held one gets the fault in force when
        // it falls due.
        fault = state->writeFault;
        if (state->writeDelayMs > 0) {
            // Answered later by the write thread; the node serves other calls meanwhile.
            state->heldWrites.push_back(
                {static_cast<UMockdevIoctlClient *>(g_object_ref(client)), report,
                 std::chrono::steady_clock::now() + std::chrono::milliseconds(state->writeDelayMs)});
            state->writeWake.notify_all();
            return TRUE;
        }
    }
    // finishWrite() ends in complete(), which drops a reference, so one is taken here too. The
    // call comes after the lock's scope because finishWrite() locks the same mutex.
    g_object_ref(client);
    state->finishWrite(client, report, fault);
    return TRUE;
}

// Finds the handler for a number or makes and attaches it; throws if the attach fails.
Node *Testbed::node(int number)
{
    // Under the testbed's lock.
    if (Node *existing = nodes.value(number))
        return existing;
    auto *node = new Node;
    node->base = umockdev_ioctl_base_new();
    g_signal_connect(node->base, "client-connected", G_CALLBACK(onConnected), node);
    g_signal_connect(node->base, "client-vanished", G_CALLBACK(onVanished), node);
    g_signal_connect(node->base, "handle-ioctl", G_CALLBACK(onIoctl), node);
    g_signal_connect(node->base, "handle-read", G_CALLBACK(onRead), node);
    g_signal_connect(node->base, "handle-write", G_CALLBACK(onWrite), node);
    GError *error = nullptr;
    const QByteArray path = QStringLiteral("/dev/hidraw%1").arg(number).toUtf8();
    if (!umockdev_testbed_attach_ioctl(bed, path.constData(), node->base, &error)) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("cannot attach the hidraw node handler: " + message);
    }
    // Entered only after the attach has succeeded, so a later call cannot pick up a node without a
    // working handler.
    nodes.insert(number, node);
    return node;
}

// Root opens any file whatever its mode; a denied node must refuse the test
// process as it refuses a user. The effective capabilities are the calling
// thread's own, so only the thread that opens devices gives them up.
void setFileOverride(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, caps) != 0)
        return;
    // Both capabilities have numbers below 32, so the first of the two data words holds them.
    const std::uint32_t bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    // Only what the permitted set holds can be made effective again. For a process without these
    // capabilities, switching on changes nothing.
    if (on)
        caps[0].effective |= bits & caps[0].permitted;
    else
        caps[0].effective &= ~bits;
    syscall(SYS_capset, &header, caps);
}

// Four upper-case digits with leading zeros: 0x46D becomes "046D".
QString hex4(std::uint16_t v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// The read thread: takes one pending read at a time, waits for the counter's next report and
// completes the read with it. On stop it first empties the queue, failing each read, and then
// returns.
void EmulatedCounter::State::serve()
{
    // One byte more than a read returns, as the counter puts the ID byte in front even where the
    // node leaves it out.
    std::vector<std::uint8_t> report(std::max<std::size_t>(inputLength + 1, 2));
    for (;;) {
        UMockdevIoctlClient *client = nullptr;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stop || !reads.empty(); });
            if (reads.empty())
                return;
            client = reads.front();
            reads.pop_front();
            // Looked at when a read is taken from the queue, so a read already waiting for its
            // report is not failed by a later setFailingReads(). A device that is gone wins over
            // the EIO setting.
            if (gone || failReads) {
                const int error = gone ? ENODEV : EIO;
                lock.unlock();
                complete(client, -1, error);
                continue;
            }
        }
        // The counter's next report, report ID first; nothing within the idle
        // time reads as a poll timeout.
        std::fill(report.begin(), report.end(), 0);
        int n = 0;
        if (setup.counter) {
            // Called without the lock, so reads can be queued and settings changed meanwhile. With
            // report IDs and an input length of 65 it asks for 65 bytes; without, the length is 64
            // and it again asks for 65, the first being the ID.
            n = counter->readReport(report.data(), inputLength + (numbered ? 0 : 1), IdleReadMs);
        } else {
            std::unique_lock lock(mutex);
            // A device without a counter has nothing to send: the read sits out the idle time, or
            // ends early on an unplug. A newly queued read also wakes this, but the condition
            // sends it back to waiting.
            wake.wait_for(lock, std::chrono::milliseconds(IdleReadMs), [this] { return gone || stop; });
        }
        std::unique_lock lock(mutex);
        // Asked again because the device may have been unplugged during the wait; a report that
        // arrived just then is dropped.
        if (gone) {
            lock.unlock();
            complete(client, -1, ENODEV);
            continue;
        }
        if (n <= 0) {
            lock.unlock();
            complete(client, -1, EAGAIN);
            continue;
        }
        // Counted before the read completes, so whoever has received a report also finds it in
        // reportsDelivered().
        ++delivered;
        lock.unlock();
        // The node gives whole reports of the descriptor's input length;
        // without report IDs the ID byte is not on the wire.
        const std::uint8_t *from = numbered ? report.data() : report.data() + 1;
        UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
        // The size does not depend on n: a shorter report goes out at full length, its rest being
        // the zeros filled in above. A caller with a smaller buffer gets the beginning only.
        const std::size_t size = std::min(inputLength, std::size_t(arg->data_len));
        std::memcpy(arg->data, from, size);
        complete(client, long(size), 0);
    }
}

// Ends a write with the given fault, or records it and passes it to the counter. With a fault the
// report reaches neither the record nor the counter.
void EmulatedCounter::State::finishWrite(UMockdevIoctlClient *client, const QByteArray &report, WriteFault fault)
{
    switch (fault) {
    case WriteFault::Eio:
        complete(client, -1, EIO);
        return;
    case WriteFault::Epipe:
        complete(client, -1, EPIPE);
        return;
    case WriteFault::Enodev:
        complete(client, -1, ENODEV);
        return;
    case WriteFault::ShortWrite:
        // Claims half the bytes, rounded down: 32 for a report of 65.
        complete(client, long(report.size() / 2), 0);
        return;
    case WriteFault::None:
        break;
    }
    bool vanished = false;
    {
        std::lock_guard lock(mutex);
        vanished = gone;
        if (!vanished)
            written.push_back(report);
    }
    if (vanished) {
        complete(client, -1, ENODEV);
        return;
    }
    // The success answer comes after the counter has taken the report, so a caller whose write
    // returned can rely on the counter having it. A device without a counter only records it.
    if (setup.counter)
        counter->writeReport(reinterpret_cast<const std::uint8_t *>(report.constData()), std::size_t(report.size()));
    complete(client, long(report.size()), 0);
}

// The write thread: finishes held writes as they fall due. Unlike serve() it returns on stop
// without touching its queue; unplug() fails what is left.
void EmulatedCounter::State::serveWrites()
{
    for (;;) {
        HeldWrite held;
        WriteFault fault;
        {
            std::unique_lock lock(mutex);
            // The waits have no condition of their own, so every wake-up, early or not, goes
            // through the stop and due checks again.
            for (;;) {
                if (stop)
                    return;
                if (!heldWrites.empty() && std::chrono::steady_clock::now() >= heldWrites.front().due)
                    break;
                if (heldWrites.empty())
                    writeWake.wait(lock);
                else
                    writeWake.wait_until(lock, heldWrites.front().due);
            }
            held = heldWrites.front();
            heldWrites.pop_front();
            // Taken now rather than at arrival: a test can hold a write, set a fault during the
            // delay, and have that write fail.
            fault = writeFault;
        }
        // Outside the lock's scope, as finishWrite() takes the mutex itself.
        finishWrite(held.client, held.report, fault);
    }
}

// Builds a report descriptor with one input and one output report of the given sizes in bytes,
// with or without report IDs. The ID byte is not part of these sizes.
QByteArray EmulatedCounter::counterDescriptor(int inputBytes, int outputBytes, bool reportIds)
{
    QByteArray d = QByteArray::fromHex("0600ff"
                                       "0901"
                                       "a101");
    if (reportIds)
        d += QByteArray::fromHex("8501");
    d += QByteArray::fromHex("1500"
                             "26ff00"
                             "7508");
    // Writes the count in one byte where it fits and otherwise in two, low byte first, each form
    // with its own prefix: 64 gives 95 40, 300 gives 96 2C 01.
    const auto count = [&d](int n) {
        if (n < 256) {
            d += char(0x95);
            d += char(n);
        } else {
            d += char(0x96);
            d += char(n & 0xFF);
            d += char((n >> 8) & 0xFF);
        }
    };
    count(inputBytes);
    d += QByteArray::fromHex("0901"
                             "8102");
    count(outputBytes);
    d += QByteArray::fromHex("0901"
                             "9102"
                             "c0");
    return d;
}

// A HID device that is no counter: it can be opened and queried, but its reads just time out.
EmulatedCounter::Setup EmulatedCounter::keyboard()
{
    Setup s;
    s.product = QStringLiteral("USB Keyboard");
    s.vendorId = 0x046D;
    s.productId = 0xC31C;
    s.descriptor = QByteArray::fromHex("05010906a101050719e029e71500250175019508810295017508810195057501"
                                       "05081901290591029501750391019506750815002565050719002965810"
                                       "0c0");
    s.counter = false;
    return s;
}

// umockdev redirects device access through its preloaded library, so without it in the environment
// the emulated nodes cannot be reached.
bool EmulatedCounter::available()
{
    const QByteArray preload = qgetenv("LD_PRELOAD");
    return preload.contains("libumockdev-preload");
}

EmulatedCounter::EmulatedCounter()
    : EmulatedCounter(Setup{})
{}

EmulatedCounter::EmulatedCounter(Setup setup, bool plugNow)
    : m_setup(std::move(setup))
    , m_counter(std::make_shared<SimCounter>())
{
    // Made even when nothing is plugged yet, so the testbed is in place before the program first
    // looks for devices.
    Testbed::instance();
    if (plugNow)
        plug();
}

// Unplugs first, which joins both threads, then gives back this counter's share of the denied
// count. Capabilities belong to a thread, so this should run on the thread that called
// setPermitted(false).
EmulatedCounter::~EmulatedCounter()
{
    unplug();
    if (m_denied)
        setPermitted(true);
}

// Does nothing if already plugged. The State, its threads and the node's current device are ready
// before the node file and the sysfs entries appear, so a program that opens the node at once
// finds a working device. With withNode false the device is announced without its file, which
// completeNode() adds later.
void EmulatedCounter::plug(bool withNode)
{
    if (plugged())
        return;
    Testbed &tb = Testbed::instance();
    // Counts and recorded reports start from zero with each plug, while the settings are copied
    // from the members below.
    auto state = std::make_shared<State>();
    state->setup = m_setup;
    state->counter = m_counter;
    const ReportDescriptor layout =
        ReportDescriptor::parse(std::span(reinterpret_cast<const std::uint8_t *>(m_setup.descriptor.constData()),
                                          std::size_t(m_setup.descriptor.size())));
    // A stated length of 65 makes reads of 65 bytes with report IDs and of 64 without.
    state->numbered = layout.usesReportIds();
    // Stated lengths count an ID byte also without report IDs.
    state->inputLength = std::size_t(std::max(layout.inputReportLength(), 2)) - (state->numbered ? 0 : 1);

    std::lock_guard lock(tb.mutex);
    // The lowest free number is used: with 0 and 1 plugged and 0 then pulled, the next plug
    // becomes hidraw0 again, as a replugged device may.
    int number = 0;
    while (tb.used.count(number))
        ++number;
    tb.used.insert(number);
    const int seq = ++tb.sequence;
    state->number = number;
    state->node = QStringLiteral("/dev/hidraw%1").arg(number);
    state->failReads = m_failReads;
    state->writeDelayMs = m_writeDelayMs;
    state->writeFault = m_writeFault;
    Node *node = tb.node(number);
    {
        std::lock_guard nodeLock(node->mutex);
        node->current = state;
    }
    // The threads may hold a plain pointer because unplug() joins them while m_state still owns
    // the State.
    state->service = std::thread([s = state.get()] { s->serve(); });
    state->writeService = std::thread([s = state.get()] { s->serveWrites(); });
    m_state = state;
    if (withNode)
        completeNode();

    // Zero-padded so that sysfs order (udev lists by path) is plug order.
    const QByteArray usbName = m_setup.port.isEmpty()
        ? QStringLiteral("1-%1").arg(seq, 4, 10, QLatin1Char('0')).toUtf8()
        : m_setup.port.toUtf8();
    const QByteArray vid = hex4(m_setup.vendorId).toLower().toUtf8();
    const QByteArray pid = hex4(m_setup.productId).toLower().toUtf8();
    const QByteArray product = m_setup.product.toUtf8();
    // Two calls, because a null ends the attribute list: a device without a product string must
    // leave the attribute out, and cannot pass null for it.
    gchar *usb = m_setup.product.isEmpty()
        ? umockdev_testbed_add_device(tb.bed, "usb", usbName.constData(), nullptr, "idVendor", vid.constData(),
                                      "idProduct", pid.constData(), "bcdDevice", "0101", "busnum", "1", "devnum",
                                      QByteArray::number(seq + 1).constData(), nullptr, "DEVTYPE", "usb_device",
                                      nullptr)
        : umockdev_testbed_add_device(tb.bed, "usb", usbName.constData(), nullptr, "idVendor", vid.constData(),
                                      "idProduct", pid.constData(), "bcdDevice", "0101", "busnum", "1", "devnum",
                                      QByteArray::number(seq + 1).constData(), "product", product.constData(),
                                      "manufacturer", "Emulated", nullptr, "DEVTYPE", "usb_device", nullptr);
    state->usbPath = QString::fromUtf8(usb);
    const QByteArray intfName = usbName + ":1.0";
    gchar *intf = umockdev_testbed_add_device(tb.bed, "usb", intfName.constData(), usb, "bInterfaceNumber", "00",
                                              nullptr, "DEVTYPE", "usb_interface", nullptr);
    // Bus, vendor, product and the plug's running number in hexadecimal, for example
    // 0003:046D:C31C.001A for the 26th plug.
    const QByteArray hidName = QStringLiteral("0003:%1:%2.%3")
                                   .arg(hex4(m_setup.vendorId), hex4(m_setup.productId),
                                        QStringLiteral("%1").arg(seq, 4, 16, QLatin1Char('0')).toUpper())
                                   .toUtf8();
    const QByteArray hidId =
        QStringLiteral("0003:0000%1:0000%2").arg(hex4(m_setup.vendorId), hex4(m_setup.productId)).toUtf8();
    // A uevent holds one property per line: a name with a line break in it
    // keeps its first line there (the product string itself stays whole).
    const QByteArray hidNameProp = ("Emulated " + product.split('\n').first()).trimmed();
    const QByteArray serial = m_setup.serial.toUtf8();
    gchar *hid = umockdev_testbed_add_device(tb.bed, "hid", hidName.constData(), intf, nullptr, "HID_ID",
                                             hidId.constData(), "HID_NAME", hidNameProp.constData(), "HID_UNIQ",
                                             serial.constData(), "DRIVER", "hid-generic", nullptr);
    // A copy of its own, since the call below wants a pointer to writable bytes.
    QByteArray descriptor = m_setup.descriptor;
    umockdev_testbed_set_attribute_binary(tb.bed, hid, "report_descriptor",
                                          reinterpret_cast<guint8 *>(descriptor.data()), gint(descriptor.size()));
    const QByteArray rawName = "hidraw/hidraw" + QByteArray::number(number);
    const QByteArray devNumbers = "241:" + QByteArray::number(number);
    const QByteArray devName = state->node.toUtf8();
    gchar *raw = umockdev_testbed_add_device(tb.bed, "hidraw", rawName.constData(), hid, "dev", devNumbers.constData(),
                                             nullptr, "DEVNAME", devName.constData(), nullptr);
    // The kernel links a hidraw device to its HID device; hidapi and the
    // program's descriptor reader go through it.
    umockdev_testbed_set_attribute_link(tb.bed, raw, "device", ("../../../" + hidName).constData());
    state->hidrawPath = QString::fromUtf8(raw);
    // Sent after the descriptor and the link are in place, so a listener that reacts to the event
    // can read both.
    umockdev_testbed_uevent(tb.bed, raw, "add");
    g_free(usb);
    g_free(intf);
    g_free(hid);
    g_free(raw);
}

// Creates the node's file for a device plugged without one; a second call changes nothing. plug()
// calls it with the testbed's lock held, so it must not take that lock.
void EmulatedCounter::completeNode()
{
    if (!plugged())
        return;
    QFile file(nodeFile());
    if (file.exists())
        return;
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot create the emulated node " + file.fileName().toStdString());
    file.close();
    ::chmod(QFile::encodeName(file.fileName()).constData(), m_denied ? 0 : 0666);
}

// Marks the device gone, ends its threads, fails what they left, and only then removes the device
// from sysfs. Does nothing if not plugged. m_state is kept, so records and counts can still be
// read until the next plug.
void EmulatedCounter::unplug()
{
    if (!plugged())
        return;
    Testbed &tb = Testbed::instance();
    State *state = m_state.get();
    {
        // The node vanishes mid-read: everything pending fails with ENODEV.
        std::lock_guard lock(state->mutex);
        state->gone = true;
        state->stop = true;
    }
    state->wake.notify_all();
    state->writeWake.notify_all();
    // Joined without the state's lock, which both threads need to finish. This can last as long as
    // the counter read under way.
    state->service.join();
    state->writeService.join();
    // With the threads ended and gone set, nothing else takes from or adds to these queues, so
    // each waiting client gets its one answer here. They are swapped out first so that the clients
    // are completed without the lock.
    std::deque<UMockdevIoctlClient *> pending;
    std::deque<State::HeldWrite> held;
    {
        std::lock_guard lock(state->mutex);
        pending.swap(state->reads);
        held.swap(state->heldWrites);
    }
    for (UMockdevIoctlClient *client : pending)
        state->complete(client, -1, ENODEV);
    // A write under way when the device goes fails as the kernel fails it.
    for (const State::HeldWrite &w : held)
        state->complete(w.client, -1, ENODEV);

    std::lock_guard lock(tb.mutex);
    const QByteArray raw = state->hidrawPath.toUtf8();
    // Announced while the device's folder still exists.
    umockdev_testbed_uevent(tb.bed, raw.constData(), "remove");
    // Sysfs first, then the node; the hidraw device's removal also drops its
    // node bookkeeping, so the number can be given out again.
    umockdev_testbed_remove_device(tb.bed, raw.constData());
    // The interface and the HID device lie below the USB device's folder and go with it.
    umockdev_testbed_remove_device(tb.bed, state->usbPath.toUtf8().constData());
    QFile::remove(tb.root + state->node);
    if (Node *node = tb.nodes.value(state->number)) {
        std::lock_guard nodeLock(node->mutex);
        // Files opened from now on get no device, while those already open keep their State
        // through the node's client map.
        if (node->current == m_state)
            node->current.reset();
    }
    // Freed last and still under the testbed's lock, so no other plug can take the number while
    // its old entries exist.
    tb.used.erase(state->number);
}

// A State alone does not mean plugged, since it outlasts unplug(); its gone flag decides.
bool EmulatedCounter::plugged() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return !m_state->gone;
}

QString EmulatedCounter::node() const
{
    return plugged() ? m_state->node : QString();
}

// The name of the USB device's folder, such as 1-0001. It stays available after an unplug, unlike
// node().
QString EmulatedCounter::port() const
{
    return m_state ? QFileInfo(m_state->usbPath).fileName() : QString();
}

// The real file below the testbed's folder, where node() gives the /dev path the program uses.
QString EmulatedCounter::nodeFile() const
{
    return plugged() ? Testbed::instance().root + m_state->node : QString();
}

void EmulatedCounter::setPermitted(bool permitted)
{
    // A repeated call must not count twice, or the testbed's denied count would no longer match
    // the counters.
    if (m_denied == !permitted)
        return;
    Testbed &tb = Testbed::instance();
    m_denied = !permitted;
    {
        std::lock_guard lock(tb.mutex);
        tb.denied += m_denied ? 1 : -1;
        // With two denied counters, permitting one leaves the count at 1 and the override off; it
        // returns with the second. Until then a permitted node opens through its mode 0666.
        setFileOverride(tb.denied == 0);
    }
    // The mode is checked on opening, so files already open go on working. For a device not
    // plugged now, completeNode() applies m_denied later.
    if (plugged() && QFile::exists(nodeFile()))
        ::chmod(QFile::encodeName(nodeFile()).constData(), m_denied ? 0 : 0666);
}

// Like the other setters, kept in the member for later plugs and passed to the present State.
// Writes already held keep their due time.
void EmulatedCounter::setWriteDelay(int ms)
{
    m_writeDelayMs = ms;
    if (!m_state)
        return;
    std::lock_guard lock(m_state->mutex);
    m_state->writeDelayMs = ms;
}

// Writes still waiting out their delay; one the write thread has taken to finish no longer counts.
int EmulatedCounter::pendingWrites() const
{
    if (!m_state)
        return 0;
    std::lock_guard lock(m_state->mutex);
    return int(m_state->heldWrites.size());
}

void EmulatedCounter::setWriteFault(WriteFault fault)
{
    m_writeFault = fault;
    if (!m_state)
        return;
    std::lock_guard lock(m_state->mutex);
    m_state->writeFault = fault;
}

void EmulatedCounter::setFailingReads(bool fail)
{
    m_failReads = fail;
    if (!m_state)
        return;
    std::lock_guard lock(m_state->mutex);
    m_state->failReads = fail;
}

std::vector<QByteArray> EmulatedCounter::writtenReports() const
{
    if (!m_state)
        return {};
    std::lock_guard lock(m_state->mutex);
    return m_state->written;
}

void EmulatedCounter::clearWrittenReports()
{
    if (!m_state)
        return;
    std::lock_guard lock(m_state->mutex);
    m_state->written.clear();
}

// Counts recorded reports by their second byte, the first being the report ID. Reports of fewer
// than two bytes match no code.
int EmulatedCounter::writes(std::uint8_t code) const
{
    int n = 0;
    for (const QByteArray &report : writtenReports())
        n += report.size() > 1 && std::uint8_t(report[1]) == code ? 1 : 0;
    return n;
}

// Opens since the last plug, whether or not the files have been closed since.
int EmulatedCounter::opens() const
{
    if (!m_state)
        return 0;
    std::lock_guard lock(m_state->mutex);
    return m_state->opens;
}

quint64 EmulatedCounter::reportsDelivered() const
{
    if (!m_state)
        return 0;
    std::lock_guard lock(m_state->mutex);
    return m_state->delivered;
}

} // namespace norvik::test
