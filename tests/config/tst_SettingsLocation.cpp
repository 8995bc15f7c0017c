// Where config.ini is read and written: beside a writable executable, else in
// the user's configuration folder, with an administrator's file beside a
// read-only executable giving a new user's first values.

#include "config/IniFile.h"
#include "config/IniWriteError.h"
#include "config/ProgramOptions.h"
#include "config/SettingsLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "support/TestFiles.h"

using namespace norvik;
using norvik::test::readBytes;
using norvik::test::writeBytes;

class tst_SettingsLocation : public QObject
{
    Q_OBJECT
private slots:
    void find_data();
    void find();
    void firstValuesFromTheAdministrator();
    void firstValuesFromEtc_data();
    void firstValuesFromEtc();
    void firstCloseCreatesTheUserFolder();
    void refusedWriteNamesTheUserPath();
};

void tst_SettingsLocation::find_data()
{
    // clang-format off
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("adminFile");
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("defaults");
    QTest::addColumn<QString>("appData"); // %APPDATA%: set on Windows only

    // <exe> is the executable's folder, <tmp> a scratch folder.
    QTest::newRow("writable folder beside the executable") << true << false << "/cfg" << "<exe>/config.ini" << "" << "";
    QTest::newRow("writable folder with a file: the file is the settings") << true << true << ""
                                                                            << "<exe>/config.ini" << "" << "";
    QTest::newRow("read-only, no file, XDG set") << false << false << "/cfg" << "/cfg/norvik-pc/config.ini" << "" << "";
    QTest::newRow("read-only, no file, XDG unset") << false << false << ""
                                                   << "/home/ola/.config/norvik-pc/config.ini" << "" << "";
    QTest::newRow("read-only, relative XDG is ignored") << false << false << "cfg"
                                                        << "/home/ola/.config/norvik-pc/config.ini" << "" << "";
    QTest::newRow("read-only with an administrator's file") << false << true << "/cfg"
                                                            << "/cfg/norvik-pc/config.ini" << "<exe>/config.ini" << "";
    const QString roaming = QStringLiteral("C:/Users/ola/AppData/Roaming");
    QTest::newRow("Windows: writable folder beside the executable") << true << false << "" << "<exe>/config.ini" << ""
                                                                    << roaming;
    QTest::newRow("Windows: folder closed to the user") << false << false << ""
                                                        << roaming + "/NORVIK-PC/config.ini" << "" << roaming;
    QTest::newRow("Windows: closed folder, a file beside gives first values")
        << false << true << "" << roaming + "/NORVIK-PC/config.ini" << "<exe>/config.ini" << roaming;
    // clang-format on
}

void tst_SettingsLocation::find()
{
    QFETCH(bool, writable);
    QFETCH(bool, adminFile);
    QFETCH(QString, xdg);
    QFETCH(QString, path);
    QFETCH(QString, defaults);
    QFETCH(QString, appData);

    QTemporaryDir exe;
    if (adminFile)
        writeBytes(exe.filePath(QStringLiteral("config.ini")), "[Options]\r\nLanguage=1\r\n");
    SettingsLocation::Inputs inputs;
    inputs.executableDir = exe.path();
    inputs.executableDirWritable = writable;
    inputs.xdgConfigHome = xdg;
    inputs.home = QStringLiteral("/home/ola");
    inputs.appData = appData;
    const SettingsLocation found = SettingsLocation::Find(inputs);
    QCOMPARE(found.path, QString(path).replace(QStringLiteral("<exe>"), exe.path()));
    QCOMPARE(found.defaultsPath, QString(defaults).replace(QStringLiteral("<exe>"), exe.path()));
}

void tst_SettingsLocation::firstValuesFromTheAdministrator()
{
    QTemporaryDir exe, config;
    writeBytes(exe.filePath(QStringLiteral("config.ini")),
               "[Options]\r\nLanguage=1\r\nSaveSpeed=1\r\nFileName=/srv/pomiary/licznik.csv\r\n"
               "[Program options]\r\nLabelSpeed=Obroty\r\n");
    const SettingsLocation location = SettingsLocation::Find({exe.path(), false, config.path(), QString()});

    // A new user: the administrator's values, the built-in defaults elsewhere.
    ProgramOptions first = location.readOptions();
    QCOMPARE(first.language, 1);
    QCOMPARE(first.saveSpeed, true);
    QCOMPARE(first.fileName, QStringLiteral("/srv/pomiary/licznik.csv"));
    QCOMPARE(first.labelSpeed, QStringLiteral("Obroty"));
    QCOMPARE(first.labelPosition, QStringLiteral("Pozycja"));
    QCOMPARE(first.saveDate, true);

    // The user changes two of them and closes: the user's file wins from then on.
    first.language = 0;
    first.labelSpeed = QString();
    IniFile ini(location.path);
    WriteProgramOptionsAtClose(ini, first);
    const ProgramOptions next = location.readOptions();
    QCOMPARE(next.language, 0);
    QCOMPARE(next.labelSpeed, QString());
    // FileName is not written at close: still the administrator's.
    QCOMPARE(next.fileName, QStringLiteral("/srv/pomiary/licznik.csv"));
    // The administrator's file is never written.
    QVERIFY(readBytes(exe.filePath(QStringLiteral("config.ini"))).contains("Language=1"));
}

