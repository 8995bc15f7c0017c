// The whole program on an emulated counter: the window in this process on the
// hidraw bus, and the norvik-pc executable itself in its own process.
#include "app/TForm1.h"
#include "cli/CommandLine.h"
#include "cli/HeadlessProgram.h"
#include "device/hidraw/HidrawBus.h"
#include "support/EmulatedCounter.h"
#include "support/OutputReport.h"
#include "views/settings/SettingsPage.h"
#include "views/widgets/MessageBox.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace norvik;
using norvik::test::EmulatedCounter;
using norvik::test::outputReportHex;

namespace {

// The bus notices a change within a rescan or two; the bound is for a hang
// only: a sanitized child on a loaded machine may take several.
constexpr int WithinRescan = HidrawBus::RescanIntervalMs * 15;

// The reports with this message code, as the node took them.
QList<QByteArray> reportsWith(const EmulatedCounter &counter, std::uint8_t code)
{
    QList<QByteArray> found;
    for (const QByteArray &r : counter.writtenReports())
        if (r.size() > 1 && std::uint8_t(r[1]) == code)
            found << r;
    return found;
}

// The command line in this process, on the hidraw bus main() makes.
struct CommandLineRun
{
    int status = -1;
    QString out, err;
    qint64 elapsedMs = 0;
};

CommandLineRun runCommandLine(const QStringList &args, int replyTimeoutMs = 3000)
{
    CommandLineRun run;
    HidrawBus bus(HidrawBus::Watch::Rescan);
    QTextStream out(&run.out), err(&run.err);
    HeadlessProgram program(bus, out, err);
    program.setReplyTimeout(replyTimeoutMs);
    QElapsedTimer clock;
    clock.start();
    run.status = program.run(CommandLine::Parse(QStringList{"norvik-pc"} + args));
    run.elapsedMs = clock.elapsed();
    return run;
}

} // namespace

Q_DECLARE_METATYPE(norvik::test::EmulatedCounter::WriteFault)

class tst_ProgramOnHidraw : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void windowSavesThroughTheNode();
    void slowWritesStallNeitherWindowNorReading();
    void commandLineOnMisbehavingWrites_data();
    void commandLineOnMisbehavingWrites();
    void answeredSetEndsBeforeItsTimeout();
    void setOnACounterSlowToTakeEveryWrite();
    void counterUnpluggedDuringABlockedWrite();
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
    QCOMPARE(reportsWith(counter, 0x1E), QList<QByteArray>{outputReportHex("1e")});
    QCOMPARE(reportsWith(counter, 0xA1), QList<QByteArray>{outputReportHex("a101")});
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
    QTRY_COMPARE(reportsWith(counter, 0x81),
                 QList<QByteArray>{outputReportHex("81"
                                                   "00007a43"
                                                   "804fc3c7"
                                                   "0000003f"
                                                   "02")});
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

void tst_ProgramOnHidraw::slowWritesStallNeitherWindowNorReading()
{
    // A counter that takes 4 s to accept each write (the kernel's USB timeout
    // is 5 s): a relay Save is three such writes, the command, the request
    // its acknowledgement makes and the answer to the configuration. The
    // window must stay responsive and the reading thread keep draining the
    // kernel's queue of 64 reports, or measurements are lost.
    EmulatedCounter counter; // 100 reports per second
    QTemporaryDir dir;
    HidrawBus bus;
    TForm1::Environment env;
    env.settingsDir = dir.path();
    env.decimalSeparator = QLatin1Char('.');
    TForm1 window(bus, env);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(reportsWith(counter, 0xA1).size(), 1);
    window.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentWidget(&window.settingsPage());
    counter.setWriteDelay(4000);
    counter.clearWrittenReports();

    // The longest time between two turns of the event loop.
    QElapsedTimer sinceBeat;
    qint64 longestStall = 0;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    connect(&heartbeat, &QTimer::timeout, &window, [&] { longestStall = std::max(longestStall, sinceBeat.restart()); });
    const quint64 lostBefore = counter.counter().measurementReportsLost();
    sinceBeat.start();
    heartbeat.start();
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("Btn_SavePK")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(reportsWith(counter, 0xA1).size(), 1, 30000);
    heartbeat.stop();
    const quint64 lost = counter.counter().measurementReportsLost() - lostBefore;
    qInfo("Save on a counter taking 4 s per write: longest GUI-thread stall %lld ms, %llu reports lost", longestStall,
          lost);
    QCOMPARE(reportsWith(counter, 0x81).size(), 1);
    QCOMPARE(reportsWith(counter, 0x1E).size(), 1);
    // A GUI thread that waited for a write would stall for its 4 s; a loaded
    // machine may hold the thread a while, not that long.
    QVERIFY2(longestStall < 3000, qPrintable(QStringLiteral("longest stall %1 ms").arg(longestStall)));
    // A reading thread that waited for one 4 s write would lose about 340
    // reports (the queue holds 64). The window's hand-off makes the reading
    // thread wait for the GUI thread, so a loaded machine that holds the GUI
    // thread for more than the queue's 0.64 s may lose a few: not that many.
    QVERIFY2(lost < 200,
             qPrintable(QStringLiteral("%1 reports lost, longest stall %2 ms").arg(lost).arg(longestStall)));
}

