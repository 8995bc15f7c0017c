#include "device/hidraw/ReportDescriptor.h"

#include <QRandomGenerator>
#include <QTest>

#include <climits>
#include <vector>

using norvik::ReportDescriptor;

namespace {

using Bytes = std::vector<std::uint8_t>;

ReportDescriptor parse(const Bytes &bytes)
{
    return ReportDescriptor::parse(std::span(bytes.data(), bytes.size()));
}

// A vendor-defined device with one 64-byte input and one 64-byte output
// report, no report IDs.
const Bytes vendor64 = {
    0x06, 0x00, 0xFF, // Usage Page (vendor)
    0x09, 0x01, // Usage
    0xA1, 0x01, // Collection (Application)
    0x15, 0x00, //   Logical Minimum 0
    0x26, 0xFF, 0x00, //   Logical Maximum 255
    0x75, 0x08, //   Report Size 8
    0x95, 0x40, //   Report Count 64
    0x09, 0x01, 0x81, 0x02, // Input (Data, Var, Abs)
    0x09, 0x01, 0x91, 0x02, // Output (Data, Var, Abs)
    0xC0, // End Collection
};

// Numbered reports: outputs 1, 2 and 4 of different sizes, input 3.
const Bytes numbered = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75,
    0x08, 0x95, 0x10, 0x09, 0x01, 0x91, 0x02, // ID 1: out 16 bytes
    0x85, 0x02, 0x75, 0x08, 0x95, 0x3F, 0x09, 0x01, 0x91, 0x02, // ID 2: out 63 bytes
    0x85, 0x03, 0x75, 0x08, 0x95, 0x20, 0x09, 0x01, 0x81, 0x02, // ID 3: in 32 bytes
    0x85, 0x04, 0x75, 0x01, 0x95, 0x05, 0x09, 0x01, 0x91, 0x02, // ID 4: out 5 bits
    0x85, 0x05, 0x75, 0x08, 0x95, 0x07, 0x09, 0x01, 0xB1, 0x02, // ID 5: feature 7 bytes
    0xC0,
};

// A boot keyboard: constant padding in both directions.
const Bytes keyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, // modifiers: 8 bits
    0x95, 0x01, 0x75, 0x08, 0x81, 0x01, // reserved byte (constant)
    0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, // LEDs: 5 bits
    0x95, 0x01, 0x75, 0x03, 0x91, 0x01, // LED padding (constant): 3 bits
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, // keys
    0xC0,
};

} // namespace

class TestReportDescriptor : public QObject
{
    Q_OBJECT
private slots:
    void lengths_data();
    void lengths();
    void reportsPerId();
    void pushPopRestoresGlobals();
    void pushPopMisuse_data();
    void pushPopMisuse();
    void truncatedPrefixes();
    void garbage_data();
    void garbage();
    void randomBytes();
    void hugeCounts();
};

void TestReportDescriptor::lengths_data()
{
    // clang-format off
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<bool>("ids");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("feature");
    QTest::addColumn<bool>("wellFormed");

    QTest::newRow("vendor 64 in/out, no IDs: ID byte still counted") << vendor64 << false << 65 << 65 << 0 << true;
    QTest::newRow("numbered: the longest output wins") << numbered << true << 33 << 64 << 8 << true;
    QTest::newRow("keyboard: constant padding counts") << keyboard << false << 9 << 2 << 0 << true;
    QTest::newRow("padding adds whole bytes")
        << Bytes{0x75, 0x08, 0x95, 0x01, 0x91, 0x02, 0x75, 0x10, 0x91, 0x03} << false << 0 << 4 << 0 << true;
    QTest::newRow("bits round up to a byte")
        << Bytes{0x75, 0x01, 0x95, 0x09, 0x91, 0x02} << false << 0 << 3 << 0 << true;
    QTest::newRow("long item skipped with its data")
        // Report Size 8, Count 2, long item whose data looks like Output and
        // Input items, then one real Output.
        << Bytes{0x75, 0x08, 0x95, 0x02, 0xFE, 0x04, 0x10, 0x91, 0x02, 0x81, 0x02, 0x91, 0x02}
        << false << 0 << 3 << 0 << true;
    QTest::newRow("long item truncated")
        << Bytes{0x75, 0x08, 0x95, 0x02, 0x91, 0x02, 0xFE, 0x10, 0x10, 0x91, 0x02} << false << 0 << 3 << 0 << false;
    QTest::newRow("no output items") << Bytes{0x75, 0x08, 0x95, 0x08, 0x81, 0x02} << false << 9 << 0 << 0 << true;
    QTest::newRow("empty") << Bytes{} << false << 0 << 0 << 0 << true;
    QTest::newRow("collections only") << Bytes{0xA1, 0x01, 0xA1, 0x00, 0xC0, 0xC0} << false << 0 << 0 << 0 << true;
    QTest::newRow("report size and count of 4-byte items")
        << Bytes{0x77, 0x08, 0x00, 0x00, 0x00, 0x97, 0x00, 0x01, 0x00, 0x00, 0x91, 0x02} << false << 0 << 257 << 0
        << true;
    QTest::newRow("zero-size data item means 0")
        << Bytes{0x75, 0x08, 0x95, 0x04, 0x91, 0x02, 0x94, 0x91, 0x02} << false << 0 << 5 << 0 << true;
    // clang-format on
}

