#include "config/IniFile.h"
#include "config/IniWriteError.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "support/SmallDisk.h"
#include "support/TestFiles.h"

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

using norvik::IniFile;
using norvik::IniWriteError;

namespace {

using norvik::test::readBytes;
using norvik::test::writeBytes;

QString fixture(const char* name)
{
    return QStringLiteral(NORVIK_TEST_DATA "/ini/") + QLatin1String(name);
}

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void readString_data();
    void readString();
    void readInteger_data();
    void readInteger();
    void readBool_data();
    void readBool();
    void textIsCutAt2047();
    void missingFileReadsAsEmpty();
    void writeLayout_data();
    void writeLayout();
    void writeKeepsOtherLinesByteForByte();
    void windows1250FileReadsAndIsRewrittenAsUtf8();
    void byteOrderMarkIsKept();
    void refusedWrite_data();
    void refusedWrite();
    void refusedCommitKeepsTheOldFile_data();
    void refusedCommitKeepsTheOldFile();
    void replacedFileKeepsItsModeAndLink();
    void randomBytesDoNotBreakIt_data();
    void randomBytesDoNotBreakIt();
};

void TestIniFile::readString_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QString dflt = QStringLiteral("<default>");
    QTest::newRow("plain") << QByteArray("[S]\r\nK=value\r\n") << "K" << "value";
    QTest::newRow("absent key") << QByteArray("[S]\r\nOther=1\r\n") << "K" << dflt;
    QTest::newRow("other section") << QByteArray("[T]\r\nK=1\r\n") << "K" << dflt;
    QTest::newRow("before any section") << QByteArray("K=1\r\n[S]\r\n") << "K" << dflt;
    QTest::newRow("names ignore case") << QByteArray("[s]\nk=v\n") << "K" << "v";
    QTest::newRow("blanks trimmed") << QByteArray("  [ S ]  \n \t K \t=  a b  \t\n") << "K" << "a b";
    QTest::newRow("present but empty") << QByteArray("[S]\nK=\n") << "K" << "";
    QTest::newRow("no equals sign") << QByteArray("[S]\nK\n") << "K" << "";
    QTest::newRow("double quotes dropped") << QByteArray("[S]\nK=\"abc\"\n") << "K" << "abc";
    QTest::newRow("single quotes dropped") << QByteArray("[S]\nK='abc'\n") << "K" << "abc";
    QTest::newRow("blanks inside quotes kept") << QByteArray("[S]\nK=\" a \"\n") << "K" << " a ";
    QTest::newRow("empty quotes") << QByteArray("[S]\nK=\"\"\n") << "K" << "";
    QTest::newRow("unmatched quotes kept") << QByteArray("[S]\nK=\"abc'\n") << "K" << "\"abc'";
    QTest::newRow("lone quote kept") << QByteArray("[S]\nK=\"\n") << "K" << "\"";
    QTest::newRow("only outer pair dropped") << QByteArray("[S]\nK=\"\"x\"\"\n") << "K" << "\"x\"";
    QTest::newRow("value with equals sign") << QByteArray("[S]\nK=a=b\n") << "K" << "a=b";
    QTest::newRow("first key of a name wins") << QByteArray("[S]\nK=1\nk=2\n") << "K" << "1";
    QTest::newRow("first section of a name wins") << QByteArray("[S]\nA=1\n[S]\nK=2\n") << "K" << dflt;
    QTest::newRow("comment is no key") << QByteArray("[S]\n;K=1\n") << "K" << dflt;
    QTest::newRow("text after bracket ignored") << QByteArray("[S] trailing\nK=v\n") << "K" << "v";
    QTest::newRow("bracket line without close is a key") << QByteArray("[S]\n[K\nK=v\n") << "K" << "v";
    QTest::newRow("CR line ends") << QByteArray("[S]\rK=v\r") << "K" << "v";
    QTest::newRow("no final line end") << QByteArray("[S]\r\nK=v") << "K" << "v";
    QTest::newRow("UTF-8 text") << QByteArray("[S]\nK=Prędkość\n") << "K" << QStringLiteral("Prędkość");
    // clang-format on
}

