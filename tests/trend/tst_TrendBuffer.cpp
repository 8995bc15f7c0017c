/*
 * Checks the ring of timed measurements and the functions that reduce it for drawing:
 * DecimateTrend() sums up a time span in columns, AutoRange() derives an axis from such summaries
 * and NiceStep() the distance of its ticks. The largest test fills a ring from makeSamples() and
 * compares every filled column with what naive() works out from the plain vector of samples; the
 * others use small hand-made values. Sample indices keep counting when the ring wraps, so
 * firstIndex() and endIndex() bound what can still be read. Each test builds its own data and
 * shares no state with the others.
 */
#include "trend/TrendBuffer.h"
#include "trend/TrendDecimation.h"

#include <QTest>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace norvik;

// Needed for addColumn<TrendValue>() and QFETCH, which carry the value in a QVariant. It
// specializes a template and therefore has to stand outside any namespace.
Q_DECLARE_METATYPE(TrendValue)

namespace {

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// One appended measurement with its time in milliseconds. The tests keep these in a vector beside
// the ring, so that samples the ring has overwritten can still be counted.
struct Sample
{
    std::int64_t time;
    MeasurementSnapshot s;
};

// A noisy ramp with relay switches; every 37th speed is INF or NAN when
// `specials` is set.
std::vector<Sample> makeSamples(int count, std::int64_t periodMs, bool specials, unsigned seed = 7)
{
    // A fixed seed repeats the same samples on each run. Position and Speed draw from it in turn,
    // so adding or moving a draw changes the values that follow.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-3.0f, 3.0f);
    std::vector<Sample> out;
    for (int i = 0; i < count; ++i) {
        Sample x;
        x.time = i * periodMs;
        x.s.Position = float(i % 500) + noise(rng);
        x.s.Speed = 250.0f + noise(rng);
        x.s.Cycles = float(i / 500);
        x.s.PulseCount = float(i % 500);
        // Pk1Bit changes every 40 samples; Pk2Bit is set for 300 samples and clear for the next
        // 600. Columns thus meet steady as well as switching relays.
        x.s.IoState = std::uint8_t(((i / 40) % 2 ? MeasurementSnapshot::Pk1Bit : 0)
                                   | ((i / 300) % 3 == 0 ? MeasurementSnapshot::Pk2Bit : 0));
        // The first special is -INF at i = 5 (5 / 37 is 0), the next NAN at i = 42 (42 / 37 is 1),
        // and so on in turn.
        if (specials && i % 37 == 5)
            x.s.Speed = (i / 37) % 2 ? NaN : -Inf;
        out.push_back(x);
    }
    return out;
}

// The summary of [t0, t1) worked out sample by sample over what the ring keeps.
// The samples are in time order: the span's first one is found by bisection,
// so that a table of many columns stays linear in the samples.
TrendSummary naive(const std::vector<Sample> &all, std::size_t kept, TrendValue v, std::int64_t t0, std::int64_t t1)
{
    TrendSummary s;
    // Starts with all bits set because each sample can only clear some. Without a sample it would
    // stay 0xFF, hence the reset to 0 at the end.
    s.ioAll = 0xFF;
    bool any = false, anySample = false;
    // The ring holds the last `kept` samples. The minimum stops the iterator from going before
    // begin() when fewer were made.
    const auto oldest = all.end() - std::ptrdiff_t(std::min(kept, all.size()));
    const auto first =
        std::lower_bound(oldest, all.end(), t0, [](const Sample &a, std::int64_t t) { return a.time < t; });
    for (std::size_t i = std::size_t(first - all.begin()); i < all.size() && all[i].time < t1; ++i) {
        const float x = TrendValueOf(all[i].s, v);
        // The relay bits are gathered before the test for finite values: a sample whose value is
        // INF or NAN still has a valid relay state.
        s.ioAny |= all[i].s.IoState;
        s.ioAll &= all[i].s.IoState;
        anySample = true;
        if (!std::isfinite(x)) {
            s.nonFinite = true;
            continue;
        }
        // The first finite value replaces whatever min and max held before, so a start value of 0
        // cannot slip into the result.
        s.min = any ? std::min(s.min, x) : x;
        s.max = any ? std::max(s.max, x) : x;
        any = true;
    }
    s.hasValue = any;
    if (!anySample)
        s.ioAll = 0;
    return s;
}

} // namespace

