/*
 * Checks that program options survive the way from config.ini into a ProgramOptions value and
 * back, down to single bytes. Most tests put known bytes into a temporary folder, read them
 * through IniFile, write them back as a close or a path choice does, and then compare the raw file
 * or read it again. A close and a path choice divide the keys between them: FileName belongs to
 * the path choice, the other keys to the close. Failed writes are provoked with file permissions
 * and a file size limit, and must leave the old file whole.
 */
#include "config/IniDocument.h"
#include "config/IniFile.h"
#include "config/IniWriteError.h"
#include "config/ProgramOptions.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "support/FileReplacements.h"
#include "support/TestFiles.h"

#include <csignal>
#include <functional>
#include <sys/resource.h>

using norvik::IniFile;
using norvik::IniWriteError;
using norvik::ProgramOptions;

// Lets QtTest keep a std::function in a data column and fetch it again. The macro specialises a Qt
// template, so it has to stand at global scope, outside the namespace below; the alias Change
// names this same type and needs no declaration of its own.
Q_DECLARE_METATYPE(std::function<void(ProgramOptions&)>)

namespace {

using norvik::test::readBytes;
using norvik::test::writeBytes;

using Change = std::function<void(ProgramOptions&)>;

// Loaded during static initialisation, before main runs. It serves both as the expected result of
// a first close and as a valid starting file for a refused path choice.
const QByteArray FirstCloseFile = norvik::test::testData(QStringLiteral("ini/first_close.ini"));

// A close after the user changed every option, with texts the file cannot keep
// as they are (quotes, a line break, trailing blanks) and lists without a selection.
ProgramOptions everythingChanged()
{
    // Starts from the defaults, and each assignment below moves a field away from its default, so
    // a key that the close forgot would show up in the bytes.
    ProgramOptions o;
    // The index of a list in which nothing is selected; it is stored as -1 like any other number.
    o.language = -1;
    o.dataAcquistion = true;
    o.dataAcquistionSpeed = 8;
    // Must not reach the file: a close leaves FileName alone, so this text would betray a close
    // that wrote it.
    o.fileName = QStringLiteral("ignored.csv");
    o.saveDate = false;
    o.saveTime = false;
    o.saveDataCnt = true;
    o.saveOutputs = true;
    o.savePos = false;
    o.saveSpeed = true;
    o.saveCycles = true;
    o.hideTabs = true;
    o.resetEnable = true;
    o.labelPosition = QStringLiteral("\"Pozycja wałka\"");
    o.labelSpeed = QString();
    // Comes back as "Cykle  na dobę": the carriage return and the line feed each end up as one
    // blank, and the two trailing blanks are lost. The retry in
    // refusedCloseLeavesNoHalfWrittenFile checks exactly this text.
    o.labelCycles = QStringLiteral("Cykle\r\nna dobę  ");
    return o;
}

// Hidden and system entries are listed too, so that a temporary file left beside config.ini is
// seen even if its name starts with a dot. Subfolders are not listed.
QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

// Each test works in its own QTemporaryDir, so no file passes from one test or data row to the
// next. QtTest finds the rows of a slot through the slot of the same name with _data appended.
class TestProgramOptions : public QObject
{
    Q_OBJECT

private slots:
    void noFileGivesDefaultsAndFirstCloseWritesAllKeys();
    void storedValues_data();
    void storedValues();
    void closeKeepsEverythingElseByteForByte();
    void pathChoiceWritesFileNameAlone();
    void closeDoesNotTouchFileName();
    void refusedCloseThrowsAndLeavesFile();
    void refusedPathChoiceThrows();
    void closeWritesWhatItAlwaysWrote_data();
    void closeWritesWhatItAlwaysWrote();
    void refusedCloseLeavesNoHalfWrittenFile();
    void fileRoundTrip_data();
    void fileRoundTrip();
};

// Reads from a path where nothing exists yet, then closes with what was read. The first half fixes
// the value of each default, the second the bytes and the key order of a newly created file.
void TestProgramOptions::noFileGivesDefaultsAndFirstCloseWritesAllKeys()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    IniFile ini(path);
    const ProgramOptions options = norvik::ReadProgramOptions(ini);