void TestIniFile::readString()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    writeBytes(path, content);

    const IniFile ini(path);
    QCOMPARE(ini.ReadString(QStringLiteral("S"), key, QStringLiteral("<default>")), expected);
}

void TestIniFile::readInteger_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");

    // The default in every row is 77.
    QTest::newRow("decimal") << QByteArray("5") << 5;
    QTest::newRow("negative") << QByteArray("-12") << -12;
    QTest::newRow("plus sign") << QByteArray("+4") << 4;
    QTest::newRow("hex lower") << QByteArray("0x1") << 1;
    QTest::newRow("hex upper prefix") << QByteArray("0X1f") << 31;
    QTest::newRow("hex all bits") << QByteArray("0xFFFFFFFF") << -1;
    QTest::newRow("leading zeros") << QByteArray("007") << 7;
    QTest::newRow("hex leading zeros") << QByteArray("0x00000010") << 16;
    // The whole value must be a number: leading digits alone give the default.
    QTest::newRow("digits then letters") << QByteArray("12abc") << 77;
    QTest::newRow("digit then letter") << QByteArray("1x") << 77;
    QTest::newRow("hex digits then a letter") << QByteArray("0x1g") << 77;
    QTest::newRow("decimal point") << QByteArray("1.9") << 77;
    QTest::newRow("blank inside") << QByteArray("1 2") << 77;
    QTest::newRow("blank after the sign") << QByteArray("- 5") << 77;
    QTest::newRow("two signs") << QByteArray("--5") << 77;
    QTest::newRow("largest") << QByteArray("2147483647") << 2147483647;
    QTest::newRow("smallest") << QByteArray("-2147483648") << int(-2147483647 - 1);
    QTest::newRow("quoted") << QByteArray("\"7\"") << 7;
    QTest::newRow("blanks around") << QByteArray("   8  ") << 8;
    QTest::newRow("empty") << QByteArray("") << 77;
    QTest::newRow("empty quotes") << QByteArray("\"\"") << 77;
    QTest::newRow("letters") << QByteArray("abc") << 77;
    QTest::newRow("sign only") << QByteArray("-") << 77;
    QTest::newRow("prefix only") << QByteArray("0x") << 77;
    QTest::newRow("prefix and no hex digit") << QByteArray("0xZ") << 77;
    QTest::newRow("sign before hex") << QByteArray("-0x1") << 77;
    QTest::newRow("too large") << QByteArray("2147483648") << 77;
    QTest::newRow("too small") << QByteArray("-2147483649") << 77;
    QTest::newRow("hex beyond 32 bits") << QByteArray("0x100000000") << 77;
    QTest::newRow("many digits") << QByteArray(5000, '9') << 77;
    QTest::newRow("Arabic-Indic digit") << QByteArray("\xD9\xA5") << 77;
    // clang-format on
}

void TestIniFile::readInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    writeBytes(path, "[S]\r\nK=" + value + "\r\n");

    const IniFile ini(path);
    QCOMPARE(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 77), expected);
    QCOMPARE(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("absent"), 77), 77);
}

void TestIniFile::readBool_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");

    QTest::newRow("1") << QByteArray("K=1") << false << true;
    QTest::newRow("0") << QByteArray("K=0") << true << false;
    QTest::newRow("5 is true") << QByteArray("K=5") << false << true;
    QTest::newRow("-1 is true") << QByteArray("K=-1") << false << true;
    QTest::newRow("hex zero") << QByteArray("K=0x0") << true << false;
    QTest::newRow("word gives default true") << QByteArray("K=true") << true << true;
    QTest::newRow("word gives default false") << QByteArray("K=true") << false << false;
    QTest::newRow("leading zero then letters gives default") << QByteArray("K=0abc") << true << true;
    QTest::newRow("empty gives default") << QByteArray("K=") << true << true;
    QTest::newRow("absent gives default") << QByteArray("Other=0") << true << true;
    // clang-format on
}