class tst_TrendBuffer : public QObject
{
    Q_OBJECT
private slots:
    void decimationMatchesSampleBySample_data();
    void decimationMatchesSampleBySample();
    void specialValues_data();
    void specialValues();
    void ringKeepsTheNewest();
    void lookupsByTime();
    void statsSkipSpecialsAndFollowTheRing();
    void autoRange_data();
    void autoRange();
    void niceStep_data();
    void niceStep();
};

void tst_TrendBuffer::decimationMatchesSampleBySample_data()
{
    // clang-format off
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("t0");
    QTest::addColumn<qint64>("t1");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("specials");
    QTest::addColumn<TrendValue>("value");

    // 10 ms apart, as at 100 reports per second.
    QTest::newRow("a minute, not wrapped") << 10000 << 6000 << qint64(0) << qint64(60000) << 800 << false
                                           << TrendValue::Position;
    // Columns are 3 ms wide and samples 10 ms apart, so a column holds one sample or none.
    QTest::newRow("more columns than samples") << 10000 << 300 << qint64(0) << qint64(3000) << 1000 << false
                                               << TrendValue::Position;
    // The last sample is at 4990 ms; the columns after it must come out empty.
    QTest::newRow("span beyond the newest") << 1000 << 500 << qint64(2000) << qint64(9000) << 300 << false
                                            << TrendValue::Speed;
    // Samples 840 to 999 remain, at 8400 to 9990 ms, so the columns that end before 8400 ms are
    // empty.
    QTest::newRow("wrapped, span reaches before the oldest kept")
        << 160 << 1000 << qint64(0) << qint64(10000) << 97 << false << TrendValue::Position;
    QTest::newRow("wrapped mid-block") << 160 << 1007 << qint64(8000) << qint64(10070) << 13 << false
                                       << TrendValue::Position;
    QTest::newRow("capacity not whole blocks, wrapped") << 150 << 777 << qint64(6000) << qint64(7770) << 40 << true
                                                        << TrendValue::Speed;
    QTest::newRow("INF and NAN among the samples") << 10000 << 9000 << qint64(0) << qint64(90000) << 333 << true
                                                   << TrendValue::Speed;
    QTest::newRow("a full hour at 100 per second, 1000 columns")
        << int(TrendBuffer::DefaultCapacity) << 360000 << qint64(0) << qint64(3600000) << 1000 << true
        << TrendValue::Speed;
    QTest::newRow("an hour and a half, ring wrapped, last hour")
        << int(TrendBuffer::DefaultCapacity) << 540000 << qint64(1800000) << qint64(5400000) << 1200 << false
        << TrendValue::Position;
    // clang-format on
}

