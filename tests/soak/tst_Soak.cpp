// One million measurement reports through the window, recorded at the fastest
// rate on every column: memory, open files and threads must stay level.

#include "app/TForm1.h"
#include "device/DeviceLink.h"
#include "support/ReaderThreads.h"
#include "support/WindowFixture.h"
#include "views/measure/MeasurePage.h"
#include "views/measure/RecordingGroup.h"
#include "views/widgets/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

using namespace norvik;
using norvik::test::WindowFixture;

namespace {

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

// Open descriptors, leaving out the recording file: it is closed and opened
// again every 5.1 s, so whether it is open depends on the moment.
int openFiles(const QString &recordFile)
{
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        if (fd.symLinkTarget() != recordFile)
            ++n;
    return n;
}

// Heap bytes in use (not the resident size): what leaks grow, while the
// allocator's own keeping of freed pages, and other suites running beside this
// one, leave it alone.
qint64 heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

qint64 countLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qint64 lines = 0;
    while (!f.atEnd()) {
        const QByteArray chunk = f.read(1 << 20);
        lines += chunk.count('\n');
    }
    return lines;
}

// How many reports: a million by default; NORVIK_SOAK_REPORTS sets another
// figure for a quick look.
qint64 reportTarget()
{
    bool ok = false;
    const qint64 n = qEnvironmentVariable("NORVIK_SOAK_REPORTS").toLongLong(&ok);
    return ok && n >= 20000 ? n : 1000000;
}

} // namespace

class tst_Soak : public QObject
{
    Q_OBJECT
private slots:
    void millionReportsRecorded();
};

void tst_Soak::millionReportsRecorded()
{
    const qint64 target = reportTarget();
    constexpr qint64 baselineAt = 10000;

    WindowFixture f;
    f.window->show();
    QVERIFY(f.waitConnected());
    auto *group = f.window->measurePage().recordingGroup();
    const QString path = f.dir.filePath(QStringLiteral("soak.csv"));

    // Set up as a user would: the path through the dialog, every column, the
    // fastest rate, recording on.
    FileDialog::setNextFileName(path);
    QTest::mouseClick(f.find<QPushButton>("Button_SaveFilePath"), Qt::LeftButton);
    QCOMPARE(group->fileName(), path);
    for (const char *box : {"Checkbox_SaveDate", "Checkbox_SaveTime", "Checkbox_SaveDataCnt", "Checkbox_SaveOutput",
                            "Checkbox_SavePos", "Checkbox_SaveSpeed", "Checkbox_SaveCycles"}) {
        auto *check = f.find<QCheckBox>(box);
        if (!check->isChecked())
            QTest::mouseClick(check, Qt::LeftButton);
        QVERIFY(check->isChecked());
    }
    QCOMPARE(f.find<QComboBox>("ComboBox_AcquistionTime")->currentText(), QStringLiteral("100 / s."));
    QTest::mouseClick(f.find<QCheckBox>("Checkbox_Acquistion"), Qt::LeftButton);
    QVERIFY(group->acquisition());

    const Recorder &recorder = group->recorder();
    const std::int32_t firstNumber = recorder.RecordNumber;
    const auto recorded = [&] { return qint64(recorder.RecordNumber) - firstNumber; };
    const quint64 sentBefore = f.counter->measurementReportsSent();

    f.counter->setReportRate(0);
    f.counter->setStreaming(true);
    QElapsedTimer clock;
    clock.start();
    qint64 rssBaseline = -1;
    qint64 heapBaseline = -1;
    int fdBaseline = -1;
    while (recorded() < target) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (rssBaseline < 0 && recorded() >= baselineAt) {
            rssBaseline = residentBytes();
            heapBaseline = heapInUse();
            fdBaseline = openFiles(path);
        }
        QVERIFY2(clock.elapsed() < 20 * 60 * 1000, "the stream stalled");
    }
    f.counter->setStreaming(false);
    const double seconds = double(clock.elapsed()) / 1000.0;
    // Let the last reports in flight be handled.
    QTest::qWait(100);
    const qint64 rssEnd = residentBytes();
    const qint64 heapEnd = heapInUse();
    const int fdEnd = openFiles(path);
    const int readersEnd = test::readerThreads();

    QTest::mouseClick(f.find<QCheckBox>("Checkbox_Acquistion"), Qt::LeftButton); // closes the file
    QVERIFY(!recorder.RecordFileOpen());
    const qint64 records = recorded();
    const qint64 lines = countLines(path);
    const quint64 sent = f.counter->measurementReportsSent() - sentBefore;

    std::printf("soak: %lld reports sent, %lld recorded in %.1f s (%.0f per s)\n", (long long)sent, (long long)records,
                seconds, double(records) / seconds);
    std::printf("soak: RSS %.2f MiB at %lld, %.2f MiB at the end (%+.1f KiB)\n", double(rssBaseline) / 1048576.0,
                (long long)baselineAt, double(rssEnd) / 1048576.0, double(rssEnd - rssBaseline) / 1024.0);
    std::printf("soak: heap in use %.2f MiB at %lld, %.2f MiB at the end (%+.1f KiB)\n",
                double(heapBaseline) / 1048576.0, (long long)baselineAt, double(heapEnd) / 1048576.0,
                double(heapEnd - heapBaseline) / 1024.0);
    std::printf("soak: open files %d -> %d, reading threads %d, lines in the file %lld\n", fdBaseline, fdEnd,
                readersEnd, (long long)lines);
    std::fflush(stdout);

    QVERIFY(records >= target);
    QCOMPARE(lines, records);
    // The resident size is only printed: it moves with the allocator and with
    // whatever else runs on the machine. What the program keeps is the heap in use.
    QVERIFY2(heapEnd - heapBaseline <= 1024 * 1024, "heap in use grew by more than 1 MiB");
    QVERIFY2(fdEnd <= fdBaseline, "open files grew");
    QCOMPARE(readersEnd, 1); // one counter, one reading thread
    QVERIFY(MessageBox::shown().isEmpty());
    QCOMPARE(f.window->link().LinkActive, DeviceLink::LinkUp);
}

QTEST_MAIN(tst_Soak)
#include "tst_Soak.moc"
