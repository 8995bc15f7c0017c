// One recorder per file, between the window and the command line in one
// process (a lock belongs to an open file, not to a process).
#include "cli/CommandLine.h"
#include "cli/HeadlessProgram.h"
#include "core/Colours.h"
#include "recording/RecordFile.h"
#include "support/TestFiles.h"
#include "support/WindowFixture.h"
#include "views/measure/MeasurePage.h"
#include "views/measure/RecordingGroup.h"

#include <QLineEdit>
#include <QTest>
#include <unistd.h>

using namespace norvik;

namespace {

int lineCount(const QString &path)
{
    return int(test::readBytes(path).count('\n'));
}

// The command line on its own simulated counter.
struct Cli
{
    SimBus bus;
    QString outText, errText;
    QTextStream out{&outText}, err{&errText};
    std::unique_ptr<HeadlessProgram> program;

    Cli()
    {
        bus.plug(SimBus::counterSetup(), false);
        program = std::make_unique<HeadlessProgram>(bus, out, err);
    }
    int run(const QStringList &args) { return program->run(CommandLine::Parse(QStringList{"norvik-pc"} + args)); }
};

} // namespace

class tst_RecordingLock : public QObject
{
    Q_OBJECT
private slots:
    void commandLineRefusedWhileTheWindowRecords()
    {
        test::WindowFixture f;
        QVERIFY(f.waitConnected());
        RecordingGroup *group = f.window->measurePage().recordingGroup();
        const QString path = f.dir.filePath(QStringLiteral("shared.csv"));
        group->setFileName(path);
        group->setAcquisition(true);
        f.counter->setStreaming(true);
        QTRY_VERIFY(lineCount(path) >= 10);

        Cli cli;
        QCOMPARE(cli.run({"--record", path, "--records", "3"}), exitstatus::FileError);
        QVERIFY2(cli.errText.contains(path), qPrintable(cli.errText));
        QVERIFY2(cli.errText.contains(QStringLiteral("in use by another recorder (process %1").arg(::getpid())),
                 qPrintable(cli.errText));

        // Switched off in the window: the command line may have it.
        group->setAcquisition(false);
        group->Checkbox_AcquistionClick();
        f.counter->setStreaming(false);
        const int before = lineCount(path);
        QCOMPARE(cli.run({"--record", path, "--records", "3"}), exitstatus::Done);
        QCOMPARE(lineCount(path), before + 3);
    }

    void windowShowsTheFileAsUnopenableWhileHeld()
    {
        test::WindowFixture f;
        QVERIFY(f.waitConnected());
        const QString path = f.dir.filePath(QStringLiteral("held.csv"));
        RecordFile commandLine; // as the command line's recorder holds it
        QVERIFY(commandLine.open(path));
        commandLine.close();

        RecordingGroup *group = f.window->measurePage().recordingGroup();
        auto *edit = f.find<QLineEdit>("Edit_FileName");
        group->setFileName(path);
        group->setAcquisition(true);
        f.counter->setStreaming(true);
        QTRY_COMPARE(edit->palette().color(QPalette::Base), fromBgr(ColourSalmonRed));
        QVERIFY2(edit->toolTip().contains(QStringLiteral("in use by another recorder (process %1").arg(::getpid())),
                 qPrintable(edit->toolTip()));
        QCOMPARE(lineCount(path), 0);

        // Given up: taken at a later close request, the colour goes.
        commandLine.release();
        QTRY_VERIFY_WITH_TIMEOUT(lineCount(path) > 0, 15000);
        QVERIFY(edit->toolTip().isEmpty());
        f.counter->setStreaming(false);
    }
};

QTEST_MAIN(tst_RecordingLock)
#include "tst_RecordingLock.moc"