void tst_TrendBuffer::decimationMatchesSampleBySample()
{
    QFETCH(int, capacity);
    QFETCH(int, count);
    QFETCH(qint64, t0);
    QFETCH(qint64, t1);
    QFETCH(int, columns);
    QFETCH(bool, specials);
    QFETCH(TrendValue, value);

    const std::vector<Sample> all = makeSamples(count, 10, specials);
    TrendBuffer buffer{std::size_t(capacity)};
    for (const Sample &x : all)
        buffer.append(x.time, x.s);
    // Uses capacity() and not the row's number, so the test also holds if the ring settles on
    // another size than asked for, as it may for 150.
    QCOMPARE(buffer.size(), std::min<std::size_t>(std::size_t(count), buffer.capacity()));

    const std::vector<TrendSummary> got = DecimateTrend(buffer, value, t0, t1, columns);
    // One summary per column, empty ones included, so that the position in the result is the
    // column on screen.
    QCOMPARE(int(got.size()), columns);
    // Every kept sample in the span falls into exactly one column.
    std::uint64_t counted = 0;
    for (int c = 0; c < columns; ++c) {
        const TrendSummary &g = got[std::size_t(c)];
        // The times of the column's own first and last sample, plus 1 because spans exclude their
        // end. An empty column has no sample to ask, so timeAt() is not called for it.
        const std::int64_t c0 = g.empty() ? 0 : buffer.timeAt(g.from);
        const std::int64_t c1 = g.empty() ? 0 : buffer.timeAt(g.to - 1) + 1;
        counted += g.to - g.from;
        if (g.empty())
            continue;
        // The column's samples lie in its own slice of the span.
        const double w = double(t1 - t0) / columns;
        // The column width is seldom a whole number, so the limits are rounded outwards. With
        // 10000 ms in 97 columns the width is about 103.09: column 1 may start at 103 at the
        // earliest, and c1 may be 208 at most.
        QVERIFY2(c0 >= t0 + std::int64_t(std::floor(w * c)) && c1 <= t0 + std::int64_t(std::ceil(w * (c + 1))) + 1
                     && c1 <= t1,
                 qPrintable(QString("column %1 holds samples of another column").arg(c)));
        const TrendSummary want = naive(all, buffer.capacity(), value, c0, c1);
        QCOMPARE(g.hasValue, want.hasValue);
        QCOMPARE(g.nonFinite, want.nonFinite);
        QCOMPARE(g.ioAny, want.ioAny);
        QCOMPARE(g.ioAll, want.ioAll);
        // Without a finite value min and max have no meaning and are not compared.
        if (want.hasValue) {
            QCOMPARE(g.min, want.min);
            QCOMPARE(g.max, want.max);
        }
    }
    // Counts the kept samples inside the span without using the columns. Equal totals mean that
    // none was lost at a column border or counted twice.
    std::uint64_t inSpan = 0;
    for (std::size_t i = all.size() - std::min<std::size_t>(buffer.capacity(), all.size()); i < all.size(); ++i)
        inSpan += all[i].time >= t0 && all[i].time < t1;
    QCOMPARE(counted, inSpan);
}

// Where hasValue is false the min and max columns are not compared.
void tst_TrendBuffer::specialValues_data()
{
    // clang-format off
    QTest::addColumn<QList<float>>("values");
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<bool>("nonFinite");

    QTest::newRow("constant") << QList<float>(40, 12.5f) << true << 12.5f << 12.5f << false;
    QTest::newRow("only NAN") << QList<float>(40, NaN) << false << 0.0f << 0.0f << true;
    QTest::newRow("INF beside finite values") << QList<float>{3, Inf, -2, 7, -Inf, 1} << true << -2.0f << 7.0f
                                              << true;
    // The first sixteen samples have no finite value at all; they must set nonFinite without
    // touching the min and max of the two that follow.
    QTest::newRow("NAN in a whole block beside finite") << (QList<float>(16, NaN) << 4.0f << 5.0f) << true << 4.0f
                                                        << 5.0f << true;
    // The distance between the two, 6.8e38, does not fit in a float, so an axis worked out in
    // float would become infinite and fail the check on the range.
    QTest::newRow("float extremes") << QList<float>{-3.4e38f, 3.4e38f} << true << -3.4e38f << 3.4e38f << false;
    // clang-format on
}

void tst_TrendBuffer::specialValues()
{
    QFETCH(QList<float>, values);
    QFETCH(bool, hasValue);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(bool, nonFinite);

    // Larger than the longest row, so nothing is overwritten and each value reaches the summary.
    TrendBuffer buffer(64);
    for (int i = 0; i < values.size(); ++i) {
        MeasurementSnapshot s;
        s.Cycles = values[i];
        buffer.append(i * 10, s);
    }
    // One column over a span far longer than the samples gathers them all in a single summary.
    const std::vector<TrendSummary> one = DecimateTrend(buffer, TrendValue::Cycles, 0, 100000, 1);
    QCOMPARE(one.size(), std::size_t(1));
    QCOMPARE(one[0].hasValue, hasValue);
    QCOMPARE(one[0].nonFinite, nonFinite);
    if (hasValue) {
        QCOMPARE(one[0].min, min);
        QCOMPARE(one[0].max, max);
    }
    // The axis never comes out empty, infinite or NAN.
    const TrendRange range = AutoRange(one);
    QVERIFY(std::isfinite(range.lo) && std::isfinite(range.hi));
    QVERIFY(range.hi > range.lo);
    if (hasValue)
        QVERIFY(range.lo <= min && range.hi >= max);
}

