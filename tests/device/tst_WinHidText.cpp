// What the Windows HID services hand back (strings in fixed buffers, the USB
// parent's location, device paths, report lengths, device notices), as
// recorded on Windows, turned into the program's terms.
#include "device/winhid/WinHidText.h"

#include <QTest>

using namespace norvik;
using namespace norvik::winhid;

// Checks conversion functions by feeding them literal values, so no device or window is needed. Qt
// Test pairs each slot with the slot of the same name plus _data, and runs it once per row of that
// table; samePath and errorText have no table and run once. Rows carry plain Qt and integer types,
// so a missing optional result is written as -1 and an enum as its int value. No state passes from
// one slot to another, so they can run alone or in any order.
class tst_WinHidText : public QObject
{
    Q_OBJECT
private slots:
    void strings_data()
    {
        QTest::addColumn<QString>("buffer"); // the whole buffer, NULs included
        QTest::addColumn<QString>("text");
        // The explicit length 21 (7 letters, the NUL, 13 more characters) keeps the text behind
        // the NUL in the buffer; without it fromUtf16 would stop at the NUL and the row would test
        // nothing.
        QTest::newRow("ended by a NUL") << QString::fromUtf16(u"NORVI-K\0garbage after", 21) << "NORVI-K";
        // The size passed on is 8, which leaves out QString's own terminator, so the length alone
        // has to end the text.
        QTest::newRow("fills the buffer, no NUL") << "ABCDEFGH"
                                                  << "ABCDEFGH";
        QTest::newRow("padded with blanks") << QString::fromUtf16(u"NORVI-K   \0", 11) << "NORVI-K";
        QTest::newRow("empty") << QString(QChar(0)) << "";
        QTest::newRow("Polish letters") << QString::fromUtf16(u"Licznik źródłowy\0", 17) << "Licznik źródłowy";
    }
    void strings()
    {
        QFETCH(QString, buffer);
        QFETCH(QString, text);
        QCOMPARE(StringFromBuffer(reinterpret_cast<const char16_t *>(buffer.utf16()), std::size_t(buffer.size())),
                 text);
        // A null buffer gives an empty string even when the stated length is not zero.
        QCOMPARE(StringFromBuffer(nullptr, 10), QString());
    }

