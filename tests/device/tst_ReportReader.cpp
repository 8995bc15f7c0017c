// The reading thread on its own, fed by a scripted device: order, one report
// at a time, stopping from the handler, dropping on stop, and the end on a
// read error.

#include "device/ReportReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

using namespace norvik;

namespace {

// Counts the reading threads that have ended: each thread that read marks
// itself, and the mark counts when the thread's locals are destroyed.
struct ThreadEndMark
{
    std::atomic<int> *ended = nullptr;
    ~ThreadEndMark()
    {
        if (ended)
            ++*ended;
    }
};
thread_local ThreadEndMark t_endMark;

// A device whose input reports are queued by the test. A read waits up to its
// timeout for the next entry; an entry without bytes is a read error (-1).
class ScriptedDevice
{
public:
    static constexpr std::size_t InputLength = 8; // report ID included

    void push(const QByteArray &report)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(report);
        }
        m_ready.notify_all();
    }
    void pushError()
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::nullopt);
        }
        m_ready.notify_all();
    }

    ReportReader::ReadFn readFn()
    {
        return [this](std::uint8_t *buf, std::size_t length, int timeoutMs) { return read(buf, length, timeoutMs); };
    }

    std::atomic<int> reads{0}; // every call
    std::atomic<int> dataReads{0}; // calls that returned a report
    std::atomic<int> threadsEnded{0};

private:
    int read(std::uint8_t *buf, std::size_t length, int timeoutMs)
    {
        t_endMark.ended = &threadsEnded;
        ++reads;
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_queue.empty(); }))
            return 0;
        const std::optional<QByteArray> next = m_queue.front();
        m_queue.pop_front();
        if (!next)
            return -1;
        const std::size_t n = std::min(length, std::size_t(next->size()));
        std::memcpy(buf, next->constData(), n);
        ++dataReads;
        return int(n);
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::optional<QByteArray>> m_queue;
};

// Report k: ID 1, then k, then k % 5 bytes of 0xAA; shorter than the input
// report length, so the handler must see zeros after it.
QByteArray numberedReport(int k)
{
    return QByteArray(1, '\x01') + char(k) + QByteArray(k % 5, '\xAA');
}

QByteArray expectedMessage(int k)
{
    QByteArray m = numberedReport(k).mid(1);
    m.append(QByteArray(int(ScriptedDevice::InputLength) - 1 - m.size(), '\0'));
    return m;
}

// Waits without running the event loop, so nothing queued for the GUI thread is handled.
template<typename Pred>
bool waitPlain(Pred pred, int timeoutMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::usleep(200);
    }
    return true;
}

} // namespace

class tst_ReportReader : public QObject
{
    Q_OBJECT
private slots:
    void reportsInOrderOneAtATime();
    void stopFromInsideTheHandler();
    void reportReadButNotHandledIsDroppedOnStop();
    void readErrorEndsTheThread_data();
    void readErrorEndsTheThread();
};

// Every report reaches the handler in order, padded with zeros (no bytes of a
// longer report before it), and the next one is not even read while the
// handler runs, also when the handler spins an event loop of its own (as a
// message box does).
void tst_ReportReader::reportsInOrderOneAtATime()
{
    constexpr int Count = 60;
    ScriptedDevice device;
    ReportReader reader(device.readFn(), ScriptedDevice::InputLength);
    QList<QByteArray> seen;
    bool inHandler = false;
    int nested = 0;
    int readAhead = 0;
    reader.start([&](QByteArrayView message) {
        if (inHandler)
            ++nested;
        inHandler = true;
        seen.append(message.toByteArray());
        if (device.dataReads != int(seen.size()))
            ++readAhead;
        if (seen.size() % 7 == 3) {
            // Time enough for a reader that does not wait to read and hand on more.
            for (int i = 0; i < 30; ++i) {
                QCoreApplication::processEvents();
                QThread::usleep(300);
            }
            if (device.dataReads != int(seen.size()))
                ++readAhead;
        }
        inHandler = false;
    });
    for (int k = 0; k < Count; ++k)
        device.push(numberedReport(k));

    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), Count, 20000);
    for (int k = 0; k < Count; ++k)
        QCOMPARE(seen[k].toHex(), expectedMessage(k).toHex());
    QCOMPARE(nested, 0);
    QCOMPARE(readAhead, 0);
    reader.stop();
    QVERIFY(!reader.running());
}