    QCOMPARE(options.language, 0);
    QCOMPARE(options.dataAcquistion, false);
    QCOMPARE(options.dataAcquistionSpeed, 0);
    QCOMPARE(options.fileName, QStringLiteral("pomiary.csv"));
    QCOMPARE(options.saveDate, true);
    QCOMPARE(options.saveTime, true);
    QCOMPARE(options.saveDataCnt, false);
    QCOMPARE(options.saveOutputs, false);
    QCOMPARE(options.savePos, true);
    QCOMPARE(options.saveSpeed, false);
    QCOMPARE(options.saveCycles, false);
    QCOMPARE(options.hideTabs, false);
    QCOMPARE(options.resetEnable, false);
    QCOMPARE(options.labelPosition, QStringLiteral("Pozycja"));
    QCOMPARE(options.labelSpeed, QStringLiteral("Prędkosc"));
    QCOMPARE(options.labelCycles, QStringLiteral("Licznik cykli"));
    // The checks above pin the values that the read falls back to; this one ties them to the
    // initial values of the struct. The other tests start their expectations from ProgramOptions{}
    // and rely on the two being the same.
    QVERIFY(options == ProgramOptions{});

    norvik::WriteProgramOptionsAtClose(ini, options);
    QCOMPARE(readBytes(path), FirstCloseFile);
}

// Each row gives a file, the difference from the defaults that reading it must produce, and a
// piece of the file after the close. Expressing the options as a change keeps a row down to the
// keys it is about.
void TestProgramOptions::storedValues_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Change>("change");      // the read options against the defaults
    QTest::addColumn<QByteArray>("written"); // a line the close must leave, or empty

    // The searched piece carries the line end before and after it, so that it matches a whole
    // line: "\r\nSaveDate=1\r\n" is not found in a line SaveDate=10.
    QTest::newRow("SaveDate 5 reads true, written back as 1")
        << QByteArray("[Options]\r\nSaveDate=5\r\n") << Change([](ProgramOptions&) {})
        << QByteArray("\r\nSaveDate=1\r\n");
    QTest::newRow("SaveDate 0") << QByteArray("[Options]\r\nSaveDate=0\r\n")
                                << Change([](ProgramOptions& o) { o.saveDate = false; })
                                << QByteArray("\r\nSaveDate=0\r\n");
    // Hexadecimal is accepted when reading, but the close writes decimal, so 0x1 turns into 1 in
    // the file.
    QTest::newRow("Language 0x1 selects English") << QByteArray("[Options]\r\nLanguage=0x1\r\n")
                                                  << Change([](ProgramOptions& o) { o.language = 1; })
                                                  << QByteArray("\r\nLanguage=1\r\n");
    QTest::newRow("SaveDate 0abc is no number: the default") << QByteArray("[Options]\r\nSaveDate=0abc\r\n")
                                                         << Change([](ProgramOptions&) {})
                                                         << QByteArray("\r\nSaveDate=1\r\n");
    // The whole text has to be a number. The leading 1 is not used, the read falls back to 0, and
    // the close then replaces 1x with 0.
    QTest::newRow("Language 1x is no number: Polish") << QByteArray("[Options]\r\nLanguage=1x\r\n")
                                                      << Change([](ProgramOptions&) {})
                                                      << QByteArray("\r\nLanguage=0\r\n");
    // Reading does not limit the value to the known languages, and the close puts the same 7 back.
    QTest::newRow("Language out of range read as it is") << QByteArray("[Options]\r\nLanguage=7\r\n")
                                                         << Change([](ProgramOptions& o) { o.language = 7; })
                                                         << QByteArray("\r\nLanguage=7\r\n");
    QTest::newRow("rate not a number gives 0") << QByteArray("[Options]\r\nDataAcquistionSpeed=fast\r\n")
                                               << Change([](ProgramOptions&) {})
                                               << QByteArray("\r\nDataAcquistionSpeed=0\r\n");
    // A key that is present with no text means an empty label; the default label is used only when
    // the key is absent, as in the next row.
    QTest::newRow("LabelSpeed present but empty") << QByteArray("[Program options]\r\nLabelSpeed=\r\n")
                                                  << Change([](ProgramOptions& o) { o.labelSpeed.clear(); })
                                                  << QByteArray("\r\nLabelSpeed=\r\n");
    QTest::newRow("LabelSpeed absent") << QByteArray("[Program options]\r\nLabelPosition=Poz\r\n")
                                       << Change([](ProgramOptions& o) { o.labelPosition = QStringLiteral("Poz"); })
                                       << QByteArray("\r\nLabelSpeed=Prędkosc\r\n");
    // Also covers a file with bare line feeds: the close rewrites values in their lines and keeps
    // the spelling of the names and the line ends already there, so hidetabs and RESETENABLE stay
    // as typed.
    QTest::newRow("names without regard to case")
        << QByteArray("[OPTIONS]\nsavedate=0\nCHECKBOX_DATAACQUISTION=1\nsaveoutputs=1\n"
                      "[program OPTIONS]\nhidetabs=1\nRESETENABLE=1\nlabelcycles=Cykle\n")
        << Change([](ProgramOptions& o) {
               o.saveDate = false;
               o.dataAcquistion = true;
               o.saveOutputs = true;
               o.hideTabs = true;
               o.resetEnable = true;
               o.labelCycles = QStringLiteral("Cykle");
           })
        << QByteArray("\nhidetabs=1\nRESETENABLE=1\n");
    // SaveOutput=1 does not count as SaveOutputs, so the option stays off and the close adds a
    // SaveOutputs=0 line of its own.
    QTest::newRow("misspelt key names are other keys")
        << QByteArray("[Options]\r\nCheckbox_DataAcquisition=1\r\nSaveOutput=1\r\n") << Change([](ProgramOptions&) {})
        << QByteArray("\r\nSaveOutputs=0\r\n");
    // The stray SaveDate=0 stays in its section untouched, and HideTabs=0, the first key the close
    // adds there, lands directly after it.
    QTest::newRow("keys in the wrong section are not read")
        << QByteArray("[Options]\r\nHideTabs=1\r\n[Program options]\r\nSaveDate=0\r\n") << Change([](ProgramOptions&) {})
        << QByteArray("[Program options]\r\nSaveDate=0\r\nHideTabs=0\r\n");
    // clang-format on
}

