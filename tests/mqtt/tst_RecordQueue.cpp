// The bounded queue between the recorder and the broker: what leaves it, when,
// and what is dropped when it is full.
#include "mqtt/RecordQueue.h"

#include <QTest>
#include <thread>

using namespace norvik;

namespace {
// Drives RecordQueue through the cycle its user keeps: takeBatch hands out the oldest records not
// yet taken, sent ties them to a message id, and acknowledge lets them go or counts them as
// refused. Records carry nothing but a number here, so order and loss show up in plain integer
// lists. A taken batch is settled with sent, unsend or refuseTaken before the next one is taken.
// The last case adds a second thread that pushes while the test's own thread takes and
// acknowledges.
Record numbered(int n)
{
    Record r;
    r.Number = n;
    return r;
}

QList<int> numbers(const std::vector<Record> &records)
{
    QList<int> out;
    for (const Record &r : records)
        out << r.Number;
    return out;
}

// 1..n pushed in order.
void fill(RecordQueue &q, int from, int to)
{
    for (int n = from; n <= to; ++n)
        q.push(numbered(n));
}
} // namespace

class tst_RecordQueue : public QObject
{
    Q_OBJECT
private slots:
    void recordsLeaveOnlyWhenAcknowledged()
    {
        RecordQueue q(100);
        fill(q, 1, 10);
        QCOMPARE(numbers(q.takeBatch(4)), (QList<int>{1, 2, 3, 4}));
        q.sent(7);
        QCOMPARE(numbers(q.takeBatch(4)), (QList<int>{5, 6, 7, 8}));
        q.sent(8);
        // Ten are still held: two batches of four in flight, and 9 and 10 waiting.
        QCOMPARE(q.size(), std::size_t(10));
        QCOMPARE(q.inFlight(), std::size_t(8));
        QCOMPARE(q.waiting(), std::size_t(2));

        QVERIFY(!q.acknowledge(99)); // another topic's message
        // The newer batch acknowledged first waits for the older one.
        QVERIFY(q.acknowledge(8));
        QCOMPARE(q.size(), std::size_t(10));
        QVERIFY(q.acknowledge(7));
        // Acknowledging 7 releases both batches at once, as 8 had its answer already: 10 - 4 - 4 =
        // 2.
        QCOMPARE(q.size(), std::size_t(2));
        QCOMPARE(q.acknowledged(), quint64(8));
        QVERIFY(!q.acknowledge(7)); // once only
        QCOMPARE(numbers(q.takeBatch(100)), (QList<int>{9, 10}));
    }

    void refusedBatchLeavesButIsNeverDelivered()
    {
        RecordQueue q(100);
        fill(q, 1, 6);
        q.takeBatch(3);
        q.sent(1);
        q.takeBatch(3);
        q.sent(2);
        QVERIFY(q.acknowledge(2, false)); // refused, behind one not yet answered
        QVERIFY(q.acknowledge(1));
        // A refusal lets the records go just as a delivery does; only the counters differ, 1 to 3
        // as acknowledged and 4 to 6 as refused.
        QCOMPARE(q.size(), std::size_t(0));
        QCOMPARE(q.acknowledged(), quint64(3));
        QCOMPARE(q.refused(), quint64(3));
    }

    void recordTooLargeEvenAloneLeavesCountedTheOthersStay()
    {
        RecordQueue q(100);
        fill(q, 1, 6);
        q.takeBatch(2);
        q.sent(1);
        QCOMPARE(numbers(q.takeBatch(1)), (QList<int>{3}));
        q.refuseTaken();
        // Only the batch taken last, record 3, is given up. Id 1 keeps its two records, and id 2
        // is still unused, so it holds none.
        QCOMPARE(q.batchOf(1), std::size_t(2));
        QCOMPARE(q.batchOf(2), std::size_t(0));
        QCOMPARE(q.refused(), quint64(1));
        QCOMPARE(q.inFlight(), std::size_t(2));
        QCOMPARE(numbers(q.takeBatch(10)), (QList<int>{4, 5, 6}));
        q.sent(2);
        QVERIFY(q.acknowledge(1));
        QVERIFY(q.acknowledge(2));
        QCOMPARE(q.size(), std::size_t(0));
        QCOMPARE(q.acknowledged(), quint64(5));
        // The counters add up: five acknowledged and one refused make the six pushed.
        QCOMPARE(q.pushed(), quint64(6));
    }

