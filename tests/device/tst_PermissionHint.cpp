// A counter that is plugged in but may not be opened: the window keeps its
// disconnected state and says why, on the connection-status field's tooltip
// and once on standard error.

#include "device/PermissionHint.h"
#include "support/WindowFixture.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace norvik;
using norvik::test::WindowFixture;

namespace {

QStringList g_warnings;

void collect(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
}

int permissionLines()
{
    return int(g_warnings.filter(QStringLiteral("no permission")).size());
}

SimBus::DeviceSetup refusedCounter(const std::shared_ptr<SimCounter> &counter)
{
    SimBus::DeviceSetup setup = SimBus::counterSetup(counter);
    setup.permissionDenied = true;
    return setup;
}

} // namespace

class tst_PermissionHint : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        g_warnings.clear();
        qInstallMessageHandler(collect);
    }
    void cleanup() { qInstallMessageHandler(nullptr); }

    void hintThroughTheWindow();
    void otherRefusalsGiveNoHint();
    void helpfulGroup_data();
    void helpfulGroup();
};

void tst_PermissionHint::hintThroughTheWindow()
{
    WindowFixture::Options o;
    o.plugCounter = false;
    WindowFixture f(o);
    auto *status = f.find<QLineEdit>("USBCOM_Status");
    const QString node = f.bus.plug(refusedCounter(f.counter));

    QTRY_VERIFY(!status->toolTip().isEmpty());
    // The described state stays: no connection, nothing attached.
    QCOMPARE(status->text(), QStringLiteral("Brak polaczenia"));
    QCOMPARE(f.window->link().LinkActive, 0);
    QVERIFY(status->toolTip().contains(node));
    QVERIFY(status->toolTip().contains(QStringLiteral("60-norvik-pc.rules")));
    QVERIFY(status->toolTip().contains(QStringLiteral("uprawnień")));
    QCOMPARE(permissionLines(), 1);
    QVERIFY(g_warnings.constLast().contains(node));

    // Looked at again while it stays: the hint stays, the line is not repeated.
    QSignalSpy looks(&f.bus, &HidBus::deviceChange);
    f.bus.announce();
    f.bus.announce();
    QTRY_COMPARE(looks.size(), 2);
    QCOMPARE(f.window->link().deviceLines().size(), 1);
    QCOMPARE(permissionLines(), 1);
    QVERIFY(status->toolTip().contains(node));

    // The language switch renders it again.
    auto *language = f.find<QComboBox>("siLangCombo1");
    language->setCurrentIndex(1);
    f.window->siLangCombo1Change();
    QVERIFY(status->toolTip().contains(QStringLiteral("may not open ") + node));

    // Gone and back: a new appearance, told again.
    f.bus.unplug(node);
    QTRY_VERIFY(status->toolTip().isEmpty());
    const QString again = f.bus.plug(refusedCounter(f.counter));
    QTRY_COMPARE(permissionLines(), 2);
    QVERIFY(status->toolTip().contains(again));

    // The rule installed and the counter replugged: it connects, the hint goes.
    f.bus.unplug(again, false);
    f.bus.plug(SimBus::counterSetup(f.counter));
    QVERIFY(f.waitConnected());
    QCOMPARE(status->toolTip(), QString());
    QCOMPARE(permissionLines(), 2);
}

void tst_PermissionHint::otherRefusalsGiveNoHint()
{
    WindowFixture::Options o;
    o.plugCounter = false;
    WindowFixture f(o);
    auto *status = f.find<QLineEdit>("USBCOM_Status");

    // Another device refused for permission, and a counter opened query-only
    // for another reason: no word about permissions.
    SimBus::DeviceSetup keyboard;
    keyboard.info.product = QStringLiteral("USB Keyboard");
    keyboard.permissionDenied = true;
    f.bus.plug(keyboard, false);
    SimBus::DeviceSetup busy = SimBus::counterSetup(f.counter);
    busy.readWrite = false;
    f.bus.plug(busy);
    QTRY_COMPARE(f.window->link().deviceLines().size(), 2);
    QCOMPARE(status->text(), QStringLiteral("Brak polaczenia"));
    QCOMPARE(status->toolTip(), QString());
    QCOMPARE(permissionLines(), 0);
}

void tst_PermissionHint::helpfulGroup_data()
{
    // clang-format off
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("rootGroup");
    QTest::addColumn<bool>("named");

    QTest::newRow("crw------- root root") << 0600 << true << false;
    QTest::newRow("crw-rw---- root root") << 0660 << true << false;
    QTest::newRow("crw-r----- root other") << 0640 << false << false;
    QTest::newRow("crw-rw---- root other") << 0660 << false << true;
    // clang-format on
}

void tst_PermissionHint::helpfulGroup()
{
    QFETCH(int, mode);
    QFETCH(bool, rootGroup);
    QFETCH(bool, named);
    if (geteuid() != 0)
        QSKIP("giving a file to another group needs root");

    QTemporaryDir dir;
    const QString node = dir.filePath(QStringLiteral("hidraw0"));
    QFile(node).open(QIODevice::WriteOnly);
    const QByteArray native = QFile::encodeName(node);
    const gid_t group = rootGroup ? 0 : 20;
    QCOMPARE(chown(native.constData(), 0, group), 0);
    QCOMPARE(chmod(native.constData(), mode_t(mode)), 0);

    const QString found = PermissionHint::HelpfulGroup(node);
    QCOMPARE(!found.isEmpty(), named);
    QCOMPARE(PermissionHint::ToolTip(2, node, found).contains(QStringLiteral("join the group")), named);
    QCOMPARE(PermissionHint::HelpfulGroup(dir.filePath(QStringLiteral("gone"))), QString());
}

QTEST_MAIN(tst_PermissionHint)
#include "tst_PermissionHint.moc"