void TestReportDescriptor::lengths()
{
    QFETCH(Bytes, bytes);
    const ReportDescriptor d = parse(bytes);
    QTEST(d.usesReportIds(), "ids");
    QTEST(d.inputReportLength(), "input");
    QTEST(d.outputReportLength(), "output");
    QTEST(d.featureReportLength(), "feature");
    QTEST(d.wellFormed(), "wellFormed");
}

void TestReportDescriptor::reportsPerId()
{
    const ReportDescriptor d = parse(numbered);
    const auto &r = d.reports();
    QCOMPARE(r.size(), std::size_t(5));
    QCOMPARE(r.at(1).output, 128u);
    QCOMPARE(r.at(2).output, 504u);
    QCOMPARE(r.at(3).input, 256u);
    QCOMPARE(r.at(3).output, 0u);
    QCOMPARE(r.at(4).output, 5u);
    QCOMPARE(r.at(5).feature, 56u);
}

void TestReportDescriptor::pushPopRestoresGlobals()
{
    const Bytes bytes = {
        0x85, 0x01, 0x75, 0x08, 0x95, 0x04, // ID 1, size 8, count 4
        0xA4, // Push
        0x85, 0x02, 0x75, 0x10, 0x95, 0x08, //   ID 2, size 16, count 8
        0x91, 0x02, //   Output: 128 bits to ID 2
        0xA4, 0x85, 0x03, 0x95, 0x01, 0x81, 0x02, 0xB4, // nested: ID 3 in 16 bits
        0x91, 0x02, //   Output: 128 more bits to ID 2
        0xB4, // Pop: back to ID 1, size 8, count 4
        0x91, 0x02, // Output: 32 bits to ID 1
    };
    const ReportDescriptor d = parse(bytes);
    QVERIFY(d.wellFormed());
    QVERIFY(d.usesReportIds());
    QCOMPARE(d.reports().at(1).output, 32u);
    QCOMPARE(d.reports().at(2).output, 256u);
    QCOMPARE(d.reports().at(3).input, 16u);
    QCOMPARE(d.outputReportLength(), 33);
}

void TestReportDescriptor::pushPopMisuse_data()
{
    // clang-format off
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<int>("output");

    QTest::newRow("pop on empty stack keeps the state")
        << Bytes{0x75, 0x08, 0x95, 0x02, 0xB4, 0x91, 0x02} << 3;
    Bytes deep = {0x75, 0x08, 0x95, 0x02};
    for (std::size_t i = 0; i < ReportDescriptor::MaxPushDepth + 10; ++i)
        deep.push_back(0xA4);
    deep.insert(deep.end(), {0x95, 0x03, 0x91, 0x02});
    QTest::newRow("push beyond the stack bound") << deep << 4;
    Bytes pops = {0x75, 0x08, 0x95, 0x02, 0xA4, 0x95, 0x05};
    for (int i = 0; i < 100; ++i)
        pops.push_back(0xB4);
    pops.insert(pops.end(), {0x91, 0x02});
    QTest::newRow("more pops than pushes") << pops << 3;
    // clang-format on
}

