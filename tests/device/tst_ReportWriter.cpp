#include "device/ReportWriter.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace norvik;

namespace {

// A device whose writes block until the test lets them go.
struct Gate
{
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::vector<std::uint8_t> taken; // first byte of each report, in write order
    std::atomic<int> entered{0};

    ReportWriter::WriteFn fn()
    {
        return [this](const std::uint8_t *data, std::size_t, QString *error) {
            ++entered;
            std::unique_lock lock(mutex);
            cv.wait(lock, [this] { return open; });
            taken.push_back(data[0]);
            if (data[0] == 0xEE) {
                *error = QStringLiteral("Input/output error");
                return false;
            }
            return true;
        };
    }
    std::vector<std::uint8_t> takenNow()
    {
        std::lock_guard lock(mutex);
        return taken;
    }
    void letGo()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};

} // namespace

class tst_ReportWriter : public QObject
{
    Q_OBJECT
private slots:
    void writesInOrderAndTellsOnTheGuiThread_data()
    {
        QTest::addColumn<bool>("threaded");
        QTest::newRow("own thread") << true;
        QTest::newRow("inline") << false;
    }
    void writesInOrderAndTellsOnTheGuiThread()
    {
        QFETCH(bool, threaded);
        Gate gate;
        if (!threaded)
            gate.letGo();
        ReportWriter writer(gate.fn(), threaded);
        QStringList told;
        int offGui = 0;
        const auto done = [&](const char *name) {
            return [&, name](bool ok, const QString &error) {
                if (QThread::currentThread() != QCoreApplication::instance()->thread())
                    ++offGui;
                told << QStringLiteral("%1 %2 %3").arg(QLatin1String(name)).arg(ok).arg(error).trimmed();
            };
        };
        writer.submit({0x81}, done("a"));
        writer.submit({0xEE}, done("b"));
        writer.submit({0x1E}, done("c"));
        // Nothing is told from inside submit(), even for a write that ended there.
        QVERIFY(told.isEmpty());
        gate.letGo();
        QTRY_COMPARE(told.size(), 3);
        QCOMPARE(told, (QStringList{"a 1", "b 0 Input/output error", "c 1"}));
        QCOMPARE(gate.takenNow(), (std::vector<std::uint8_t>{0x81, 0xEE, 0x1E}));
        QCOMPARE(offGui, 0);
        QCOMPARE(writer.pending(), std::size_t(0));
    }

    void stopDuringABlockedWrite()
    {
        // The GUI thread stops the writer while a write hangs: stop() returns
        // at once, drops the queue, and the hanging write, once it returns,
        // tells nothing.
        auto gate = std::make_shared<Gate>();
        int told = 0;
        {
            ReportWriter writer(
                [gate, fn = gate->fn()](const std::uint8_t *d, std::size_t n, QString *e) { return fn(d, n, e); });
            writer.submit({0x81}, [&](bool, const QString &) { ++told; });
            writer.submit({0x82}, [&](bool, const QString &) { ++told; });
            QTRY_COMPARE(gate->entered.load(), 1);
            QCOMPARE(writer.pending(), std::size_t(2));
            writer.stop(); // would hang here if it waited for the write
            QCOMPARE(writer.pending(), std::size_t(0));
            gate->letGo();
            QTRY_COMPARE(gate->takenNow().size(), std::size_t(1));
            // Usable again after a stop.
            writer.submit({0x83}, [&](bool, const QString &) { ++told; });
            QTRY_COMPARE(told, 1);
        }
        QTest::qWait(20);
        QCOMPARE(told, 1);
        QCOMPARE(gate->takenNow(), (std::vector<std::uint8_t>{0x81, 0x83}));
    }
};

QTEST_GUILESS_MAIN(tst_ReportWriter)
#include "tst_ReportWriter.moc"