// After 100 samples a ring of 32 holds numbers 68 to 99. Position, time and relay bits are all
// derived from the number, so a sample read from the wrong slot shows.
void tst_TrendBuffer::ringKeepsTheNewest()
{
    TrendBuffer buffer(32);
    for (int i = 0; i < 100; ++i) {
        MeasurementSnapshot s;
        s.Position = float(i);
        s.IoState = std::uint8_t(i & 3);
        buffer.append(i * 10, s);
    }
    QCOMPARE(buffer.size(), std::size_t(32));
    QCOMPARE(buffer.firstIndex(), std::uint64_t(68));
    QCOMPARE(buffer.endIndex(), std::uint64_t(100));
    for (std::uint64_t i = 68; i < 100; ++i) {
        QCOMPARE(buffer.valueAt(TrendValue::Position, i), float(i));
        QCOMPARE(buffer.timeAt(i), std::int64_t(i * 10));
        QCOMPARE(buffer.ioAt(i), std::uint8_t(i & 3));
    }
    // A stretch asked beyond what is kept is clipped to it.
    const TrendSummary s = buffer.summarize(TrendValue::Position, 0, 1000);
    QCOMPARE(s.from, std::uint64_t(68));
    QCOMPARE(s.to, std::uint64_t(100));
    QCOMPARE(s.min, 68.0f);
    QCOMPARE(s.max, 99.0f);

    // After clear() even a stretch that had samples before must give an empty summary.
    buffer.clear();
    QVERIFY(buffer.empty());
    QVERIFY(buffer.summarize(TrendValue::Position, 0, 1000).empty());
}

void tst_TrendBuffer::lookupsByTime()
{
    TrendBuffer buffer(16);
    MeasurementSnapshot s;
    // Gives indices 0 to 5 the times 100, 200, 200, 300, 300, 400. A late time is raised to the
    // one before it, because a search by time needs times that never go down.
    for (std::int64_t t : {100, 200, 200, 300, 250 /* late: kept at 300 */, 400})
        buffer.append(t, s);
    QCOMPARE(buffer.timeAt(4), std::int64_t(300));
    // lowerBound() is the first sample at or after the time: 200 finds the first of the two equal
    // ones, index 1, and 201 goes on to index 3. endIndex() means there is none.
    QCOMPARE(buffer.lowerBound(0), std::uint64_t(0));
    QCOMPARE(buffer.lowerBound(200), std::uint64_t(1));
    QCOMPARE(buffer.lowerBound(201), std::uint64_t(3));
    QCOMPARE(buffer.lowerBound(401), buffer.endIndex());
    // atOrBefore() is the last sample not later than the time: 299 gives index 2, the second one
    // at 200. Here too endIndex() stands for none, so callers must test for it before reading.
    QCOMPARE(buffer.atOrBefore(99), buffer.endIndex()); // nothing that early
    QCOMPARE(buffer.atOrBefore(100), std::uint64_t(0));
    QCOMPARE(buffer.atOrBefore(299), std::uint64_t(2));
    QCOMPARE(buffer.atOrBefore(100000), std::uint64_t(5));
}

