// norvik-pc-demo as a user runs it: a separate process, no display.
#include "support/DemoProgram.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using norvik::test::demoPath;
using norvik::test::linesOf;
using norvik::test::withoutDisplay;

namespace {

// The status stays -1 when the process does not start, hangs or crashes. No row expects -1, so
// such a run cannot pass for a normal exit.
struct Run
{
    int status = -1;
    QString out, err;
};

Run runDemo(const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(withoutDisplay());
    p.start(demoPath(), args);
    Run r;
    // On this early return the destructor of QProcess kills a process that is still running, so a
    // hung run does not outlive its test.
    if (!p.waitForFinished(60'000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.status = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

// Runs that end by themselves go through runDemo. Tests that must act on a live process, or need a
// shell around it, drive QProcess directly.
class tst_DemoProgram : public QObject
{
    Q_OBJECT
private slots:
    void answersWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        // out and err are fragments to be found in the two streams, not the whole output.
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--record <FILE>"
                              << "";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "norvik-pc 1.01"
                                 << "";
        QTest::newRow("unknown option") << QStringList{"--rate", "fast"} << 1 << ""
                                        << "no command";
        QTest::newRow("list") << QStringList{"--list"} << 0
                              << "NORVI-K  serial:SIM0001  (no port)  [counter, read/write]"
                              << "";
        QTest::newRow("list as JSON") << QStringList{"--list", "--json"} << 0 << "\"serial\": \"SIM0001\""
                                      << "";
        QTest::newRow("get from the named counter")
            << QStringList{"--device", "serial:SIM0001", "--get"} << 0 << "3. PtIn = 1\n"
            << "";
        // A well-formed selector that matches no counter ends with 2, while one that cannot be
        // read, such as hidraw3 below, ends with 1.
        QTest::newRow("no counter by that serial") << QStringList{"--device", "serial:B", "--get"} << 2 << ""
                                                   << "no counter matches --device serial:B";
        QTest::newRow("bad selector") << QStringList{"--device", "hidraw3", "--get"} << 1 << ""
                                      << "--device";
        QTest::newRow("get") << QStringList{"--get"} << 0 << "3. PtIn = 1\n"
                             << "";
        QTest::newRow("set refused") << QStringList{"--set", "P1=abc"} << 1 << ""
                                     << "P1";
        QTest::newRow("set") << QStringList{"--set", "LED=2", "--json"} << 0 << "\"LED\": {"
                             << "";
    }
    void answersWithoutADisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run r = runDemo(args);
        QCOMPARE(r.status, status);
        // The actual output is passed as the message, so a failed row shows what the program
        // printed.
        QVERIFY2(r.out.contains(out), qPrintable(r.out));
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
    }

    void signalLeavesWholeLinesAsReported_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void signalLeavesWholeLinesAsReported()
    {
        QFETCH(int, signalNumber);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("r.csv"));
        QProcess p;
        p.setProcessEnvironment(withoutDisplay());
        p.start(demoPath(), {"--record", file, "--columns", "number,position,speed", "--rate", "100 / s."});
        QVERIFY(p.waitForStarted());
        // Waits for 30 lines, about 0.3 s of recording at 100 per second, so that the signal
        // arrives in the middle of a recording and not during start-up.
        QTRY_VERIFY_WITH_TIMEOUT(linesOf(norvik::test::readBytes(file)).size() >= 30, 30'000);
        QCOMPARE(::kill(pid_t(p.processId()), signalNumber), 0);
        QVERIFY(p.waitForFinished(30'000));
        // The default action of these signals would end the process by signal, which QProcess
        // reports as CrashExit. A normal exit with 0 shows that the program caught the signal and
        // finished by itself.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);

        const QByteArray bytes = norvik::test::readBytes(file);
        // A line cut by the signal would most likely be the last, so the file's end is checked
        // before the single lines.
        QVERIFY(bytes.endsWith("\r\n"));
        const QList<QByteArray> lines = linesOf(bytes);
        // Three columns, each closed by a semicolon. The lines are split at \n, so the \r is still
        // there to be matched. Position and speed may be negative, the record number may not.
        const QRegularExpression whole(QStringLiteral("^(\\d+);-?\\d+;-?\\d+;\r$"));
        for (int i = 0; i < lines.size(); ++i) {
            const auto m = whole.match(QString::fromLatin1(lines[i]));
            QVERIFY2(m.hasMatch(), lines[i].constData());
            // Index 0 must hold record 1, index 29 record 30: a lost or repeated record shifts the
            // numbers and fails here.
            QCOMPARE(m.captured(1).toInt(), i + 1);
        }
        const QString err = QString::fromUtf8(p.readAllStandardError());
        const QRegularExpression reported(QStringLiteral("(\\d+) records written to "));
        const auto m = reported.match(err);
        QVERIFY2(m.hasMatch(), qPrintable(err));
        // The count the program reports on its way out must equal the lines found in the file.
        QCOMPARE(m.captured(1).toInt(), lines.size());
    }

    void recordsForADuration()
    {
        QTemporaryDir dir;
        // Given without an extension on purpose: the recording is looked for in d.csv below.
        const QString file = dir.filePath(QStringLiteral("d"));
        const Run r = runDemo({"--record", file, "--rate", "10 / s.", "--for", "1500ms"});
        QCOMPARE(r.status, 0);
        // About 15 records; the exact number depends on the moment the counter
        // is found, not on the test.
        const qsizetype n = linesOf(norvik::test::readBytes(file + QStringLiteral(".csv"))).size();
        QVERIFY2(n > 0, qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("%1 records written").arg(n)), qPrintable(r.err));
    }

    void recordToAPipeClosedEarly()
    {
        // `| head -n 5`: the reader takes five records and goes; the
        // recording ends cleanly instead of dying of SIGPIPE.
        QProcess p;
        p.setProcessEnvironment(withoutDisplay());
        // bash puts the first argument after the command into $0, so the program's path needs no
        // quoting of its own. With pipefail a failure of the recorder becomes the pipeline's
        // status; otherwise head's 0 would hide it.
        const QString command = QStringLiteral("set -o pipefail; \"$0\" --record - --columns number | head -n 5");
        p.start(QStringLiteral("bash"), {"-c", command, demoPath()});
        QVERIFY(p.waitForFinished(60'000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Had the recorder died of SIGPIPE, bash would report 141, which is 128 plus signal 13.
        QVERIFY2(p.exitCode() == 0, qPrintable(err));
        QCOMPARE(p.readAllStandardOutput(), QByteArray("1;\r\n2;\r\n3;\r\n4;\r\n5;\r\n"));
        QVERIFY2(err.contains(QStringLiteral("standard output was closed by its reader")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("records written to standard output")), qPrintable(err));
    }

    void secondRecorderProcessIsRefused()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("line1.csv"));
        QProcess first;
        first.setProcessEnvironment(withoutDisplay());
        // The 60 s are only an upper limit; SIGTERM ends this run much earlier.
        first.start(demoPath(), {"--record", file, "--columns", "number", "--rate", "10 / s.", "--for", "60s"});
        QVERIFY(first.waitForStarted());
        // Past the first close request (5.1 s), so the file has been closed
        // and opened again in between: still held.
        QTRY_VERIFY_WITH_TIMEOUT(linesOf(norvik::test::readBytes(file)).size() >= 60, 30'000);

        // The first process is still recording here, so this run must end with 3 and name both the
        // file and the process that holds it.
        const Run second = runDemo({"--record", file, "--records", "3"});
        QCOMPARE(second.status, 3);
        QVERIFY2(second.err.contains(file), qPrintable(second.err));
        QVERIFY2(second.err.contains(QStringLiteral("in use by another recorder (process %1").arg(first.processId())),
                 qPrintable(second.err));

        QCOMPARE(::kill(pid_t(first.processId()), SIGTERM), 0);
        // The end has to be awaited before the file is read and reused; until then the first
        // process may still write to it or hold it.
        QVERIFY(first.waitForFinished(30'000));
        QCOMPARE(first.exitCode(), 0);
        // Every line the first one's: numbers 1, 2, 3 ... without a gap or a
        // stranger.
        const QList<QByteArray> lines = linesOf(norvik::test::readBytes(file));
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines[i], QByteArray::number(i + 1) + ";\r");

        // Once it has ended, the file is free.
        const Run third = runDemo({"--record", file, "--records", "3", "--columns", "number"});
        QCOMPARE(third.status, 0);
    }
};

// No widget is used in this process either, so a QCoreApplication is enough and the test needs no
// display.
QTEST_GUILESS_MAIN(tst_DemoProgram)
#include "tst_DemoProgram.moc"