void TestIniFile::readBool()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    writeBytes(path, "[S]\n" + line + "\n");

    const IniFile ini(path);
    QCOMPARE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("K"), defaultValue), expected);
}

void TestIniFile::textIsCutAt2047()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    // 2046 letters and then a character outside the 16-bit range: it is not cut in half.
    const QByteArray astral = "\xF0\x9F\x98\x80";
    writeBytes(path,
               "[S]\nLong=\"" + QByteArray(3000, 'a') + "\"\nEdge=" + QByteArray(2046, 'b') + astral + "c\n"
                   + "Fits=" + QByteArray(2047, 'd') + "\n");

    const IniFile ini(path);
    QCOMPARE(ini.ReadString(QStringLiteral("S"), QStringLiteral("Long"), QString()), QString(2047, u'a'));
    QCOMPARE(ini.ReadString(QStringLiteral("S"), QStringLiteral("Edge"), QString()), QString(2046, u'b'));
    QCOMPARE(ini.ReadString(QStringLiteral("S"), QStringLiteral("Fits"), QString()), QString(2047, u'd'));
    QCOMPARE(ini.ReadString(QStringLiteral("S"), QStringLiteral("None"), QString(3000, u'e')).size(), 2047);
}

void TestIniFile::missingFileReadsAsEmpty()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    const IniFile ini(path);
    QCOMPARE(ini.path(), path);
    QCOMPARE(ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("d")), QStringLiteral("d"));
    QCOMPARE(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("K"), -3), -3);
    QVERIFY(ini.ReadBool(QStringLiteral("S"), QStringLiteral("K"), true));
    QVERIFY(!QFile::exists(path)); // reading creates nothing
}

void TestIniFile::writeLayout_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("before"); // "<none>": no file
    QTest::addColumn<QStringList>("writes"); // section, key, value, section, key, value, ...
    QTest::addColumn<QByteArray>("after");

    const QByteArray none = "<none>";
    QTest::newRow("new file, CR LF, sections in order of writing")
        << none << QStringList{"A", "x", "1", "A", "y", "2", "B", "z", "3", "A", "w", "4"}
        << QByteArray("[A]\r\nx=1\r\ny=2\r\nw=4\r\n[B]\r\nz=3\r\n");
    QTest::newRow("existing key keeps its place, its spelling and LF ends")
        << QByteArray("[Options]\n a=0\n  savedate = 5 \nb=1\n") << QStringList{"Options", "SaveDate", "1"}
        << QByteArray("[Options]\n a=0\nsavedate=1\nb=1\n");
    QTest::newRow("key without equals sign gets its value")
        << QByteArray("[A]\nx\ny=2\n") << QStringList{"A", "X", "1"} << QByteArray("[A]\nx=1\ny=2\n");
    QTest::newRow("section and key spelling kept, new key in the caller's")
        << QByteArray("[OPTIONS]\r\nSAVEDATE=0\r\n") << QStringList{"options", "SaveDate", "1", "Options", "SaveTime", "0"}
        << QByteArray("[OPTIONS]\r\nSAVEDATE=1\r\nSaveTime=0\r\n");
    QTest::newRow("section name matched without case")
        << QByteArray("[program OPTIONS]\r\nk=1\r\n") << QStringList{"Program options", "j", "2"}
        << QByteArray("[program OPTIONS]\r\nk=1\r\nj=2\r\n");
    QTest::newRow("new key after the last key, before blanks and comments")
        << QByteArray("[A]\nx=1\n; about B\n\n[B]\ny=2\n") << QStringList{"A", "z", "3"}
        << QByteArray("[A]\nx=1\nz=3\n; about B\n\n[B]\ny=2\n");
    QTest::newRow("new key in a section without keys")
        << QByteArray("[A]\n\n[B]\ny=2\n") << QStringList{"A", "k", "v"} << QByteArray("[A]\nk=v\n\n[B]\ny=2\n");
    QTest::newRow("new key into the first of two sections of a name")
        << QByteArray("[A]\nx=1\n[a]\ny=2\n") << QStringList{"A", "y", "3"}
        << QByteArray("[A]\nx=1\ny=3\n[a]\ny=2\n");
    QTest::newRow("new key into a last line without line end")
        << QByteArray("[A]\r\nx=1") << QStringList{"A", "y", "2"} << QByteArray("[A]\r\nx=1\r\ny=2\r\n");
    QTest::newRow("new section after a last line without line end")
        << QByteArray("[A]\r\nx=1") << QStringList{"B", "y", "2"} << QByteArray("[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
    QTest::newRow("new section after trailing blank lines")
        << QByteArray("[A]\nx=1\n\n") << QStringList{"B", "y", "2"} << QByteArray("[A]\nx=1\n\n[B]\ny=2\n");
    QTest::newRow("existing value replaced in a file without line end")
        << QByteArray("[A]\r\nx=1") << QStringList{"A", "x", "22"} << QByteArray("[A]\r\nx=22");
    QTest::newRow("line break in a value stays on its line")
        << none << QStringList{"A", "x", "a\r\nb\nc"} << QByteArray("[A]\r\nx=a  b c\r\n");
    QTest::newRow("Polish text written as UTF-8")
        << none << QStringList{"A", "x", QStringLiteral("Prędkość")} << QByteArray("[A]\r\nx=Prędkość\r\n");
    // clang-format on
}