void tst_ProgramOnHidraw::commandLineOnMisbehavingWrites_data()
{
    // clang-format off
    using F = EmulatedCounter::WriteFault;
    QTest::addColumn<F>("fault");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString failed = QStringLiteral("norvik-pc: writing to the counter failed: ");
    QTest::newRow("EIO") << F::Eio << 0 << int(exitstatus::NoCounter) << "" << failed + "Input/output error\n";
    QTest::newRow("EPIPE") << F::Epipe << 0 << int(exitstatus::NoCounter) << "" << failed + "Broken pipe\n";
    QTest::newRow("ENODEV") << F::Enodev << 0 << int(exitstatus::NoCounter) << "" << failed + "No such device\n";
    QTest::newRow("short write") << F::ShortWrite << 0 << int(exitstatus::NoCounter) << ""
                                 << failed + "short write: 32 of 65 bytes\n";
    // Every write 4 s, the acknowledgement at once: the counter's 3 s to
    // answer start when the write has returned.
    QTest::newRow("4 s per write") << F::None << 4000 << int(exitstatus::Done) << "counter reset\n" << "";
    // clang-format on
}

void tst_ProgramOnHidraw::commandLineOnMisbehavingWrites()
{
    QFETCH(EmulatedCounter::WriteFault, fault);
    QFETCH(int, delayMs);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    EmulatedCounter counter;
    counter.counter().setStreaming(false);
    counter.setWriteFault(fault);
    counter.setWriteDelay(delayMs);
    // A failed write is told at once, not after the reply timeout: with
    // 60 s to answer, any wait for the answer would show.
    const CommandLineRun run =
        runCommandLine({"--reset-counter"}, fault == EmulatedCounter::WriteFault::None ? 3000 : 60000);
    QCOMPARE(run.err, err);
    QCOMPARE(run.out, out);
    QCOMPARE(run.status, status);
    if (fault != EmulatedCounter::WriteFault::None)
        QVERIFY2(run.elapsedMs < 30000, qPrintable(QStringLiteral("%1 ms").arg(run.elapsedMs)));
    QCOMPARE(counter.writes(0x91), fault == EmulatedCounter::WriteFault::None ? 1 : 0);
}

void tst_ProgramOnHidraw::answeredSetEndsBeforeItsTimeout()
{
    // A prompt counter: each wait ends with the answer, not with the reply
    // timeout. With 60 s to answer, a single wait that runs out would show;
    // the whole command on a busy machine stays far below that.
    EmulatedCounter counter;
    const CommandLineRun run = runCommandLine({"--set", "LED=3"}, 60'000);
    qInfo("--set LED=3 on a prompt counter: %lld ms", run.elapsedMs);
    QCOMPARE(run.status, int(exitstatus::Done));
    QVERIFY2(run.out.contains(QStringLiteral("15. LED = 3 (3)")), qPrintable(run.out));
    QVERIFY2(run.elapsedMs < 30'000, qPrintable(QStringLiteral("%1 ms").arg(run.elapsedMs)));
}

void tst_ProgramOnHidraw::setOnACounterSlowToTakeEveryWrite()
{
    // Every write takes 4 s, within the kernel's 5 s: the attach's request
    // for the configuration, the command and the request for the read-back
    // queue up behind each other, and each write's own bound counts from its
    // start, not from when it was queued.
    EmulatedCounter counter;
    counter.setWriteDelay(4000);
    const CommandLineRun run = runCommandLine({"--set", "P1=5"});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, int(exitstatus::Done));
    QVERIFY2(run.out.contains(QStringLiteral("1. P1 = 5")), qPrintable(run.out));
    QCOMPARE(counter.writes(0x81), 1);
}

void tst_ProgramOnHidraw::counterUnpluggedDuringABlockedWrite()
{
    // The counter goes away while the node holds the command's write: the
    // command ends once the link has let the counter go, not when the
    // write's bound runs out.
    EmulatedCounter counter;
    HidrawBus bus(HidrawBus::Watch::Rescan);
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    HeadlessProgram program(bus, out, err);
    // From the configuration on, the node holds every write.
    connect(&program.session(), &HeadlessSession::configurationReceived, this, [&] { counter.setWriteDelay(600'000); });
    QElapsedTimer sinceUnplug;
    QTimer held;
    held.setInterval(5);
    connect(&held, &QTimer::timeout, this, [&] {
        if (counter.pendingWrites() == 0)
            return;
        held.stop();
        counter.unplug();
        sinceUnplug.start();
    });
    connect(&program.session().link(), &DeviceLink::commandStarted, this, [&](quint64 number) {
        if (number > 1)
            held.start();
    });
    const int status = program.run(CommandLine::Parse({"norvik-pc", "--set", "LED=3"}));
    QVERIFY(sinceUnplug.isValid());
    const qint64 tookMs = sinceUnplug.elapsed();
    qInfo("counter unplugged during a held write: told after %lld ms", tookMs);
    QCOMPARE(status, int(exitstatus::NoCounter));
    QCOMPARE(outText, QString());
    // The link lets go of the counter on the failed read, or the write fails
    // with the node's ENODEV first: both tell at once.
    QVERIFY2(errText == u"norvik-pc: writing to the counter failed: the counter is no longer attached\n"
                 || errText == u"norvik-pc: writing to the counter failed: No such device\n",
             qPrintable(errText));
    // Only a hang until the write's own bound (10 s) exceeds this.
    QVERIFY2(tookMs < 2000, qPrintable(QString::number(tookMs)));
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
    QCOMPARE(reportsWith(counter, 0x1E).first(), outputReportHex("1e"));
    QCOMPARE(reportsWith(counter, 0xA1).first(), outputReportHex("a101"));
    QCOMPARE(program.state(), QProcess::Running);

    // Unplugged, then back on the same node before the next look: read again.
    for (int replug = 0; replug < 2; ++replug) {
        counter.unplug();
        counter.plug();
        QTRY_VERIFY_WITH_TIMEOUT(reportsWith(counter, 0xA1).size() >= 1, WithinRescan);
        QCOMPARE(reportsWith(counter, 0x1E).first(), outputReportHex("1e"));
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