// The handler stops its own reader (a device change inside a report): no
// deadlock, nothing more is handled, and a new start goes on with the next
// report, none skipped.
void tst_ReportReader::stopFromInsideTheHandler()
{
    ScriptedDevice device;
    ReportReader reader(device.readFn(), ScriptedDevice::InputLength);
    QList<int> seen;
    const auto handler = [&](QByteArrayView message) {
        seen.append(int(message[0]));
        if (seen.size() == 3)
            reader.stop();
    };
    reader.start(handler);
    for (int k = 0; k < 10; ++k)
        device.push(numberedReport(k));

    QTRY_COMPARE(seen.size(), 3);
    QVERIFY(!reader.running());
    QCOMPARE(device.threadsEnded.load(), 1);
    QTest::qWait(50);
    QCOMPARE(seen, (QList<int>{0, 1, 2}));
    QCOMPARE(device.dataReads.load(), 3);

    reader.start(handler);
    QTRY_COMPARE(seen.size(), 10);
    QCOMPARE(seen, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// A report the thread has read and handed on, but the GUI thread has not yet
// handled, is dropped by stop(): it reaches neither the old handler nor the
// handler of a later start.
void tst_ReportReader::reportReadButNotHandledIsDroppedOnStop()
{
    ScriptedDevice device;
    ReportReader reader(device.readFn(), ScriptedDevice::InputLength);
    QList<int> first;
    QList<int> second;
    reader.start([&](QByteArrayView message) { first.append(int(message[0])); });
    device.push(numberedReport(1));
    // Posted to the GUI thread, whose event loop has not run since.
    QVERIFY(waitPlain([&] { return reader.reportsPosted() == 1; }));
    reader.stop();
    QCOMPARE(device.threadsEnded.load(), 1);
    QTest::qWait(50); // the GUI thread goes on with its events
    QVERIFY(first.isEmpty());

    reader.start([&](QByteArrayView message) { second.append(int(message[0])); });
    QTest::qWait(50);
    QVERIFY(first.isEmpty());
    QVERIFY(second.isEmpty());
    device.push(numberedReport(2));
    QTRY_COMPARE(second, QList<int>{2});
    QVERIFY(first.isEmpty());
}

void tst_ReportReader::readErrorEndsTheThread_data()
{
    // clang-format off
    QTest::addColumn<int>("reportsBefore");
    QTest::newRow("error at once") << 0;
    QTest::newRow("error after reports") << 3;
    // clang-format on
}

// A read error (the device is gone) ends the thread by itself: it is not read
// again, so it does not spin on the dead device until someone calls stop().
void tst_ReportReader::readErrorEndsTheThread()
{
    QFETCH(int, reportsBefore);
    ScriptedDevice device;
    ReportReader reader(device.readFn(), ScriptedDevice::InputLength);
    QList<int> seen;
    reader.start([&](QByteArrayView message) { seen.append(int(message[0])); });
    for (int k = 0; k < reportsBefore; ++k)
        device.push(numberedReport(k));
    device.pushError();
    device.pushError(); // would be read by a thread that goes on

    QTRY_COMPARE(device.threadsEnded.load(), 1);
    QCOMPARE(seen.size(), reportsBefore);
    // Idle reads before the error aside, exactly one read met it.
    const int readsAtEnd = device.reads;
    QTest::qWait(50);
    QCOMPARE(device.reads.load(), readsAtEnd);
    QCOMPARE(device.dataReads.load(), reportsBefore);
    reader.stop(); // joins the ended thread
    QVERIFY(!reader.running());
}

QTEST_MAIN(tst_ReportReader)
#include "tst_ReportReader.moc"