void TestIniFile::writeLayout()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, writes);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    if (before != "<none>")
        writeBytes(path, before);

    IniFile ini(path);
    for (qsizetype i = 0; i + 2 < writes.size(); i += 3) {
        ini.WriteString(writes[i], writes[i + 1], writes[i + 2]);
        // Write-through: each write is in the file when the call returns.
        const IniFile reread(path);
        QCOMPARE(reread.ReadString(writes[i], writes[i + 1], QStringLiteral("<absent>")),
                 ini.ReadString(writes[i], writes[i + 1], QStringLiteral("<absent>")));
    }
    QCOMPARE(readBytes(path), after);
}

void TestIniFile::writeKeepsOtherLinesByteForByte()
{
    const QByteArray original = readBytes(fixture("kept.ini"));
    QVERIFY(!original.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    writeBytes(path, original);

    IniFile ini(path);
    ini.WriteInteger(QStringLiteral("options"), QStringLiteral("DATAACQUISTIONSPEED"), -1);
    ini.WriteString(QStringLiteral("Program options"), QStringLiteral("NewKey"), QStringLiteral("nowy"));

    QByteArray expected = original;
    expected.replace("DataAcquistionSpeed=3\n", "DataAcquistionSpeed=-1\n"); // stored spelling kept
    expected.replace("LabelCycles=Cykle\n", "LabelCycles=Cykle\nNewKey=nowy\n");
    QCOMPARE(readBytes(path), expected);
}

void TestIniFile::windows1250FileReadsAndIsRewrittenAsUtf8()
{
    const QByteArray original = readBytes(fixture("windows1250.ini"));
    QVERIFY(original.contains("Pr\xEA"
                              "dko\x9C\xE6")); // "Prędkość" in Windows-1250
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    writeBytes(path, original);

    const QString p = QStringLiteral("Program options");
    const QString speed = QStringLiteral("Prędkość");
    const QString position = QStringLiteral("Pozycja wałka ĄĘŚĆŹŻŁÓŃ");
    const QString cycles = QStringLiteral("Liczba cykli ąęśćźżłóń");
    const QString fileName = QStringLiteral("C:\\Pomiary\\pomiary_łódź.csv");
    {
        IniFile ini(path);
        QCOMPARE(ini.ReadString(p, QStringLiteral("LabelSpeed"), QString()), speed);
        QCOMPARE(ini.ReadString(p, QStringLiteral("LabelPosition"), QString()), position);
        QCOMPARE(ini.ReadString(p, QStringLiteral("LabelCycles"), QString()), cycles);
        QCOMPARE(ini.ReadString(QStringLiteral("Options"), QStringLiteral("FileName"), QString()), fileName);
        ini.WriteInteger(QStringLiteral("Options"), QStringLiteral("Language"), 0);
    }
    // The whole file is UTF-8 now, so our own writes and the old texts agree.
    const QByteArray rewritten = readBytes(path);
    const QString expected = QStringLiteral("[Options]\r\nFileName=") + fileName
        + QStringLiteral("\r\nLanguage=0\r\n[Program options]\r\nLabelPosition=") + position
        + QStringLiteral("\r\nLabelSpeed=") + speed + QStringLiteral("\r\nLabelCycles=") + cycles
        + QStringLiteral("\r\n");
    QCOMPARE(rewritten, expected.toUtf8());
    QVERIFY(rewritten.contains(speed.toUtf8()));
    QVERIFY(rewritten.contains("\r\nLanguage=0\r\n"));
    const IniFile reread(path);
    QCOMPARE(reread.ReadString(p, QStringLiteral("LabelSpeed"), QString()), speed);
    QCOMPARE(reread.ReadString(p, QStringLiteral("LabelCycles"), QString()), cycles);
}

void TestIniFile::byteOrderMarkIsKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    writeBytes(path, "\xEF\xBB\xBF[S]\r\nK=\xC4\x85\r\n");

    IniFile ini(path);
    QCOMPARE(ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()), QStringLiteral("ą"));
    ini.WriteBool(QStringLiteral("S"), QStringLiteral("B"), true);
    QCOMPARE(readBytes(path), QByteArray("\xEF\xBB\xBF[S]\r\nK=\xC4\x85\r\nB=1\r\n"));
}

