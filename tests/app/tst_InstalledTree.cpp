// The program as `cmake --install` lays it out, in a prefix of its own: the
// relay-mode pictures are found from the executable when the working folder
// has no img/, and the desktop files are where desktops look for them.

#include "core/PictureFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "support/TestFiles.h"

using namespace norvik;

class tst_InstalledTree : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void picturesFoundFromTheExecutable();
    void picturesOfTheWorkingFolderComeFirst();
    void installedFiles_data();
    void installedFiles();

private:
    QTemporaryDir m_root;
    QString m_prefix; // inside m_root, as DESTDIR puts it
    QString m_savedCwd = QDir::currentPath();
};

void tst_InstalledTree::initTestCase()
{
    // An unusual prefix, so nothing can come from a hard-coded one.
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), m_root.path());
    install.setProcessEnvironment(env);
    install.start(QStringLiteral(NORVIK_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(NORVIK_BINARY_DIR), QStringLiteral("--prefix"),
                   QStringLiteral("/opt/elsewhere")});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             install.readAllStandardError().constData());
    m_prefix = m_root.filePath(QStringLiteral("opt/elsewhere"));
}

void tst_InstalledTree::picturesFoundFromTheExecutable()
{
    QTemporaryDir work; // a working folder without img/, as the user's home
    QVERIFY(QDir::setCurrent(work.path()));
    const QString folder = PictureFolder(m_prefix + QStringLiteral("/bin"));
    QDir::setCurrent(m_savedCwd);

    QCOMPARE(folder, m_prefix + QStringLiteral("/share/norvik-pc/img"));
    for (int mode = 0; mode < 4; ++mode) {
        QImageReader reader(folder + QStringLiteral("/pkmode%1.jpg").arg(mode));
        QVERIFY2(!reader.read().isNull(), qPrintable(reader.errorString()));
    }
}

void tst_InstalledTree::picturesOfTheWorkingFolderComeFirst()
{
    QTemporaryDir work;
    QVERIFY(QDir(work.path()).mkdir(QStringLiteral("img")));
    QVERIFY(QDir::setCurrent(work.path()));
    const QString folder = PictureFolder(m_prefix + QStringLiteral("/bin"));
    const QString nowhere = PictureFolder(work.filePath(QStringLiteral("bin")));
    QDir::setCurrent(m_savedCwd);
    QCOMPARE(folder, QStringLiteral("img"));
    QCOMPARE(nowhere, QStringLiteral("img"));
}

void tst_InstalledTree::installedFiles_data()
{
    // What the package holds is checked where the package is made
    // (scripts/package-check); what only another prefix shows is here.
    // clang-format off
    QTest::addColumn<QString>("path");
    QTest::newRow("udev rule, where udev reads it") << "/usr/lib/udev/rules.d/60-norvik-pc.rules";
    // clang-format on
}

void tst_InstalledTree::installedFiles()
{
    QFETCH(QString, path);
    const QString full = path.startsWith(QLatin1Char('/')) ? m_root.path() + path : m_prefix + QLatin1Char('/') + path;
    QVERIFY2(QFileInfo(full).isFile(), qPrintable(full));
}

QTEST_GUILESS_MAIN(tst_InstalledTree)
#include "tst_InstalledTree.moc"