// The start-up read, then the close into the same file, then the next start.
void TestProgramOptions::storedValues()
{
    QFETCH(QByteArray, content);
    QFETCH(Change, change);
    QFETCH(QByteArray, written);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    writeBytes(path, content);

    ProgramOptions expected;
    change(expected);
    // A temporary IniFile is used for this read and a fresh one for the close, so the close starts
    // from the file and not from anything the first object held.
    const ProgramOptions read = norvik::ReadProgramOptions(IniFile(path));
    QVERIFY(read == expected);

    IniFile atClose(path);
    norvik::WriteProgramOptionsAtClose(atClose, read);
    const QByteArray after = readBytes(path);
    // An empty piece is contained in any file, so a row without one checks the options alone. On
    // failure the whole file is printed.
    QVERIFY2(after.contains(written), after.constData());
    // The rewritten form must mean the same as the original one: SaveDate=5 was read as true, is
    // now 1, and still reads as true.
    QVERIFY(norvik::ReadProgramOptions(IniFile(path)) == expected);
}

// Closes twice on one IniFile object: first with the options just read, which must change nothing,
// then with three changed values, which must change just their three lines.
void TestProgramOptions::closeKeepsEverythingElseByteForByte()
{
    const QByteArray original = readBytes(QStringLiteral(NORVIK_TEST_DATA "/ini/kept.ini"));
    // Stops here if the data file could not be read, before an empty file is taken for a set of
    // wrong option values.
    QVERIFY(!original.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    writeBytes(path, original);
    // Group read access is set on purpose, so that the check after the close can tell whether the
    // rewritten file kept its permissions or got fresh ones.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));

    IniFile ini(path);
    const ProgramOptions options = norvik::ReadProgramOptions(ini);
    QCOMPARE(options.language, 1);
    QCOMPARE(options.dataAcquistion, true);
    QCOMPARE(options.dataAcquistionSpeed, 3);
    QCOMPARE(options.fileName, QStringLiteral("C:\\Pomiary\\dane.csv"));
    QCOMPARE(options.saveDate, false);
    QCOMPARE(options.saveTime, true);
    QCOMPARE(options.saveDataCnt, true);
    QCOMPARE(options.saveOutputs, true);
    QCOMPARE(options.savePos, false);
    QCOMPARE(options.saveSpeed, true);
    QCOMPARE(options.saveCycles, true);
    QCOMPARE(options.hideTabs, true);
    QCOMPARE(options.resetEnable, true);
    QCOMPARE(options.labelPosition, QStringLiteral("Położenie"));
    QCOMPARE(options.labelSpeed, QStringLiteral("Szybkość"));
    QCOMPARE(options.labelCycles, QStringLiteral("Cykle"));

    // Every key rewritten with its own value: not one byte moves.
    norvik::WriteProgramOptionsAtClose(ini, options);
    QCOMPARE(readBytes(path), original);
    // The mask drops the digit 0x0700, Qt's flags for the user running the test, which repeat the
    // access of whoever that is. Owner read and write with group read leave 0x6040.
    QCOMPARE(QFile::permissions(path) & 0x7077,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);

    // A quoted label is stored with its marks and read back without them.
    ProgramOptions changed = options;
    changed.labelPosition = QStringLiteral("\"abc\"");
    changed.dataAcquistionSpeed = -1; // a list without selection
    changed.language = -1;
    norvik::WriteProgramOptionsAtClose(ini, changed);
    // Built from the original by replacing three lines. A pattern that matched nothing would leave
    // the old value in the expected bytes, and the comparison with the file would fail.
    QByteArray expected = original;
    expected.replace("LabelPosition=Położenie\n", "LabelPosition=\"abc\"\n");
    expected.replace("DataAcquistionSpeed=3\n", "DataAcquistionSpeed=-1\n");
    expected.replace("Language=1\n", "Language=-1\n");
    QCOMPARE(readBytes(path), expected);
    // The label loses its quotes on the way back, while -1 is returned as it is and not turned
    // into the default 0.
    const ProgramOptions next = norvik::ReadProgramOptions(IniFile(path));
    QCOMPARE(next.labelPosition, QStringLiteral("abc"));
    QCOMPARE(next.dataAcquistionSpeed, -1);
    QCOMPARE(next.language, -1);
}

// A path choice on a missing file creates the section and the one key, with no defaults for the
// others. They appear only with the close that follows.
void TestProgramOptions::pathChoiceWritesFileNameAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    const QString chosen = QStringLiteral("/home/operator/pomiary łódź.csv");

    norvik::WriteRecordingFileName(path, chosen);
    QCOMPARE(readBytes(path), "[Options]\r\nFileName=" + chosen.toUtf8() + "\r\n");
    QCOMPARE(norvik::ReadProgramOptions(IniFile(path)).fileName, chosen);

    // A later close appends its keys after FileName and keeps it.
    IniFile ini(path);
    // The options are read in full before the write begins, since the argument is evaluated before
    // the call; using the same object for both is therefore fine.
    norvik::WriteProgramOptionsAtClose(ini, norvik::ReadProgramOptions(ini));
    const QByteArray after = readBytes(path);
    // Checkbox_DataAcquistion is the first key a close writes, so it follows FileName directly;
    // LabelCycles is the last and ends the file.
    QVERIFY(after.startsWith("[Options]\r\nFileName=" + chosen.toUtf8() + "\r\nCheckbox_DataAcquistion=0\r\n"));
    QVERIFY(after.endsWith("LabelCycles=Licznik cykli\r\n"));

    // A second choice replaces the value in place.
    norvik::WriteRecordingFileName(path, QStringLiteral("b.csv"));
    QByteArray expected = after;
    expected.replace("FileName=" + chosen.toUtf8(), "FileName=b.csv");
    QCOMPARE(readBytes(path), expected);
}

