// The window on a settings file it cannot write or read as settings: a
// read-only file, a full disk, random bytes and an overlong text. Each case
// drives the whole program (TForm1 on the simulated counter).

#include "config/IniFile.h"
#include "app/TForm1.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "support/WindowFixture.h"
#include "views/measure/MeasurePage.h"
#include "views/measure/RecordingGroup.h"
#include "views/widgets/MessageBox.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTest>

using namespace norvik;
using norvik::test::fillDisk;
using norvik::test::readBytes;
using norvik::test::SmallDisk;
using norvik::test::WindowFixture;

class tst_SettingsFileFaults : public QObject
{
    Q_OBJECT
private slots:
    void init() { MessageBox::clearShown(); }

    void readOnlySettingsFile();
    void settingsOnFullDisk_data();
    void settingsOnFullDisk();
    void settingsFileOfRandomBytes_data();
    void settingsFileOfRandomBytes();
    void hugeLabelText();
};

// A settings file the program may not write: the error is shown with the full
// path and the window closes all the same; the file stays as it was.
void tst_SettingsFileFaults::readOnlySettingsFile()
{
    WindowFixture::Options o;
    o.configIni = QStringLiteral("[Options]\r\nLanguage=1\r\nSaveSpeed=1\r\n");
    WindowFixture f(o);
    f.window->show();
    QVERIFY(f.waitConnected());
    QVERIFY(QFile::setPermissions(f.configPath(),
                                  QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const QByteArray before = readBytes(f.configPath());
    QTest::mouseClick(f.find<QCheckBox>("Checkbox_SaveSpeed"), Qt::LeftButton); // a change to store

    QVERIFY(f.window->close());
    QVERIFY(!f.window->isVisible());
    QCOMPARE(MessageBox::shown().size(), 1);
    const auto shown = MessageBox::shown().first();
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QCOMPARE(shown.caption, QStringLiteral("NORVIK-PC"));
    QCOMPARE(shown.text, QStringLiteral("Unable to write to %1.").arg(f.configPath()));
    QCOMPARE(readBytes(f.configPath()), before);
}

void tst_SettingsFileFaults::settingsOnFullDisk_data()
{
    // clang-format off
    QTest::addColumn<bool>("atClose");
    QTest::newRow("close") << true;
    QTest::newRow("path choice") << false;
    // clang-format on
}

// The settings folder is on a full disk: the close shows the refused write as
// for a read-only file and still closes, a path choice swallows it, and
// config.ini stays byte for byte in both cases instead of coming out empty.
void tst_SettingsFileFaults::settingsOnFullDisk()
{
    QFETCH(bool, atClose);
    SmallDisk disk(0, "16k");
    if (!disk.mounted)
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + disk.why));
    const QString config = disk.file(QStringLiteral("config.ini"));
    const QByteArray before = "[Options]\r\nLanguage=1\r\nSaveSpeed=1\r\nFileName=old.csv\r\n";
    {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(before), before.size());
    }
    WindowFixture::Options o;
    o.plugCounter = false;
    o.deferWindow = true;
    WindowFixture f(o);
    f.startWindow(nullptr, disk.path);
    f.window->show();
    auto *group = f.window->measurePage().recordingGroup();
    QCOMPARE(group->fileName(), QStringLiteral("old.csv"));
    QVERIFY(fillDisk(disk.file(QStringLiteral("filler"))));

    const QString chosen = f.dir.filePath(QStringLiteral("new.csv"));
    if (atClose) {
        QTest::mouseClick(f.find<QCheckBox>("Checkbox_SaveSpeed"), Qt::LeftButton); // a change to store
        QVERIFY(f.window->close());
        QVERIFY(!f.window->isVisible());
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().icon, QMessageBox::Critical);
        QCOMPARE(MessageBox::shown().first().text, QStringLiteral("Unable to write to %1.").arg(config));
    } else {
        FileDialog::setNextFileName(chosen);
        QTest::mouseClick(f.find<QPushButton>("Button_SaveFilePath"), Qt::LeftButton);
        QCOMPARE(group->fileName(), chosen); // used for recording all the same
        QVERIFY(MessageBox::shown().isEmpty());
    }
    QCOMPARE(readBytes(config), before);
    QCOMPARE(QDir(disk.path).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("config.ini"), QStringLiteral("filler")}));
    if (atClose)
        return;

    // With room again, the next choice is stored.
    QVERIFY(QFile::remove(disk.file(QStringLiteral("filler"))));
    FileDialog::setNextFileName(chosen);
    QTest::mouseClick(f.find<QPushButton>("Button_SaveFilePath"), Qt::LeftButton);
    QCOMPARE(IniFile(config).ReadString(QStringLiteral("Options"), QStringLiteral("FileName"), QString()), chosen);
}

