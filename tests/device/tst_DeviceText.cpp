// What a device's own strings become on a terminal, and how --device picks a
// device.
#include "device/DeviceSelector.h"
#include "device/DeviceText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace norvik;

// Two sets of checks: the escaping of device strings for display, and the parsing and matching of
// a --device argument. Both work on plain values and links in a temporary directory, so no HID
// device is needed.
class tst_DeviceText : public QObject
{
    Q_OBJECT
private slots:
    void escaped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "NORVI-K"
                               << "NORVI-K";
        // Only characters that could mislead a terminal or reader are escaped; letters outside
        // ASCII stay as they are.
        QTest::newRow("letters of any script")
            << QStringLiteral("Licznik źródłowy") << QStringLiteral("Licznik źródłowy");
        // Clears the screen, sets the title, forges a second line.
        QTest::newRow("terminal escapes and a forged line")
            << QStringLiteral("Gadget\x1b[2J\x1b]0;owned\a\nNORVI-K  [counter, read/write]")
            << QStringLiteral("Gadget\\x1b[2J\\x1b]0;owned\\x07\\nNORVI-K  [counter, read/write]");
        // Return, tab and newline have short escapes; other control characters take \x and two hex
        // digits, as DEL does here.
        QTest::newRow("carriage return, tab, DEL") << QStringLiteral("a\rb\tc\x7f") << QStringLiteral("a\\rb\\tc\\x7f");
        // Put together from a QChar because in a literal \x9b2J the 2 would be read as one more
        // hex digit.
        QTest::newRow("C1 control (8-bit CSI)") << QString(QChar(0x9B)) + "2J" << QStringLiteral("\\x9b2J");
        QTest::newRow("bidirectional override") << QStringLiteral("abc\u202Efed") << QStringLiteral("abc\\u202efed");
        QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QStringLiteral("a\\u2028b");
        // The backslash is doubled so that a name containing the characters \x1b cannot be
        // mistaken for an escaped control character.
        QTest::newRow("backslash itself") << QStringLiteral("a\\x1b") << QStringLiteral("a\\\\x1b");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QStringLiteral("\\ud800");
        // One letter stored as two UTF-16 units. A valid pair has to stay whole, although either
        // half alone would be escaped as in the row above.
        QTest::newRow("astral letter") << QStringLiteral("\U0001D400") << QStringLiteral("\U0001D400");
    }
    void escaped()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(EscapedDeviceText(text), shown);
    }

    // text is the argument; serial, port and path describe the one device it is tried on. For
    // invalid arguments those columns go unused, as selector() returns before building a device.
    void selector_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("serial") << "serial:ABC123" << true << "ABC123"
                                << ""
                                << "/dev/hidraw1" << true;
        QTest::newRow("serial differs in case") << "serial:abc123" << true << "ABC123"
                                                << ""
                                                << "/dev/hidraw1" << false;
        // A device with an empty serial number matches no serial selector, even if its port and
        // path are known.
        QTest::newRow("serial of a counter without") << "serial:ABC123" << true << ""
                                                     << "1-1"
                                                     << "/dev/hidraw1" << false;
        // Only the first colon separates the kind from the value, so serial numbers may contain
        // colons.
        QTest::newRow("serial with a colon") << "serial:A:B" << true << "A:B"
                                             << ""
                                             << "/dev/hidraw1" << true;
        QTest::newRow("port") << "port:1-1.2" << true << "X"
                              << "1-1.2"
                              << "/dev/hidraw1" << true;
        QTest::newRow("another port") << "port:1-1.2" << true << "X"
                                      << "1-1.3"
                                      << "/dev/hidraw1" << false;
        QTest::newRow("node") << "/dev/hidraw1" << true << ""
                              << ""
                              << "/dev/hidraw1" << true;
        // The wanted path is a prefix of this one, so the match has to cover the whole path.
        QTest::newRow("another node") << "/dev/hidraw1" << true << ""
                                      << ""
                                      << "/dev/hidraw10" << false;
        QTest::newRow("empty serial") << "serial:" << false << ""
                                      << ""
                                      << "" << false;
        QTest::newRow("bare name") << "hidraw1" << false << ""
                                   << ""
                                   << "" << false;
        QTest::newRow("unknown kind") << "usb:1-1" << false << ""
                                      << ""
                                      << "" << false;
    }
    void selector()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, serial);
        QFETCH(QString, port);
        QFETCH(QString, path);
        QFETCH(bool, admitted);
        QString error;
        const auto s = DeviceSelector::Parse(text, &error);
        QCOMPARE(s.has_value(), valid);
        if (!valid) {
            // The message has to name the option, so that the user can tell which argument was
            // refused.
            QVERIFY(error.contains(QStringLiteral("--device")));
            return;
        }
        HidDeviceInfo info;
        info.serial = serial;
        info.port = port;
        info.path = path;
        QCOMPARE(s->admits(info), admitted);
    }

    void selectorFollowsLinksAtEachLook()
    {
        // /dev/norvik/by-serial/X -> ../../hidrawN, as udev makes it; the
        // link may point elsewhere after a replug.
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("norvik/by-serial")));
        const QString link = dir.filePath(QStringLiteral("norvik/by-serial/ABC"));
        // A relative target counts from the directory of the link: two levels up from
        // norvik/by-serial is the temporary directory itself. No hidraw3 file is created there, so
        // the link has to be followed without its target existing.
        QVERIFY(QFile::link(QStringLiteral("../../hidraw3"), link));
        // Parsed once, before the link is changed. The later checks pass only if admits() follows
        // the link anew at each call instead of keeping the target found here.
        const auto s = DeviceSelector::Parse(link);
        QVERIFY(s);
        HidDeviceInfo info;
        info.path = dir.filePath(QStringLiteral("hidraw3"));
        QVERIFY(s->admits(info));
        QVERIFY(QFile::remove(link));
        // The second target is absolute, so both forms of link are covered.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("hidraw5")), link));
        QVERIFY(!s->admits(info));
        info.path = dir.filePath(QStringLiteral("hidraw5"));
        QVERIFY(s->admits(info));
    }
};

QTEST_GUILESS_MAIN(tst_DeviceText)
#include "tst_DeviceText.moc"
