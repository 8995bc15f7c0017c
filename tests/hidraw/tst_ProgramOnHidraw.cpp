// The whole program on an emulated counter: the window in this process on the
// hidraw bus, and the norvik-pc executable itself in its own process.
#include "app/TForm1.h"
#include "device/hidraw/HidrawBus.h"
#include "support/EmulatedCounter.h"
#include "views/settings/SettingsPage.h"
#include "views/widgets/MessageBox.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace norvik;
using norvik::test::EmulatedCounter;

namespace {

constexpr int WithinRescan = HidrawBus::RescanIntervalMs * 3;

QByteArray report(const QByteArray &messageHex)
{
    QByteArray r(65, '\0');
    r[0] = 1;
    const QByteArray message = QByteArray::fromHex(messageHex);
    r.replace(1, message.size(), message);
    return r;
}

// The reports with this message code, as the node took them.
QList<QByteArray> reportsWith(const EmulatedCounter &counter, std::uint8_t code)
{
    QList<QByteArray> found;
    for (const QByteArray &r : counter.writtenReports())
        if (r.size() > 1 && std::uint8_t(r[1]) == code)
            found << r;
    return found;
}

} // namespace

class tst_ProgramOnHidraw : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void windowSavesThroughTheNode();
    void programExecutableOnTheEmulatedCounter();
};

void tst_ProgramOnHidraw::initTestCase()
{
    if (!EmulatedCounter::available())
        QSKIP("needs LD_PRELOAD=libumockdev-preload.so.0 (ctest sets it)");
    MessageBox::setAutoAnswer(true);
}

void tst_ProgramOnHidraw::windowSavesThroughTheNode()
{
    EmulatedCounter counter;
    counter.counter().setStreaming(false);
    QTemporaryDir dir;
    HidrawBus bus; // as main() makes it
    TForm1::Environment env;
    env.settingsDir = dir.path();
    env.decimalSeparator = QLatin1Char('.');
    TForm1 window(bus, env);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *status = window.findChild<QLineEdit *>(QStringLiteral("USBCOM_Status"));
    QTRY_COMPARE(status->text(), QStringLiteral("Połączono z NORVIK"));
    QTRY_COMPARE(reportsWith(counter, 0xA1).size(), 1);
    QCOMPARE(reportsWith(counter, 0x1E), QList<QByteArray>{report("1e")});
    QCOMPARE(reportsWith(counter, 0xA1), QList<QByteArray>{report("a101")});
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("Edit_P1"))->text(), QStringLiteral("100"));

    // A Save from the settings page, typed and clicked as the user does.
    window.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentWidget(&window.settingsPage());
    const auto type = [&window](const char *name, const QString &text) {
        auto *edit = window.findChild<QLineEdit *>(QLatin1String(name));
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    };
    type("Edit_P1", QStringLiteral("250"));
    type("Edit_P2", QStringLiteral("-200000")); // clamped to -99999
    type("Edit_Ptim", QStringLiteral("0.5"));
    auto *mode = window.findChild<QComboBox *>(QStringLiteral("ComboBoxPKMode"));
    QTest::keyClick(mode, Qt::Key_Down);
    QTest::keyClick(mode, Qt::Key_Down);
    counter.clearWrittenReports();
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("Btn_SavePK")), Qt::LeftButton);

    // 250, -99999, 0.5 as float32, mode 2; then the acknowledgement asks for
    // the configuration and the applied report is answered.
    QCOMPARE(reportsWith(counter, 0x81), QList<QByteArray>{report("81" "00007a43" "804fc3c7" "0000003f" "02")});
    QTRY_COMPARE(reportsWith(counter, 0xA1).size(), 1);
    QCOMPARE(reportsWith(counter, 0x1E).size(), 1);
    QCOMPARE(counter.counter().parameters().P1, 250.0f);
    QCOMPARE(counter.counter().parameters().PMOD, std::uint8_t(2));

    // Unplugged and back: connected again, the page filled again.
    counter.unplug();
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Brak polaczenia"), WithinRescan);
    counter.plug();
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Połączono z NORVIK"), WithinRescan);
    QTRY_COMPARE(reportsWith(counter, 0xA1).size(), 1);
}

void tst_ProgramOnHidraw::programExecutableOnTheEmulatedCounter()
{
    // The executable as installed: its own process, the hidraw bus that main()
    // makes, the same emulated machine through the preload it inherits.
    EmulatedCounter counter;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QVERIFY(env.value(QStringLiteral("UMOCKDEV_DIR")).size() > 0);
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QFileInfo(QStringLiteral(NORVIK_PROGRAM)).absolutePath()); // holds img/
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(NORVIK_PROGRAM), {});
    QVERIFY2(program.waitForStarted(30000), qPrintable(program.errorString()));
    const auto stop = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished(30000);
    });

    // Connect and the configuration exchange, byte for byte.
    QTRY_VERIFY_WITH_TIMEOUT(reportsWith(counter, 0xA1).size() >= 1, 30000);
    QCOMPARE(reportsWith(counter, 0x1E).first(), report("1e"));
    QCOMPARE(reportsWith(counter, 0xA1).first(), report("a101"));
    QCOMPARE(program.state(), QProcess::Running);

    // Unplugged, then back on the same node before the next look: read again.
    for (int replug = 0; replug < 2; ++replug) {
        counter.unplug();
        counter.plug();
        QTRY_VERIFY_WITH_TIMEOUT(reportsWith(counter, 0xA1).size() >= 1, WithinRescan);
        QCOMPARE(reportsWith(counter, 0x1E).first(), report("1e"));
    }
    // Unplugged for longer, then back.
    counter.unplug();
    QTest::qWait(HidrawBus::RescanIntervalMs / 2);
    counter.plug();
    QTRY_VERIFY_WITH_TIMEOUT(reportsWith(counter, 0xA1).size() >= 1, WithinRescan);
    QCOMPARE(program.state(), QProcess::Running);
}

QTEST_MAIN(tst_ProgramOnHidraw)
#include "tst_ProgramOnHidraw.moc"