void tst_SettingsFileFaults::settingsFileOfRandomBytes_data()
{
    // clang-format off
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("withReadableKeys");
    QTest::newRow("random 1") << 1u << false;
    QTest::newRow("random 2") << 2u << false;
    QTest::newRow("random 3") << 3u << false;
    QTest::newRow("random with readable keys among") << 4u << true;
    // clang-format on
}

// Bytes that make no settings file: the window starts with the defaults (or
// with what little can be read), runs, and closes writing a sound file.
void tst_SettingsFileFaults::settingsFileOfRandomBytes()
{
    QFETCH(quint32, seed);
    QFETCH(bool, withReadableKeys);
    WindowFixture::Options o;
    o.deferWindow = true;
    WindowFixture f(o);

    QRandomGenerator rng(seed);
    QByteArray bytes(20000, Qt::Uninitialized);
    for (char &c : bytes) {
        c = char(rng.bounded(256));
        if (c == '=' || c == '[') // keep chance key lines out of the pure noise
            c = '?';
    }
    if (withReadableKeys) {
        bytes.insert(5000, "\r\n[Program options]\r\nLabelCycles=Cykle\r\nHideTabs=1\r\n");
        bytes.insert(12000, "\r\n[Options]\r\nSaveSpeed=1\r\nLanguage=0x1\r\n");
    }
    {
        QFile file(f.configPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    f.startWindow();
    f.window->show();
    QVERIFY(f.waitConnected());

    auto *group = f.window->measurePage().recordingGroup();
    QCOMPARE(group->fileName(), QStringLiteral("pomiary.csv"));
    QCOMPARE(group->rateIndex(), 0);
    QVERIFY(!group->acquisition());
    QCOMPARE(f.find<QLabel>("Label_ActualVal")->text(), QStringLiteral("Pozycja"));
    QCOMPARE(group->columns().Speed, withReadableKeys);
    QCOMPARE(f.find<QLabel>("Label_Cycles")->text(),
             withReadableKeys ? QStringLiteral("Cykle") : QStringLiteral("Licznik cykli"));
    QCOMPARE(f.find<QTabWidget>("PageControl1")->isTabVisible(1), !withReadableKeys);
    QCOMPARE(f.find<QLabel>("Label_DataAcquistion") != nullptr, true);
    QVERIFY(MessageBox::shown().isEmpty());

    QVERIFY(f.window->close());
    QVERIFY(MessageBox::shown().isEmpty());
    const IniFile written(f.configPath());
    QCOMPARE(written.ReadInteger(QStringLiteral("Options"), QStringLiteral("Language"), -5), withReadableKeys ? 1 : 0);
    QCOMPARE(written.ReadString(QStringLiteral("Program options"), QStringLiteral("LabelPosition"), QString()),
             QStringLiteral("Pozycja"));
}

// A label text far over the read limit: the header shows the first 2047
// characters, and the close writes those back.
void tst_SettingsFileFaults::hugeLabelText()
{
    QString label;
    label.reserve(100000);
    const QString pattern = QStringLiteral("Pozycja łąka 0123456789 ");
    while (label.size() < 100000)
        label += pattern;
    label.truncate(100000);
    WindowFixture::Options o;
    o.configIni = QStringLiteral("[Program options]\r\nLabelPosition=") + label + QStringLiteral("\r\n");
    WindowFixture f(o);
    f.window->show();
    QVERIFY(f.waitConnected());
    const QString cut = label.left(IniFile::MaxTextLength);
    QCOMPARE(f.find<QLabel>("Label_ActualVal")->text(), cut);
    QCOMPARE(f.find<QLineEdit>("Edit_LabelDispPosition")->text(), cut);
    f.window->DisplayTimerTimer();

    QVERIFY(f.window->close());
    QVERIFY(MessageBox::shown().isEmpty());
    const IniFile written(f.configPath());
    QCOMPARE(written.ReadString(QStringLiteral("Program options"), QStringLiteral("LabelPosition"), QString()), cut);
    QVERIFY(readBytes(f.configPath()).size() < 3 * 4096);
}

QTEST_MAIN(tst_SettingsFileFaults)
#include "tst_SettingsFileFaults.moc"