void TestIniFile::refusedWrite_data()
{
    // clang-format off
    QTest::addColumn<QString>("kind");
    QTest::newRow("read-only file") << "file";
    QTest::newRow("path is a folder") << "folder";
    QTest::newRow("read-only folder, no file yet") << "readonly-folder";
    // clang-format on
}

void TestIniFile::refusedWrite()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("settings"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/config.ini");
    const QByteArray original = "[Options]\r\nLanguage=1\r\n";

    if (kind == QLatin1String("file")) {
        writeBytes(path, original);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else {
        if (::geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }

    IniFile ini(path);
    try {
        ini.WriteInteger(QStringLiteral("Options"), QStringLiteral("Language"), 0);
        QFAIL("the write was not refused");
    } catch (const IniWriteError& error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Unable to write to ") + path);
        QCOMPARE(error.path(), path);
    }
    // Neither the file nor what this object reads has changed.
    if (kind == QLatin1String("file")) {
        QCOMPARE(readBytes(path), original);
        QCOMPARE(ini.ReadInteger(QStringLiteral("Options"), QStringLiteral("Language"), -1), 1);
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), kind == QLatin1String("file") ? 1 : 0);
}

void TestIniFile::refusedCommitKeepsTheOldFile_data()
{
    // clang-format off
    QTest::addColumn<QString>("kind");
    // Both refuse the data itself, after the temporary was created: the disk
    // is full, or the process may not make files that big (EFBIG, no root needed).
    QTest::newRow("full disk") << QStringLiteral("full");
    QTest::newRow("file size limit") << QStringLiteral("limit");
    // clang-format on
}

// The write is refused when the content goes to the disk, past every check
// made before: the old file stays byte for byte, nothing is left beside it,
// and the error names the file.
void TestIniFile::refusedCommitKeepsTheOldFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    std::unique_ptr<norvik::test::SmallDisk> disk;
    QString folder = dir.path();
    if (kind == QLatin1String("full")) {
        disk = std::make_unique<norvik::test::SmallDisk>(0, "16k");
        if (!disk->mounted)
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + disk->why));
        folder = disk->path;
    }
    const QString path = folder + QStringLiteral("/config.ini");
    QByteArray original = "[Options]\r\nLanguage=1\r\nFileName=C:\\pomiary.csv\r\n[Program options]\r\n";
    original += "LabelPosition=Pozycja " + QByteArray(300, 'x') + "\r\n";
    writeBytes(path, original);
    IniFile ini(path);

    struct rlimit oldLimit
    {};
    ::getrlimit(RLIMIT_FSIZE, &oldLimit);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    if (kind == QLatin1String("full")) {
        QVERIFY(norvik::test::fillDisk(disk->file(QStringLiteral("filler"))));
    } else {
        struct rlimit limit = oldLimit;
        limit.rlim_cur = rlim_t(original.size()); // the old size fits, a longer file does not
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    QString message;
    try {
        ini.WriteString(QStringLiteral("Program options"), QStringLiteral("LabelSpeed"), QStringLiteral("Prędkość"));
    } catch (const IniWriteError& error) {
        message = QString::fromUtf8(error.what());
    }
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldSignal);

    QCOMPARE(message, QStringLiteral("Unable to write to ") + path);
    QCOMPARE(readBytes(path), original);
    QCOMPARE(ini.ReadString(QStringLiteral("Program options"), QStringLiteral("LabelSpeed"), QStringLiteral("-")),
             QStringLiteral("-"));
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(QStringLiteral("filler"));
    QCOMPARE(left, QStringList{QStringLiteral("config.ini")});

    // Once there is room again the same object writes, the old lines kept.
    if (disk)
        QVERIFY(QFile::remove(disk->file(QStringLiteral("filler"))));
    ini.WriteString(QStringLiteral("Program options"), QStringLiteral("LabelSpeed"), QStringLiteral("Prędkość"));
    QCOMPARE(readBytes(path),
             original
                 + "LabelSpeed=Pr\xC4\x99"
                   "dko\xC5\x9B\xC4\x87\r\n");
}