    void ports_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("port");
        // The hub number comes first in the result, although the location names the port first.
        QTest::newRow("root hub port") << "Port_#0002.Hub_#0001"
                                       << "1-2";
        QTest::newRow("behind a hub") << "Port_#0004.Hub_#0003"
                                      << "3-4";
        // The padded numbers are decimal: 0010 and 0012 give 10 and 12, where reading them as
        // octal would give 8 and 10. Blanks around the location are allowed.
        QTest::newRow("any case, blanks") << " port_#0012.hub_#0010 "
                                          << "10-12";
        QTest::newRow("a driver's own text") << "USB Composite Device"
                                             << "";
        QTest::newRow("port 0") << "Port_#0000.Hub_#0001"
                                << "";
        QTest::newRow("empty") << ""
                               << "";
        // The whole text has to match, so a valid beginning is not enough.
        QTest::newRow("trailing words") << "Port_#0002.Hub_#0001 (extra)"
                                        << "";
    }
    void ports()
    {
        QFETCH(QString, location);
        QFETCH(QString, port);
        QCOMPARE(PortFromLocation(location), port);
    }

    void vendorAndProduct_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("vendor"); // -1: none found
        QTest::addColumn<int>("product");
        QTest::newRow("interface path")
            << R"(\\?\hid#vid_16c0&pid_05df#7&2f3e1b6a&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})" << 0x16c0
            << 0x05df;
        QTest::newRow("instance id, capitals") << R"(HID\VID_1A2B&PID_3C4D\7&2F3E&0&0000)" << 0x1a2b << 0x3c4d;
        QTest::newRow("with an interface number")
            << R"(\\?\hid#vid_04d8&pid_003f&mi_01#8&1&0&0000#{...})" << 0x04d8 << 0x003f;
        QTest::newRow("no ids") << R"(\\?\root#hid#0000#{4d1e55b2-f16f-11cf-88cb-001111000030})" << -1 << -1;
        // One unreadable number refuses the pair: the product here is valid hexadecimal, yet no
        // ids come back.
        QTest::newRow("not hexadecimal") << R"(\\?\hid#vid_zzzz&pid_0001#x)" << -1 << -1;
    }
    void vendorAndProduct()
    {
        QFETCH(QString, path);
        QFETCH(int, vendor);
        QFETCH(int, product);
        const std::optional<VidPid> ids = VidPidFromPath(path);
        // Presence is compared first, so the ids are read only when there are some.
        QCOMPARE(ids.has_value(), vendor >= 0);
        if (ids) {
            QCOMPARE(int(ids->vendorId), vendor);
            QCOMPARE(int(ids->productId), product);
        }
    }

    void samePath()
    {
        // SetupAPI spells the path in small letters, a device notice in capitals.
        QVERIFY(SamePath(u"\\\\?\\hid#vid_16c0&pid_05df#7&2f3e&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                         u"\\\\?\\HID#VID_16C0&PID_05DF#7&2F3E&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030}"));
        QVERIFY(
            !SamePath(u"\\\\?\\hid#vid_16c0&pid_05df#7&2f3e&0&0000", u"\\\\?\\hid#vid_16c0&pid_05df#7&2f3e&0&0001"));
        // Two empty paths do not count as the same device, though their text is equal.
        QVERIFY(!SamePath(u"", u""));
    }

    void reportLengths_data()
    {
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("output");
        QTest::addColumn<int>("length"); // -1: refused
        QTest::newRow("the counter: 64 bytes and the ID") << 65 << 65 << 65;
        // The two lengths differ here to show that the result follows the output length, not the
        // input length.
        QTest::newRow("a long report") << 65 << 513 << 513;
        QTest::newRow("no output report") << 9 << 0 << -1;
    }
    void reportLengths()
    {
        QFETCH(int, input);
        QFETCH(int, output);
        QFETCH(int, length);
        QString why;
        const std::optional<int> got = OutputReportLength(ReportLengths{input, output}, &why);
        QCOMPARE(got.value_or(-1), length);
        // The reason is filled in exactly when the length is refused, and stays empty on success.
        QCOMPARE(why.isEmpty(), got.has_value());
    }

    void notices_data()
    {
        QTest::addColumn<quint64>("event");
        QTest::addColumn<quint32>("type");
        QTest::addColumn<int>("notice");
        // DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE, DBT_DEVNODES_CHANGED;
        // DBT_DEVTYP_DEVICEINTERFACE (5), DBT_DEVTYP_VOLUME (2).
        QTest::newRow("interface arrived") << quint64(0x8000) << quint32(5) << int(Notice::Arrival);
        QTest::newRow("interface removed") << quint64(0x8004) << quint32(5) << int(Notice::Removal);
        QTest::newRow("tree changed") << quint64(0x0007) << quint32(0) << int(Notice::TreeChanged);
        // Same event as the arriving interface, but another device type: the event code alone does
        // not decide an arrival.
        QTest::newRow("a volume arrived") << quint64(0x8000) << quint32(2) << int(Notice::Other);
        QTest::newRow("query remove") << quint64(0x8001) << quint32(5) << int(Notice::Other);
    }
    void notices()
    {
        QFETCH(quint64, event);
        QFETCH(quint32, type);
        QFETCH(int, notice);
        QCOMPARE(int(ClassifyDeviceChange(std::uintptr_t(event), type)), notice);
    }

    void errorText()
    {
        // The line break that ends the system's text has to go before the number is added, or the
        // message would be split in two.
        QCOMPARE(ErrorText(5, QStringLiteral("Access is denied.\r\n")), QStringLiteral("Access is denied. (error 5)"));
        // With no system text, the number stands alone, without parentheses.
        QCOMPARE(ErrorText(1167, QString()), QStringLiteral("error 1167"));
    }
};

QTEST_APPLESS_MAIN(tst_WinHidText)
#include "tst_WinHidText.moc"
