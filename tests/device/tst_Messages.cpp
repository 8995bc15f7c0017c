/*
 * Pins down the byte layout of the messages exchanged with the counter, using literal hex as the
 * reference. Values go through the float and integer helpers, each command is composed into a
 * buffer and compared with its expected bytes, and hand-built reports are decoded field by field.
 * The configuration report is also encoded again and must give back the same bytes. Everything
 * works on buffers in memory, so no device or window is involved.
 */
#include "device/ByteOps.h"
#include "device/Messages.h"

#include <QTest>

using namespace norvik;

namespace {
// Copies the first n bytes, n being the length a Compose function returned. The copy matters: a
// table row keeps its bytes when the same buffer is composed into again.
QByteArray head(const CommandBuffer &buf, int n)
{
    return QByteArray(reinterpret_cast<const char *>(buf.data()), n);
}
// Takes the array at its full size, so a comparison also covers its length and any trailing zeros.
QByteArray view(const auto &array)
{
    return QByteArray(reinterpret_cast<const char *>(array.data()), qsizetype(array.size()));
}
} // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which fill the table for
// the slot of the same name.
class tst_Messages : public QObject
{
    Q_OBJECT
private slots:
    void float32OnTheWire_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QByteArray>("wire");
        // 10.0f is 0x41200000 in IEEE 754 and travels lowest byte first, giving 00 00 20 41.
        QTest::newRow("10") << 10.0f << QByteArray::fromHex("00002041");
        QTest::newRow("999999") << 999999.0f << QByteArray::fromHex("F0237449");
        QTest::newRow("-99999") << -99999.0f << QByteArray::fromHex("804FC3C7");
    }
    void float32OnTheWire()
    {
        QFETCH(float, value);
        QFETCH(QByteArray, wire);
        std::uint8_t buf[4];
        bytes::writeFloat32(buf, 0, value);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), 4), wire);
        // QCOMPARE on floats allows a small relative difference; the byte comparison before it is
        // the exact check.
        QCOMPARE(bytes::readFloat32(wire, 0), value);
    }

    void int32ReadsSignedLittleEndian()
    {
        QCOMPARE(bytes::readInt32(QByteArray::fromHex("0A000000"), 0), 10);
        // FB FF FF FF is 0xFFFFFFFB, which is -5 in two's complement.
        QCOMPARE(bytes::readInt32(QByteArray::fromHex("FBFFFFFF"), 0), -5);
        // Past the end reads zeros: a short report.
        QCOMPARE(bytes::readInt32(QByteArray::fromHex("0A00"), 0), 10);
        // Offset 1 finds the single byte 00 and then the end, so the 0A before it must not leak
        // into the result.
        QCOMPARE(bytes::readInt32(QByteArray::fromHex("0A00"), 1), 0);
    }

    void commandsByteForByte_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("expected");
        // One buffer serves all rows, so head() has to run before the next Compose call overwrites
        // it.
        CommandBuffer b;
        int n = ComposeReadConfiguration(b);
        QTest::newRow("ReadConfiguration") << head(b, n) << QByteArray::fromHex("1E");
        n = ComposeConfigurationDone(b);
        QTest::newRow("ConfigurationDone") << head(b, n) << QByteArray::fromHex("A101");
        // One code byte, three floats and one single byte: 14 bytes in all.
        n = ComposeWriteRelaySettings(b, {999999.0f, -99999.0f, 10.0f, 2});
        QTest::newRow("WriteRelaySettings") << head(b, n)
                                            << QByteArray::fromHex("81"
                                                                   "F0237449"
                                                                   "804FC3C7"
                                                                   "00002041"
                                                                   "02");
        CounterSettings c;
        // DIV is a float in this command, so 10 becomes 00 00 20 41, while the configuration
        // report carries it as the integer 0A 00 00 00.
        c.FILT = 1, c.MEM = 0, c.IN = 2, c.CLR = 4, c.SPD = 1, c.DP = 3, c.DIV = 10.0f, c.OFFS = -99999.0f;
        n = ComposeWriteCounterSettings(b, c);
        QTest::newRow("WriteCounterSettings") << head(b, n)
                                              << QByteArray::fromHex("82"
                                                                     "01"
                                                                     "00"
                                                                     "02"
                                                                     "04"
                                                                     "01"
                                                                     "03"
                                                                     "00002041"
                                                                     "804FC3C7");
        n = ComposeWriteRs485Settings(b, {4, 7});
        QTest::newRow("WriteRs485Settings") << head(b, n) << QByteArray::fromHex("830407");
        n = ComposeWriteOtherSettings(b, {1, 5, 1});
        QTest::newRow("WriteOtherSettings") << head(b, n) << QByteArray::fromHex("84010501");
        n = ComposeResetCounter(b);
        QTest::newRow("ResetCounter") << head(b, n) << QByteArray::fromHex("91");
        n = ComposeRestoreFactorySettings(b);
        QTest::newRow("RestoreFactorySettings") << head(b, n) << QByteArray::fromHex("92");
    }
    void commandsByteForByte()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, expected);
        // Spaced hex makes a mismatch readable byte by byte, and a different length still fails.
        QCOMPARE(message.toHex(' '), expected.toHex(' '));
    }

    void configurationReportDecodes()
    {
        // Bytes 2 to 5, 18 and 19 are never set below, so the final round trip also requires the
        // encoder to leave them zero.
        QByteArray msg(40, '\0');
        msg[0] = char(0x1E);
        msg[1] = char(101);
        msg[6] = 9; // LED
        msg[7] = 2; // BEP
        msg[8] = 99; // RS2
        msg[9] = 4; // RS1
        msg[10] = 2; // DP
        msg[11] = 15; // FILT on, in the report's encoding
        msg[12] = 1; // MEM
        msg[13] = 2; // IN
        msg[14] = 3; // CLR
        msg[15] = 1; // PMOD
        msg[16] = 2; // SPD
        msg[17] = 1; // DISP
        // Replacing four bytes with four keeps the message at 40 bytes and the later offsets
        // valid.
        msg.replace(20, 4, QByteArray::fromHex("00004841")); // P1 12.5
        msg.replace(24, 4, QByteArray::fromHex("F0237449")); // P2 999999
        msg.replace(28, 4, QByteArray::fromHex("0000003F")); // PtIn 0.5
        msg.replace(32, 4, QByteArray::fromHex("0A000000")); // DIV 10 as an integer
        msg.replace(36, 4, QByteArray::fromHex("804FC3C7")); // OFFS -99999
        const ConfigurationReport r = DecodeConfigurationReport(msg);
        QCOMPARE(r.Version, 101);
        QCOMPARE(r.LED, 9);
        QCOMPARE(r.BEP, 2);
        QCOMPARE(r.RS2, 99);
        QCOMPARE(r.RS1, 4);
        QCOMPARE(r.DP, 2);
        QCOMPARE(r.FILT, 15);
        QCOMPARE(r.MEM, 1);
        QCOMPARE(r.IN, 2);
        QCOMPARE(r.CLR, 3);
        QCOMPARE(r.PMOD, 1);
        QCOMPARE(r.SPD, 2);
        QCOMPARE(r.DISP, 1);
        QCOMPARE(r.P1, 12.5f);
        QCOMPARE(r.P2, 999999.0f);
        QCOMPARE(r.PtIn, 0.5f);
        QCOMPARE(r.DIV, 10);
        QCOMPARE(r.OFFS, -99999.0f);
        // The simulated counter encodes what the program decodes.
        QCOMPARE(view(EncodeConfigurationReport(r)).toHex(), msg.toHex());
    }

    void measurementReportDecodes()
    {
        // After the code and IoState, four floats follow from offset 2 without padding: 2, 6, 10
        // and 14, for 18 bytes.
        const QByteArray msg = QByteArray::fromHex("20"
                                                   "13"
                                                   "00004841"
                                                   "00004040"
                                                   "00004441"
                                                   "0000C842");
        const MeasurementSnapshot m = DecodeMeasurementReport(msg);
        QCOMPARE(m.IoState, 0x13);
        QCOMPARE(m.Position, 12.5f);
        QCOMPARE(m.Cycles, 3.0f);
        QCOMPARE(m.Speed, 12.25f);
        QCOMPARE(m.PulseCount, 100.0f);
    }

    void shortReportReadsMissingBytesAsZero()
    {
        // Code, IoState and half of Position: the rest reads as zero.
        const MeasurementSnapshot m = DecodeMeasurementReport(QByteArray::fromHex("2013 0000"));
        QCOMPARE(m.IoState, 0x13);
        QCOMPARE(m.Position, 0.0f);
        QCOMPARE(m.PulseCount, 0.0f);
        // 0x65 is 101, so Version is present while DIV, at offset 32, lies wholly past the end.
        const ConfigurationReport r = DecodeConfigurationReport(QByteArray::fromHex("1E65"));
        QCOMPARE(r.Version, 101);
        QCOMPARE(r.DIV, 0);
        // Even a message without its code byte must decode to zeros.
        QCOMPARE(DecodeConfigurationReport(QByteArrayView()).Version, 0);
    }
};

// Creates a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_Messages)
#include "tst_Messages.moc"