void tst_TrendBuffer::statsSkipSpecialsAndFollowTheRing()
{
    // A ring of 32 fed 50 samples 0..49: it keeps 18..49.
    TrendBuffer buffer(32);
    for (int i = 0; i < 50; ++i) {
        MeasurementSnapshot s;
        // Index, time and speed are the same number here, apart from the two specials at 30 and
        // 31.
        s.Speed = i == 30 ? NaN : i == 31 ? Inf : float(i);
        buffer.append(i, s);
    }
    TrendStats st = buffer.stats(TrendValue::Speed, 0, 1000); // clipped to what is kept
    QCOMPARE(st.count, std::size_t(30));
    QCOMPARE(st.min, 18.0);
    QCOMPARE(st.max, 49.0);
    // The sum of 18 to 49 is 1072; without the 30 and 31 replaced by specials it is 1011, and
    // divided by 30 samples this gives 33.7.
    QCOMPARE(st.mean, (double(18 + 49) * 32 / 2 - 30 - 31) / 30);
    // The end is excluded, so this covers 30 and 31 alone. Only the count is checked, as there is
    // nothing to take a mean of.
    st = buffer.stats(TrendValue::Speed, 30, 32); // specials only
    QCOMPARE(st.count, std::size_t(0));
    st = buffer.stats(TrendValue::Speed, 40, 42);
    QCOMPARE(st.mean, 40.5);
}

void tst_TrendBuffer::autoRange_data()
{
    // clang-format off
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");

    QTest::newRow("spread: 5% margin") << 10.0f << 110.0f << 5.0 << 115.0;
    QTest::newRow("across zero: 5% margin") << -50.0f << 50.0f << -55.0 << 55.0;
    QTest::newRow("from zero: never below it") << 0.0f << 7700.0f << 0.0 << 8085.0;
    // The spread is 248 and the margin 12.4. The lower end would fall to -10.4, but data on one
    // side of zero does not push the axis across it, so it stops at 0.
    QTest::newRow("near zero: held at zero") << 2.0f << 250.0f << 0.0 << 262.4;
    QTest::newRow("up to zero: never above it") << -100.0f << 0.0f << -105.0 << 0.0;
    QTest::newRow("constant zero") << 0.0f << 0.0f << 0.0 << 2.0;
    // A small constant gets an axis 2 wide that starts at zero and lies on the side of its sign; a
    // large one, as in the next row, gets 10% on either side.
    QTest::newRow("constant small") << 0.5f << 0.5f << 0.0 << 2.0;
    QTest::newRow("constant large") << 250.0f << 250.0f << 225.0 << 275.0;
    QTest::newRow("constant negative") << -40.0f << -40.0f << -44.0 << -36.0;
    QTest::newRow("constant small negative") << -0.5f << -0.5f << -2.0 << 0.0;
    // clang-format on
}

void tst_TrendBuffer::autoRange()
{
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(double, lo);
    QFETCH(double, hi);
    // The smallest and largest value sit in different columns with an empty one between, so
    // AutoRange() has to join the columns and pass over the one without a value.
    TrendSummary a, b, empty;
    a.from = 0, a.to = 1, a.min = a.max = min, a.hasValue = true;
    b.from = 1, b.to = 2, b.min = b.max = max, b.hasValue = true;
    const TrendRange r = AutoRange({a, empty, b});
    // QCOMPARE allows doubles a tiny relative difference, but none against 0.0: an end held at
    // zero must be exactly zero.
    QCOMPARE(r.lo, lo);
    QCOMPARE(r.hi, hi);
}

void tst_TrendBuffer::niceStep_data()
{
    // clang-format off
    QTest::addColumn<double>("span");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<double>("step");
    QTest::newRow("10 in 5") << 10.0 << 5 << 2.0;
    // 0.7 / 7 may come out a hair away from 0.1 in binary; that must not tip the step to a
    // neighbouring size.
    QTest::newRow("0.7 in 7") << 0.7 << 7 << 0.1;
    // 1234 / 4 is 308.5, which goes up to the next round step, 500, so that no more than the
    // wanted number of steps fits the span.
    QTest::newRow("1234 in 4") << 1234.0 << 4 << 500.0;
    // A span of zero gives no step to round, so 1 is returned and callers never get a step of 0
    // from it.
    QTest::newRow("empty span") << 0.0 << 4 << 1.0;
    // clang-format on
}

void tst_TrendBuffer::niceStep()
{
    QFETCH(double, span);
    QFETCH(int, ticks);
    QFETCH(double, step);
    QCOMPARE(NiceStep(span, ticks), step);
}

// Runs without any application object, which these tests do not need.
QTEST_APPLESS_MAIN(tst_TrendBuffer)
#include "tst_TrendBuffer.moc"
