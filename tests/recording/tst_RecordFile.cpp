/*
 * Checks that a recording file holds whole lines only, whatever happens to the writes or the
 * process, and that unsuitable paths are refused. The executable has two roles: main() runs
 * recordUntilKilled when it is started with ChildArgument, and the tests otherwise. The kill test
 * starts this same executable as its child, follows the counts it prints, kills it and compares
 * them with the lines in the file. Two other tests replace the write function to force short,
 * interrupted and stalled writes. All tests share one temporary folder but use different file
 * names.
 */
#include "recording/RecordFile.h"
#include "recording/Recorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "support/SpecialFiles.h"
#include "support/TestFiles.h"

#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace norvik;
using norvik::test::readBytes;

namespace {

const char *const ChildArgument = "--record-until-killed";

// The child of the kill test: records at "100 / s." into `path` until it is
// killed, closing and reopening the file at every 51st record as the display
// timer would have it. After each record it prints the count, flushed.
int recordUntilKilled(const QString &path)
{
    AppState state;
    state.MeasurementsFlowing = 1;
    state.DecimalPlaces = 2;
    Recorder recorder(state);
    Recorder::Controls controls;
    controls.Acquisition = true;
    controls.RateIndex = 0;
    controls.Columns = {true, true, true, true, true, true, true};
    controls.Path = path;
    // The count goes up only when a tick reports a record, so the ticks in between repeat the same
    // values. The limit merely ends a child that nobody kills: at 100 records per second it takes
    // almost three hours.
    for (int written = 0; written < 1000000;) {
        state.Snapshot.Position = float(written) * 0.25f;
        state.Snapshot.Cycles = float(written);
        // True at counts 50, 101, 152 and so on, and on each tick until the next record is
        // written, so the request may be set several times.
        if (written % 51 == 50)
            state.RecordFileCloseRequest = 1;
        if (recorder.RecordingTick(controls).RecordWritten) {
            ++written;
            std::printf("%d\n", written);
            // Standard output is a pipe here and would be buffered in blocks. Unflushed counts
            // would be lost with SIGKILL and the parent would see too few.
            std::fflush(stdout);
        }
        ::usleep(200);
    }
    return 0;
}

} // namespace

class tst_RecordFile : public QObject
{
    Q_OBJECT
private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void appendsToExistingAndCreatesMissing();
    void cannotOpen_data();
    void cannotOpen();
    void specialFilesAreRefusedWithoutBlocking_data();
    void specialFilesAreRefusedWithoutBlocking();
    void shortWritesAndInterruptsAreCompleted();
    void uncompletableWriteIsCutBack();
    void killedWhileRecordingLeavesWholeLines();

private:
    QTemporaryDir m_dir;
};

void tst_RecordFile::appendsToExistingAndCreatesMissing()
{
    const QString path = m_dir.filePath("append.csv");
    {
        // The inner block closes this file, and so flushes it, before RecordFile opens the same
        // path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old;\r\n");
    }
    RecordFile file;
    QVERIFY(file.open(path));
    QVERIFY(file.append("a;\r\n"));
    // Written before append() returns, while the file stays open.
    QCOMPARE(readBytes(path), QByteArray("old;\r\na;\r\n"));
    file.close();
    QVERIFY(!file.isOpen());

    const QString fresh = m_dir.filePath("fresh.csv");
    // The same object is used again after close(), this time for a path that does not exist yet.
    QVERIFY(file.open(fresh));
    QVERIFY(file.append("\r\n"));
    QCOMPARE(readBytes(fresh), QByteArray("\r\n"));
}

void tst_RecordFile::cannotOpen_data()
{
    // clang-format off
    QTest::addColumn<QString>("path");
    QTest::newRow("empty") << QString();
    QTest::newRow("missing folder") << QStringLiteral("no/such/folder/x.csv");
    QTest::newRow("a folder") << QStringLiteral(".");
    // clang-format on
}

void tst_RecordFile::cannotOpen()
{
    QFETCH(QString, path);
    RecordFile file;
    QString error;
    // An empty path is passed on as it is, because joining it with the folder would make it a
    // different case. The "." row becomes the temporary folder itself.
    const QString full = path.isEmpty() ? path : m_dir.filePath(path);
    QVERIFY(!file.open(full, &error));
    QVERIFY(!file.isOpen());
    QVERIFY(!error.isEmpty());
    // A failed open must leave the object refusing data, not accepting lines that go nowhere.
    QVERIFY(!file.append("x;\r\n"));
}

void tst_RecordFile::specialFilesAreRefusedWithoutBlocking_data()
{
    // clang-format off
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << QStringLiteral("fifo");
    QTest::newRow("character device") << QStringLiteral("device");
    QTest::newRow("socket") << QStringLiteral("socket");
    // clang-format on
}

// Only a regular file is a recording file. A named pipe nobody reads must not
// hold the open (the window would freeze): it is refused at once, as the
// device and the socket are, with the same reason.
void tst_RecordFile::specialFilesAreRefusedWithoutBlocking()
{
    QFETCH(QString, kind);
    const QString path = m_dir.filePath(kind + QStringLiteral(".csv"));
    int socket = -1;
    QVERIFY(test::makeSpecialFile(kind, path, &socket));

    // Has to be set up before the open, which would otherwise hang the test if it waited for a
    // reader. fired() tells afterwards whether the help was needed.
    test::FifoUnblocker unblocker(path);
    RecordFile file;
    QString error;
    const bool opened = file.open(path, &error);
    unblocker.disarm();
    // Closed before the first check, since a failing QVERIFY leaves the function at once.
    if (socket >= 0)
        ::close(socket);
    QVERIFY2(!unblocker.fired(), "the open blocked until the pipe was read");
    QVERIFY(!opened);
    QVERIFY(!file.isOpen());
    QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EINVAL)));
    QVERIFY(!file.append("x;\r\n"));
    QVERIFY(!QFileInfo(path).isFile()); // nothing put in its place
}