void TestProgramOptions::closeDoesNotTouchFileName()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    writeBytes(path, "[Options]\r\nFileName=stored.csv\r\n");

    IniFile ini(path);
    ProgramOptions options = norvik::ReadProgramOptions(ini);
    QCOMPARE(options.fileName, QStringLiteral("stored.csv"));
    // The value in memory now differs from the stored one. The close must ignore it, or a path
    // changed elsewhere would be overwritten.
    options.fileName = QStringLiteral("other.csv");
    norvik::WriteProgramOptionsAtClose(ini, options);
    QCOMPARE(norvik::ReadProgramOptions(IniFile(path)).fileName, QStringLiteral("stored.csv"));
    // Reading alone could hide a second FileName line behind the first, so the raw bytes are
    // counted as well.
    QCOMPARE(readBytes(path).count("FileName"), 1);
}

void TestProgramOptions::refusedCloseThrowsAndLeavesFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    const QByteArray original = "[Options]\r\nSaveDate=0\r\n";
    writeBytes(path, original);
    // The folder stays writable, and on POSIX systems that is enough to rename another file over
    // this one. The refusal therefore has to come from the permissions of the file itself.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));

    IniFile ini(path);
    ProgramOptions options;
    options.hideTabs = true;
    QVERIFY_THROWS_EXCEPTION(IniWriteError, norvik::WriteProgramOptionsAtClose(ini, options));
    try {
        // Repeats the refused close to look at the message. Catching std::runtime_error also
        // requires IniWriteError to derive from it, as any other exception would escape and fail
        // the test.
        norvik::WriteProgramOptionsAtClose(ini, options);
    } catch (const std::runtime_error& error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Unable to write to ") + path);
    }
    QCOMPARE(readBytes(path), original);
    // A refused write must not leave a temporary file behind either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("config.ini")});
}

