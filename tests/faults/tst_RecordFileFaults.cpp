// The window recording while its record file fails: a full disk, a folder
// that is a file, a read-only file system, and paths that are no regular file.
// Each case drives the whole program (TForm1 on the simulated counter).

#include "app/TForm1.h"
#include "core/Colours.h"
#include "support/Palette.h"
#include "support/SmallDisk.h"
#include "support/SpecialFiles.h"
#include "support/TestFiles.h"
#include "support/WindowFixture.h"
#include "views/measure/MeasurePage.h"
#include "views/measure/RecordingGroup.h"
#include "views/widgets/MessageBox.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

using namespace norvik;
using norvik::test::baseColour;
using norvik::test::fillDisk;
using norvik::test::readBytes;
using norvik::test::SmallDisk;
using norvik::test::WindowFixture;

namespace {

// Every line whole: the file is empty or ends in CR LF, and holds no lone CR or LF.
bool onlyWholeLines(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return true;
    if (!bytes.endsWith("\r\n"))
        return false;
    return bytes.count('\n') == bytes.count("\r\n") && bytes.count('\r') == bytes.count("\r\n");
}

} // namespace

class tst_RecordFileFaults : public QObject
{
    Q_OBJECT
private slots:
    void init() { MessageBox::clearShown(); }

    void recordingFileFailures_data();
    void recordingFileFailures();
};

void tst_RecordFileFaults::recordingFileFailures_data()
{
    // clang-format off
    QTest::addColumn<QString>("kind");
    // Which failures really happen as root: permission bits do not stop root,
    // so "no permission" is a folder that is a file (ENOTDIR) and a read-only
    // file system (EROFS); the full disk is a small tmpfs (ENOSPC).
    QTest::newRow("full disk") << QStringLiteral("full");
    QTest::newRow("folder is a file") << QStringLiteral("notdir");
    QTest::newRow("read-only file system") << QStringLiteral("readonly");
    // No regular file: refused without opening it, the window never waits on it.
    QTest::newRow("named pipe") << QStringLiteral("fifo");
    QTest::newRow("character device") << QStringLiteral("device");
    QTest::newRow("socket") << QStringLiteral("socket");
    // clang-format on
}

// The recording file fails under a running recording: no partial line, the
// edit turns salmon red with the reason as its tooltip, and recording picks up
// again once the cause is gone.
void tst_RecordFileFaults::recordingFileFailures()
{
    QFETCH(QString, kind);
    std::unique_ptr<SmallDisk> disk;
    std::unique_ptr<test::FifoUnblocker> unblocker;
    QString path;
    int expectedErrno = 0;
    int socket = -1;
    const bool special =
        kind == QLatin1String("fifo") || kind == QLatin1String("device") || kind == QLatin1String("socket");
    WindowFixture f;
    f.window->show();
    QVERIFY(f.waitConnected());
    auto *group = f.window->measurePage().recordingGroup();
    auto *edit = f.find<QLineEdit>("Edit_FileName");
    const QColor normal = baseColour(edit);

    if (kind == QLatin1String("notdir")) {
        QFile blocker(f.dir.filePath(QStringLiteral("records")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        path = f.dir.filePath(QStringLiteral("records/run.csv"));
        expectedErrno = ENOTDIR;
    } else if (special) {
        path = f.dir.filePath(QStringLiteral("special.csv"));
        QVERIFY(test::makeSpecialFile(kind, path, &socket));
        unblocker = std::make_unique<test::FifoUnblocker>(path);
        expectedErrno = EINVAL;
    } else {
        disk = std::make_unique<SmallDisk>(kind == QLatin1String("full") ? 0 : MS_RDONLY);
        if (!disk->mounted)
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + disk->why));
        path = disk->file(QStringLiteral("run.csv"));
        if (kind == QLatin1String("full")) {
            QVERIFY(fillDisk(disk->file(QStringLiteral("filler")), 6000));
            expectedErrno = ENOSPC;
        } else {
            expectedErrno = EROFS;
        }
    }

    FileDialog::setNextFileName(path);
    QTest::mouseClick(f.find<QPushButton>("Button_SaveFilePath"), Qt::LeftButton);
    QCOMPARE(group->fileName(), path);
    for (const char *box : {"Checkbox_SaveDataCnt", "Checkbox_SaveOutput", "Checkbox_SaveSpeed", "Checkbox_SaveCycles"})
        QTest::mouseClick(f.find<QCheckBox>(box), Qt::LeftButton);
    QTest::mouseClick(f.find<QCheckBox>("Checkbox_Acquistion"), Qt::LeftButton);
    QVERIFY(group->acquisition());
    f.counter->setReportRate(0);
    f.counter->setStreaming(true);

    const QString reason = QString::fromLocal8Bit(std::strerror(expectedErrno));
    QTRY_COMPARE_WITH_TIMEOUT(edit->toolTip(), reason, 10000);
    QCOMPARE(baseColour(edit), fromBgr(ColourSalmonRed));
    if (unblocker) {
        unblocker->disarm();
        QVERIFY2(!unblocker->fired(), "the window waited for the pipe to be read");
    }
    QTest::qWait(100); // failing on: the mark stays, nothing half-written appears
    QCOMPARE(edit->toolTip(), reason);
    const QByteArray meanwhile = special ? QByteArray() : readBytes(path); // a pipe would block a reader
    QVERIFY(onlyWholeLines(meanwhile));
    if (kind == QLatin1String("full"))
        QVERIFY(meanwhile.size() > 0); // records went in until the disk was full
    else if (special)
        QVERIFY(!QFileInfo(path).isFile());
    else
        QVERIFY(!QFile::exists(path));
    QVERIFY(MessageBox::shown().isEmpty());

    // The cause goes away.
    if (kind == QLatin1String("notdir")) {
        QVERIFY(QFile::remove(f.dir.filePath(QStringLiteral("records"))));
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("records")));
    } else if (special) {
        QVERIFY(QFile::remove(path));
        if (socket >= 0)
            ::close(socket);
    } else if (kind == QLatin1String("full")) {
        QVERIFY(QFile::remove(disk->file(QStringLiteral("filler"))));
    } else {
        QVERIFY(disk->remountWritable());
    }
    // A failed opening is tried again at the next close request (about 5 s).
    QTRY_VERIFY_WITH_TIMEOUT(edit->toolTip().isEmpty(), 15000);
    QCOMPARE(baseColour(edit), normal);
    QTRY_VERIFY_WITH_TIMEOUT(readBytes(path).size() > meanwhile.size() + 200, 10000);
    QTest::mouseClick(f.find<QCheckBox>("Checkbox_Acquistion"), Qt::LeftButton);
    f.counter->setStreaming(false);
    QVERIFY(!group->recorder().RecordFileOpen());
    const QByteArray written = readBytes(path);
    QVERIFY(onlyWholeLines(written));
    // Every line has its seven fields (eight with both outputs).
    for (const QByteArray &line : written.split('\n'))
        if (!line.isEmpty())
            QCOMPARE(line.count(';'), 8);
}

QTEST_MAIN(tst_RecordFileFaults)
#include "tst_RecordFileFaults.moc"