// /etc/norvik-pc/config.ini (here a file in a scratch folder) gives an
// installed program's new users their first values; a config.ini beside the
// executable wins over it key by key, and the user's own file over both. A
// program run from a writable folder keeps its own file alone.
void tst_SettingsLocation::firstValuesFromEtc_data()
{
    // clang-format off
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("besideFile");
    QTest::addColumn<bool>("userFile");
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("saveSpeed");
    QTest::addColumn<QString>("labelSpeed");
    QTest::newRow("etc alone") << false << false << false << 1 << true << "Obroty";
    QTest::newRow("beside wins over etc") << false << true << false << 0 << true << "Obroty";
    QTest::newRow("user wins over both") << false << true << true << 0 << false << "Obroty";
    QTest::newRow("writable folder: etc not read") << true << false << false << 0 << false << "Prędkosc";
    // clang-format on
}

void tst_SettingsLocation::firstValuesFromEtc()
{
    QFETCH(bool, writable);
    QFETCH(bool, besideFile);
    QFETCH(bool, userFile);
    QFETCH(int, language);
    QFETCH(bool, saveSpeed);
    QFETCH(QString, labelSpeed);
    QTemporaryDir exe, config, etc;
    const QString etcFile = etc.filePath(QStringLiteral("config.ini"));
    writeBytes(etcFile, "[Options]\r\nLanguage=1\r\nSaveSpeed=1\r\n[Program options]\r\nLabelSpeed=Obroty\r\n");
    if (besideFile)
        writeBytes(exe.filePath(QStringLiteral("config.ini")), "[Options]\r\nLanguage=0\r\n");
    SettingsLocation::Inputs inputs{exe.path(), writable, config.path(), QString()};
    inputs.systemDefaultsPath = etcFile;
    const SettingsLocation location = SettingsLocation::Find(inputs);
    if (userFile) {
        QVERIFY(QDir().mkpath(QFileInfo(location.path).path()));
        writeBytes(location.path, "[Options]\r\nSaveSpeed=0\r\n");
    }

    const ProgramOptions o = location.readOptions();
    QCOMPARE(o.language, language);
    QCOMPARE(o.saveSpeed, saveSpeed);
    QCOMPARE(o.labelSpeed, labelSpeed);
}

void tst_SettingsLocation::firstCloseCreatesTheUserFolder()
{
    QTemporaryDir exe, home;
    const SettingsLocation location = SettingsLocation::Find({exe.path(), false, QString(), home.path()});
    QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral(".config"))));

    IniFile ini(location.path);
    WriteProgramOptionsAtClose(ini, ProgramOptions{});
    const QByteArray written = readBytes(home.filePath(QStringLiteral(".config/norvik-pc/config.ini")));
    QCOMPARE(written.count('='), 15);
    QVERIFY(!QFileInfo::exists(exe.filePath(QStringLiteral("config.ini"))));

    // A path choice before any close creates it as well.
    QTemporaryDir other;
    const SettingsLocation fresh = SettingsLocation::Find({exe.path(), false, other.filePath("x/y"), QString()});
    WriteRecordingFileName(fresh.path, QStringLiteral("/home/ola/dane.csv"));
    QCOMPARE(readBytes(other.filePath(QStringLiteral("x/y/norvik-pc/config.ini"))),
             QByteArray("[Options]\r\nFileName=/home/ola/dane.csv\r\n"));
}

void tst_SettingsLocation::refusedWriteNamesTheUserPath()
{
    // The configuration folder is taken by a plain file: nothing can be made there.
    QTemporaryDir exe, home;
    writeBytes(home.filePath(QStringLiteral(".config")), "not a folder");
    const SettingsLocation location = SettingsLocation::Find({exe.path(), false, QString(), home.path()});
    IniFile ini(location.path);
    try {
        WriteProgramOptionsAtClose(ini, ProgramOptions{});
        QFAIL("the write was not refused");
    } catch (const IniWriteError &e) {
        QCOMPARE(QString::fromUtf8(e.what()),
                 QStringLiteral("Unable to write to ") + home.filePath(QStringLiteral(".config/norvik-pc/config.ini")));
    }
}

QTEST_GUILESS_MAIN(tst_SettingsLocation)
#include "tst_SettingsLocation.moc"