// The path choice opens the file by its path and not through an IniFile of the caller, so its
// refusal is checked separately.
void TestProgramOptions::refusedPathChoiceThrows()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    writeBytes(path, FirstCloseFile);
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));

    QVERIFY_THROWS_EXCEPTION(IniWriteError, norvik::WriteRecordingFileName(path, QStringLiteral("x.csv")));
    QCOMPARE(readBytes(path), FirstCloseFile);
}

void TestProgramOptions::closeWritesWhatItAlwaysWrote_data()
{
    // clang-format off
    QTest::addColumn<QString>("start"); // a file of tests/data/ini, or "none"
    // "unchanged" closes with the options just read, "changed" closes with everythingChanged(),
    // and "choice" stores a file name without a close. Five starts and three actions give 15 rows.
    QTest::addColumn<QString>("action");

    // The expected files were written by the settings layer that replaced the
    // file once per key: the single replacement must give the same bytes.
    for (const char *start : {"none", "first_close", "windows1250", "odd_spellings", "kept"})
        for (const char *action : {"unchanged", "changed", "choice"})
            QTest::addRow("%s, %s", start, action) << QString::fromLatin1(start) << QString::fromLatin1(action);
    // clang-format on
}

void TestProgramOptions::closeWritesWhatItAlwaysWrote()
{
    QFETCH(QString, start);
    QFETCH(QString, action);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    // For "none" the folder stays empty, so the write under test has to create the file.
    if (start != QLatin1String("none"))
        writeBytes(path, norvik::test::testData(QStringLiteral("ini/") + start + QStringLiteral(".ini")));
    // Set up after the starting file is written, so that this write is not counted, and before the
    // action, so that nothing of it is missed.
    norvik::test::FileReplacements replacements(path);
    QVERIFY(replacements.watching());

    if (action == QLatin1String("choice")) {
        norvik::WriteRecordingFileName(path, QStringLiteral("/home/operator/pomiary łódź.csv"));
    } else {
        IniFile ini(path);
        norvik::WriteProgramOptionsAtClose(
            ini, action == QLatin1String("changed") ? everythingChanged() : norvik::ReadProgramOptions(ini));
    }

    // Start and action together name the expected file: "kept" with "changed" is compared with
    // ini/close/kept.changed.ini.
    const QByteArray expected = norvik::test::testData(QStringLiteral("ini/close/%1.%2.ini").arg(start, action));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(readBytes(path), expected);
    // One for a path choice with its single key and one for a close with its fifteen: the count
    // must not grow with the number of keys.
    QCOMPARE(replacements.count(), 1);
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("config.ini")});
}

// The disk takes a few more bytes but not the whole close: the file stays as it
// was, not with the first keys new and the rest old, and the object as well.
void TestProgramOptions::refusedCloseLeavesNoHalfWrittenFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    const QByteArray original = "[Options]\r\nSaveDate=0\r\n";
    writeBytes(path, original);
    // Opened before the limit is set, so the object holds the original content when the write
    // fails.
    IniFile ini(path);
    const ProgramOptions options = everythingChanged();

    struct rlimit oldLimit
    {};
    ::getrlimit(RLIMIT_FSIZE, &oldLimit);
    // Writing past the size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write call fails with an error instead, and the code under test can
    // report it.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = oldLimit;
    // The original has 23 bytes, so the limit is 63. The line Checkbox_DataAcquistion=1 takes 27
    // with its line end and brings the file to 50; the next key needs 23 more, which makes 73 and
    // no longer fits. Only the soft limit is lowered, so it can be raised again without
    // privileges.
    limit.rlim_cur = rlim_t(original.size() + 40); // room for one more key line
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // Kept for later, because a failing QCOMPARE returns from the function at once and would leave
    // the limit and the ignored signal in force for the following tests.
    QString message;
    try {
        norvik::WriteProgramOptionsAtClose(ini, options);
    } catch (const IniWriteError& error) {
        message = QString::fromUtf8(error.what());
    }
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldSignal);

    QCOMPARE(message, QStringLiteral("Unable to write to ") + path);
    QCOMPARE(readBytes(path), original);
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("config.ini")});
    // The failed close had set this key to true. Reading false shows that the object dropped the
    // new values as well, and did not keep a state that the file never got.
    QCOMPARE(ini.ReadBool(norvik::ini::OptionsSection, QStringLiteral("Checkbox_DataAcquistion"), false), false);

    // With room again the same object writes the whole close.
    norvik::WriteProgramOptionsAtClose(ini, options);
    // Read through a new object, so the values come from the disk and not from the memory of the
    // one that wrote them.
    ProgramOptions read = norvik::ReadProgramOptions(IniFile(path));
    QCOMPARE(read.dataAcquistion, true);
    QCOMPARE(read.labelCycles, QStringLiteral("Cykle  na dobę"));
}