    void newClientSendsWhatWasInFlightAgainOldestFirst()
    {
        RecordQueue q(100);
        fill(q, 1, 7);
        q.takeBatch(2);
        q.sent(1);
        q.takeBatch(2);
        q.sent(2);
        QVERIFY(q.acknowledge(2)); // behind batch 1: still held
        // Going back to waiting also discards the early answer to batch 2, so 3 and 4 go out a
        // second time rather than risk a gap.
        q.requeue();
        QCOMPARE(q.inFlight(), std::size_t(0));
        QCOMPARE(q.batchesInFlight(), std::size_t(0));
        QVERIFY(!q.acknowledge(1)); // the old client's ids mean nothing now
        QCOMPARE(numbers(q.takeBatch(100)), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
        QCOMPARE(q.acknowledged(), quint64(0));
    }

    void batchNotHandedOverWaitsAgainInOrder()
    {
        RecordQueue q(100);
        fill(q, 1, 5);
        q.takeBatch(3);
        // Taken but never given an id, the batch goes back in front of 4 and 5.
        q.unsend();
        QCOMPARE(q.inFlight(), std::size_t(0));
        QCOMPARE(numbers(q.takeBatch(10)), (QList<int>{1, 2, 3, 4, 5}));
    }

    void fullQueueDropsTheOldestNotInFlight_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("inFlight"); // records taken before the overflow
        QTest::addColumn<int>("pushed");
        QTest::addColumn<QList<int>>("kept");
        QTest::addColumn<int>("dropped");
        QTest::newRow("none in flight") << 4 << 0 << 7 << QList<int>{4, 5, 6, 7} << 3;
        // Records 1 and 2 are in flight, so 5 pushes out 3, 6 pushes out 4 and 7 pushes out 5.
        QTest::newRow("two in flight stay") << 4 << 2 << 7 << QList<int>{1, 2, 6, 7} << 3;
        QTest::newRow("all in flight: the new one goes") << 3 << 3 << 5 << QList<int>{1, 2, 3} << 2;
        QTest::newRow("one place") << 1 << 0 << 3 << QList<int>{3} << 2;
    }
    void fullQueueDropsTheOldestNotInFlight()
    {
        QFETCH(int, capacity);
        QFETCH(int, inFlight);
        QFETCH(int, pushed);
        QFETCH(QList<int>, kept);
        QFETCH(int, dropped);
        RecordQueue q{std::size_t(capacity)};
        // Filled exactly to capacity before the take, so that each later push overflows by one.
        fill(q, 1, capacity);
        if (inFlight > 0) {
            q.takeBatch(std::size_t(inFlight));
            q.sent(1);
        }
        fill(q, capacity + 1, pushed);
        QCOMPARE(q.size(), std::size_t(capacity));
        QCOMPARE(q.dropped(), quint64(dropped));
        // In flight first, then the rest, all oldest first.
        if (inFlight > 0)
            QVERIFY(q.acknowledge(1));
        // The in-flight records left with the acknowledgement above, so only the others come out
        // here; the front of kept stands in for them in the comparison.
        std::vector<Record> rest = q.takeBatch(100);
        QList<int> all = numbers(rest);
        if (inFlight > 0)
            all = QList<int>(kept.begin(), kept.begin() + inFlight) + all;
        QCOMPARE(all, kept);
    }

    void pushFromAnotherThreadLosesNothing()
    {
        // The recorder pushes while the publisher takes and acknowledges.
        constexpr int Total = 20000;
        // Room for every record, so nothing may be dropped even if the producer finishes before
        // the first take.
        RecordQueue q(Total);
        std::thread producer([&q] { fill(q, 1, Total); });
        QList<int> got;
        int mid = 0;
        while (got.size() < Total) {
            const std::vector<Record> batch = q.takeBatch(100);
            if (batch.empty()) {
                std::this_thread::yield();
                continue;
            }
            q.sent(++mid);
            got += numbers(batch);
            QVERIFY(q.acknowledge(mid));
        }
        producer.join();
        QCOMPARE(q.size(), std::size_t(0));
        QCOMPARE(q.dropped(), quint64(0));
        for (int i = 0; i < Total; ++i)
            QCOMPARE(got[i], i + 1);
    }
};

QTEST_GUILESS_MAIN(tst_RecordQueue)
#include "tst_RecordQueue.moc"