// The file is replaced by a new one at every write: it keeps its permission
// bits, and a config.ini that is a link stays a link, the file behind it updated.
void TestIniFile::replacedFileKeepsItsModeAndLink()
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("shared.ini"));
    const QString link = dir.filePath(QStringLiteral("config.ini"));
    writeBytes(real, "[Options]\r\nLanguage=1\r\n");
    QVERIFY(QFile::link(real, link));
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(real, mode));

    IniFile ini(link);
    ini.WriteInteger(QStringLiteral("Options"), QStringLiteral("Language"), 0);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readBytes(real), QByteArray("[Options]\r\nLanguage=0\r\n"));
    QCOMPARE(QFileInfo(real).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), mode);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

void TestIniFile::randomBytesDoNotBreakIt_data()
{
    // clang-format off
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("alphabet"); // empty: any byte

    QTest::newRow("any bytes, small") << 1u << 300 << QByteArray();
    QTest::newRow("any bytes, large") << 2u << 1 << QByteArray(); // size 1 << 20 below
    QTest::newRow("ini characters") << 3u << 20000 << QByteArray("[]=;\"' \t\r\nSOKx0-9\xC4\x85\xFF");
    QTest::newRow("one huge line") << 4u << (4 << 20) << QByteArray("ab=[");
    // clang-format on
}

void TestIniFile::randomBytesDoNotBreakIt()
{
    QFETCH(quint32, seed);
    QFETCH(int, size);
    QFETCH(QByteArray, alphabet);
    if (size == 1)
        size = 1 << 20;
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes) {
        const quint32 r = random.generate();
        b = alphabet.isEmpty() ? char(r & 0xFF) : alphabet[int(r % quint32(alphabet.size()))];
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    writeBytes(path, bytes);

    IniFile ini(path);
    QVERIFY(ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()).size() <= IniFile::MaxTextLength);
    ini.ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 0);
    ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("ok"));
    ini.WriteInteger(QStringLiteral("New section"), QStringLiteral("N"), 42);
    const IniFile reread(path);
    QCOMPARE(reread.ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()), QStringLiteral("ok"));
    QCOMPARE(reread.ReadInteger(QStringLiteral("New section"), QStringLiteral("N"), 0), 42);
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_IniFile.moc"