// Mixes real files with generated bytes, so that broken lines, odd quotes and text that is not
// valid UTF-8 go through the same path.
void TestProgramOptions::fileRoundTrip_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("textsKept"); // every text reads back as it was read

    for (const char *name : {"first_close", "kept", "windows1250"})
        QTest::newRow(name) << norvik::test::testData(QStringLiteral("ini/") + QLatin1String(name) + QStringLiteral(".ini"))
                            << true;
    // A quoted label with blanks inside is written without its quotes and
    // then reads back trimmed, as with the profile functions.
    QTest::newRow("odd_spellings") << norvik::test::testData(QStringLiteral("ini/odd_spellings.ini")) << false;

    // Pieces of section and key names, separators, quotes and line ends. The bytes 0xC4 0x85 form
    // one UTF-8 character, while 0xB9 alone is not valid UTF-8; since bytes are picked one at a
    // time, the pair is often torn apart too.
    const QByteArray keys = "[Options]\r\n[Program options]\nLanguage=SaveDate=HideTabs=LabelSpeed=\"0x1 \xC4\x85\xB9\r\n;";
    // Fixed seeds make the rows the same on every run, so a failure can be repeated by its row
    // name.
    for (quint32 seed = 1; seed <= 4; ++seed) {
        QRandomGenerator random(seed);
        QByteArray bytes(4000, Qt::Uninitialized);
        for (char &b : bytes) {
            const quint32 r = random.generate();
            // Odd seeds (1 and 3) take any byte value, even seeds (2 and 4) draw from the list
            // above, which gives far more brackets, equals signs and line ends than chance would.
            b = seed % 2 ? char(r & 0xFF) : keys[int(r % quint32(keys.size()))];
        }
        QTest::addRow("random %u", seed) << bytes << false;
    }
    // clang-format on
}

// The close and the path choice through real files, then the next start's
// read: the file holds what the document in memory holds, and every option
// reads back as it was read.
void TestProgramOptions::fileRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, textsKept);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    writeBytes(path, bytes);

    const ProgramOptions options = norvik::ReadProgramOptions(IniFile(path));
    {
        // The block destroys this object before the path choice, which opens the file anew by its
        // path.
        IniFile ini(path);
        norvik::WriteProgramOptionsAtClose(ini, options);
    }
    norvik::WriteRecordingFileName(path, options.fileName);

    // Repeats the two writes on the same starting bytes without a file. The order has to match the
    // one above: where FileName is missing it is appended, and so it must come after the keys of
    // the close.
    norvik::IniDocument inMemory = norvik::IniDocument::FromBytes(bytes);
    norvik::WriteProgramOptions(inMemory, options);
    inMemory.WriteString(norvik::ini::OptionsSection, QStringLiteral("FileName"), options.fileName);
    QCOMPARE(readBytes(path), inMemory.ToBytes());

    ProgramOptions again = norvik::ReadProgramOptions(IniFile(path));
    // Quotes and blanks may legitimately be lost in these rows, so the four texts are made equal
    // and the comparison covers just the numbers and switches.
    if (!textsKept) {
        again.fileName = options.fileName;
        again.labelPosition = options.labelPosition;
        again.labelSpeed = options.labelSpeed;
        again.labelCycles = options.labelCycles;
    }
    QVERIFY(again == options);
}

// Runs with a QCoreApplication and needs no display, as nothing here uses widgets. The moc file is
// included because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestProgramOptions)
#include "tst_ProgramOptions.moc"
