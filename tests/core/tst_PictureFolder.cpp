#include "core/PictureFolder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace norvik;

// Where the relay-mode pictures are taken from, with img/ folders in some of
// the three places: the working directory, beside the executable, and the
// installed data folder of the executable's prefix.
class tst_PictureFolder : public QObject
{
    Q_OBJECT
private slots:
    void firstFolderThatExists_data();
    void firstFolderThatExists();
};

void tst_PictureFolder::firstFolderThatExists_data()
{
    // clang-format off
    QTest::addColumn<bool>("inWorkingDir");
    QTest::addColumn<bool>("besideExecutable");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("expected"); // relative to the temporary root; "img": the working directory's
    QTest::newRow("all three: the working directory") << true << true << true << "img";
    QTest::newRow("build tree run from the checkout") << false << true << false << "prefix/bin/img";
    QTest::newRow("beside the executable before installed") << false << true << true << "prefix/bin/img";
    QTest::newRow("installed only") << false << false << true << "prefix/share/norvik-pc/img";
    QTest::newRow("none: the usual place") << false << false << false << "img";
    // clang-format on
}

void tst_PictureFolder::firstFolderThatExists()
{
    QFETCH(bool, inWorkingDir);
    QFETCH(bool, besideExecutable);
    QFETCH(bool, installed);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    QVERIFY(dir.mkpath(QStringLiteral("work")) && dir.mkpath(QStringLiteral("prefix/bin")));
    if (inWorkingDir)
        QVERIFY(dir.mkpath(QStringLiteral("work/img")));
    if (besideExecutable)
        QVERIFY(dir.mkpath(QStringLiteral("prefix/bin/img")));
    if (installed)
        QVERIFY(dir.mkpath(QStringLiteral("prefix/share/norvik-pc/img")));
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.filePath(QStringLiteral("work"))));
    const QString folder = PictureFolder(dir.filePath(QStringLiteral("prefix/bin")));
    QVERIFY(QDir::setCurrent(saved));
    QCOMPARE(folder, expected == QLatin1String("img") ? expected : dir.filePath(expected));
}

QTEST_GUILESS_MAIN(tst_PictureFolder)
#include "tst_PictureFolder.moc"