void tst_RecordFile::shortWritesAndInterruptsAreCompleted()
{
    const QString path = m_dir.filePath("short.csv");
    RecordFile file;
    QVERIFY(file.open(path));
    int calls = 0;
    // Each third call fails with EINTR and the others take at most three bytes. If the whole rest
    // is offered each time, the first line's 20 bytes need seven successful writes and three
    // interrupted ones, ten calls in all. The second line's 4 bytes then take calls 11 and 13,
    // with 12 interrupted.
    file.setWriteFunction([&calls](int fd, const void *data, size_t size) -> ssize_t {
        ++calls;
        if (calls % 3 == 0) {
            errno = EINTR;
            return -1;
        }
        return ::write(fd, data, size > 3 ? 3 : size); // three bytes at a time
    });
    QVERIFY(file.append("7-3-2013;9:5:7:42;\r\n"));
    QVERIFY(file.append("1;\r\n"));
    QCOMPARE(readBytes(path), QByteArray("7-3-2013;9:5:7:42;\r\n1;\r\n"));
}

void tst_RecordFile::uncompletableWriteIsCutBack()
{
    const QString path = m_dir.filePath("full.csv");
    RecordFile file;
    QVERIFY(file.open(path));
    QVERIFY(file.append("1;\r\n"));
    int calls = 0;
    file.setWriteFunction([&calls](int fd, const void *data, size_t size) -> ssize_t {
        // Half of the ten bytes, "2;2;2", really reaches the file before the writes stall.
        // append() must take them out again, or the next record would continue a broken line.
        if (++calls == 1)
            return ::write(fd, data, size / 2);
        return 0; // no progress: the disk is full
    });
    QString error;
    QVERIFY(!file.append("2;2;2;2;\r\n", &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readBytes(path), QByteArray("1;\r\n"));
}

void tst_RecordFile::killedWhileRecordingLeavesWholeLines()
{
    const QString path = m_dir.filePath("killed.csv");
    QProcess child;
    // Starts this test's own executable; main() recognises the argument and records instead of
    // testing.
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QString::fromLatin1(ChildArgument), path});
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start();
    QVERIFY(child.waitForStarted());

    QByteArray out;
    int printed = 0;
    // Searches backwards for the newest complete count. With "399\n400\n4" the cut piece "4" is
    // skipped and 400 returned; with nothing complete the result is 0.
    const auto lastPrinted = [&] {
        const QList<QByteArray> counts = out.split('\n');
        for (auto it = counts.crbegin(); it != counts.crend(); ++it) {
            // Only a whole printed line counts; the last piece may be cut.
            if (it == counts.crbegin() && !out.endsWith('\n'))
                continue;
            if (!it->isEmpty())
                return it->toInt();
        }
        return 0;
    };
    QElapsedTimer waited;
    waited.start();
    // 400 records take about 4 s and include seven close requests, at counts 50 to 356, so the
    // kill comes after the file has been reopened several times.
    while (printed < 400 && waited.elapsed() < 30000) {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
        printed = lastPrinted();
    }
    QVERIFY2(printed >= 400, "the child did not record");
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));
    // QProcess reports an end by signal as a crash. A normal exit would mean that the child
    // stopped before it was killed.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    // Counts printed between the last read and the kill are still in the pipe. They must be added
    // before the comparison, or the file would seem to hold too many lines.
    out += child.readAllStandardOutput();
    printed = lastPrinted();

    const QByteArray data = readBytes(path);
    QVERIFY(data.endsWith("\r\n"));
    QList<QByteArray> lines = data.split('\n');
    // The data ends with \n, so the split leaves an empty last piece that is not a line.
    lines.removeLast();
    // A record may have reached the file just before its count was printed.
    QVERIFY2(lines.size() == printed || lines.size() == printed + 1,
             qPrintable(QStringLiteral("%1 lines, %2 records reported").arg(lines.size()).arg(printed)));
    // Each line must match from start to end, including the \r left by the split. The captured
    // field is the record number, which has to run on from 1 across the reopenings.
    static const QRegularExpression whole(
        QStringLiteral("^\\d+-\\d+-\\d+;\\d+:\\d+:\\d+:\\d+;(\\d+);LO;LO;\\d+\\.\\d\\d;0\\.00;\\d+;\\r$"));
    for (int i = 0; i < lines.size(); ++i) {
        const auto m = whole.match(QString::fromLatin1(lines[i]));
        QVERIFY2(m.hasMatch(), lines[i].constData());
        QCOMPARE(m.captured(1).toInt(), i + 1);
    }
}

int main(int argc, char **argv)
{
    // Decided before QTest sees the arguments, as the child's option is not one of its own. This
    // choice is why main() is written out instead of using a QTEST macro.
    if (argc == 3 && qstrcmp(argv[1], ChildArgument) == 0) {
        QCoreApplication app(argc, argv);
        return recordUntilKilled(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    tst_RecordFile tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_RecordFile.moc"