void TestReportDescriptor::pushPopMisuse()
{
    QFETCH(Bytes, bytes);
    const ReportDescriptor d = parse(bytes);
    QVERIFY(!d.wellFormed());
    QTEST(d.outputReportLength(), "output");
}

void TestReportDescriptor::truncatedPrefixes()
{
    // Every cut of a real descriptor parses to totals no larger than the whole.
    for (const Bytes *full : {&vendor64, &numbered, &keyboard}) {
        const ReportDescriptor whole = parse(*full);
        for (std::size_t n = 0; n <= full->size(); ++n) {
            const Bytes cut(full->begin(), full->begin() + std::ptrdiff_t(n));
            const ReportDescriptor d = parse(cut);
            QVERIFY(d.outputReportLength() <= whole.outputReportLength());
            QVERIFY(d.inputReportLength() <= whole.inputReportLength());
            QVERIFY(d.outputReportLength() >= 0 && d.inputReportLength() >= 0);
        }
    }
    // Cut inside the data of an item: what came before still counts.
    const ReportDescriptor d = parse(Bytes{0x75, 0x08, 0x95, 0x40, 0x81, 0x02, 0x96, 0x00});
    QVERIFY(!d.wellFormed());
    QCOMPARE(d.inputReportLength(), 65);
}

void TestReportDescriptor::garbage_data()
{
    // clang-format off
    QTest::addColumn<Bytes>("bytes");
    QTest::newRow("all 0xFF") << Bytes(300, 0xFF);
    QTest::newRow("all 0xFE: long items") << Bytes(300, 0xFE);
    QTest::newRow("all 0x00") << Bytes(300, 0x00);
    QTest::newRow("single long prefix") << Bytes{0xFE};
    QTest::newRow("reserved item types") << Bytes{0x0C, 0x1D, 0x01, 0x2E, 0x01, 0x02, 0x3F, 1, 2, 3, 4};
    // clang-format on
}

void TestReportDescriptor::garbage()
{
    QFETCH(Bytes, bytes);
    const ReportDescriptor d = parse(bytes);
    QVERIFY(d.outputReportLength() >= 0);
    QVERIFY(d.inputReportLength() >= 0);
    QVERIFY(d.featureReportLength() >= 0);
}

void TestReportDescriptor::randomBytes()
{
    // A fixed seed keeps a failure reproducible.
    QRandomGenerator rng(20240611);
    for (int round = 0; round < 2000; ++round) {
        Bytes bytes(rng.bounded(0, 200));
        for (auto &b : bytes)
            b = std::uint8_t(rng.bounded(256));
        const ReportDescriptor d = parse(bytes);
        QVERIFY(d.outputReportLength() >= 0);
        QVERIFY(d.inputReportLength() >= 0);
    }
}

void TestReportDescriptor::hugeCounts()
{
    // Size and Count at their 32-bit maximum, several times over: the totals
    // saturate instead of wrapping to something small.
    Bytes bytes = {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 4; ++i)
        bytes.insert(bytes.end(), {0x91, 0x02, 0x81, 0x02});
    const ReportDescriptor d = parse(bytes);
    QCOMPARE(d.outputReportLength(), INT_MAX);
    QCOMPARE(d.inputReportLength(), INT_MAX);

    // Just past what an int holds in bytes.
    const Bytes edge = {0x77, 0x00, 0x00, 0x00, 0x40, 0x95, 0x20, 0x91, 0x02}; // 2^30 x 32 bits = 2^32 bytes
    QCOMPARE(parse(edge).outputReportLength(), INT_MAX);

    // Large but representable.
    const Bytes big = {0x75, 0x08, 0x97, 0x00, 0x00, 0x01, 0x00, 0x91, 0x02}; // 65536 bytes
    QCOMPARE(parse(big).outputReportLength(), 65537);
}

QTEST_GUILESS_MAIN(TestReportDescriptor)
#include "tst_ReportDescriptor.moc"
