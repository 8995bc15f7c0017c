/*
 * Checks HidrawDevice without any hardware. The static helpers are tried on path strings and on a
 * descriptor in a temporary file, and a device built by hand without an open handle stands for one
 * the user may list but not open. Its write result comes from the event loop, so the test has to
 * wait for it.
 */
#include "device/hidraw/HidrawDevice.h"

#include <QTemporaryFile>
#include <QTest>
#include <optional>

#include <stdexcept>

using norvik::HidDeviceInfo;
using norvik::HidrawDevice;

class TestHidrawDevice : public QObject
{
    Q_OBJECT
private slots:
    void descriptorFilePath_data();
    void descriptorFilePath();
    void readsDescriptorFile();
    void missingDescriptorFile();
    void queryOnlyDevice();
};

void TestHidrawDevice::descriptorFilePath_data()
{
    // clang-format off
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("file");
    QTest::newRow("hidraw3") << "/dev/hidraw3" << "/sys/class/hidraw/hidraw3/device/report_descriptor";
    QTest::newRow("hidraw12") << "/dev/hidraw12" << "/sys/class/hidraw/hidraw12/device/report_descriptor";
    // clang-format on
}

void TestHidrawDevice::descriptorFilePath()
{
    QFETCH(QString, device);
    QTEST(HidrawDevice::descriptorFilePath(device), "file");
}

void TestHidrawDevice::readsDescriptorFile()
{
    // A numbered vendor device: output report 1 of 16 bytes, input 2 of 63.
    const QByteArray bytes = QByteArray::fromHex("0600ff0901a101"
                                                 "8501750895100901 9102"
                                                 "85027508953f0901 8102"
                                                 "c0");
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(bytes);
    // Closing flushes the bytes to disk before readDescriptor() opens the file by name. The file
    // itself stays until the QTemporaryFile is destroyed.
    file.close();
    const auto d = HidrawDevice::readDescriptor(file.fileName());
    QVERIFY(d);
    QVERIFY(d->usesReportIds());
    // Both lengths include the report ID byte: 16 + 1 and 63 + 1.
    QCOMPARE(d->outputReportLength(), 17);
    QCOMPARE(d->inputReportLength(), 64);
}

void TestHidrawDevice::missingDescriptorFile()
{
    // An unreadable file gives an empty result here, whereas outputReportLength() on a device
    // throws.
    QVERIFY(!HidrawDevice::readDescriptor(QStringLiteral("/nonexistent/report_descriptor")));
}

void TestHidrawDevice::queryOnlyDevice()
{
    // What a device the user may not open looks like: it answers queries
    // from enumeration, refuses I/O and releases its claim once.
    int released = 0;
    HidDeviceInfo info;
    info.path = QStringLiteral("/dev/hidraw-not-here");
    info.product = QStringLiteral("NORVI-K");
    info.vendorId = 0x1234;
    info.productId = 0x00AB;
    auto device = std::make_unique<HidrawDevice>(info, nullptr, [&released] { ++released; });
    QVERIFY(!device->hasReadWriteAccess());
    QCOMPARE(device->productName(), QStringLiteral("NORVI-K"));
    QCOMPARE(device->vendorId(), std::uint16_t(0x1234));
    QCOMPARE(device->productId(), std::uint16_t(0x00AB));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, device->outputReportLength());

    // An empty optional tells "not called back yet" apart from "called back with a failure".
    std::optional<bool> written;
    device->write({1, 0x1E, 0, 0}, [&written](bool ok, const QString &) { written = ok; });
    QVERIFY(!written); // told later, never from inside write()
    QTRY_VERIFY(written);
    QCOMPARE(*written, false);

    int handled = 0;
    device->setDataHandler([&handled](QByteArrayView) { ++handled; });
    QTest::qWait(50);
    QCOMPARE(handled, 0);
    // Taking the handler away must not give up the claim; only destroying the device does, and
    // exactly once.
    device->setDataHandler({});
    QCOMPARE(released, 0);
    device.reset();
    QCOMPARE(released, 1);
}

QTEST_GUILESS_MAIN(TestHidrawDevice)
#include "tst_HidrawDevice.moc"
