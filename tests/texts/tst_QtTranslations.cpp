/*
 * Checks the search for the folder with Qt's Polish catalogue and the installing and removing of
 * that catalogue. The folder test lays out a temporary tree per row and compares the path found.
 * The language test uses the catalogue found on the machine and reads one Qt text after a switch
 * to see whether the translation is active.
 */
#include "texts/QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace norvik;

// Where Qt's own catalogues are taken from, and the switch between them.
class tst_QtTranslations : public QObject
{
    Q_OBJECT
private slots:
    void folderLookup_data();
    void folderLookup();
    void polishAndBack();
};

void tst_QtTranslations::folderLookup_data()
{
    // clang-format off
    QTest::addColumn<bool>("inQtFolder");
    QTest::addColumn<bool>("besideExecutable");
    QTest::addColumn<QString>("expected"); // relative to the temporary root
    QTest::newRow("Qt's folder first") << true << true << "qt";
    QTest::newRow("Qt's folder only") << true << false << "qt";
    QTest::newRow("beside the executable (a Windows build)") << false << true << "bin/translations";
    QTest::newRow("none: Qt's texts in English") << false << false << "";
    // clang-format on
}

void tst_QtTranslations::folderLookup()
{
    QFETCH(bool, inQtFolder);
    QFETCH(bool, besideExecutable);
    QFETCH(QString, expected);
    QTemporaryDir root;
    const QDir dir(root.path());
    QVERIFY(dir.mkpath(QStringLiteral("qt")) && dir.mkpath(QStringLiteral("bin/translations")));
    // The catalogue made here is empty: the search is tested on the file's presence, not its
    // content.
    const auto place = [&](const QString &folder) {
        QFile file(dir.filePath(folder + QStringLiteral("/qtbase_pl.qm")));
        return file.open(QIODevice::WriteOnly);
    };
    if (inQtFolder)
        QVERIFY(place(QStringLiteral("qt")));
    if (besideExecutable)
        QVERIFY(place(QStringLiteral("bin/translations")));
    const QString found = QtTranslationsFolder(dir.filePath(QStringLiteral("bin")), dir.filePath(QStringLiteral("qt")));
    // An empty expectation bypasses filePath(), which would turn it into the root folder.
    QCOMPARE(found, expected.isEmpty() ? QString() : dir.filePath(expected));
}

// Polish installs Qt's Polish catalogue, English takes it out again; a
// folder without the catalogue says so and leaves Qt's texts as they are.
void tst_QtTranslations::polishAndBack()
{
    const QString folder = QtTranslationsFolder(QCoreApplication::applicationDirPath());
    QVERIFY2(!folder.isEmpty(), qPrintable(QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    // Translates anew on each call, so the result follows the translators installed at that
    // moment.
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    QCOMPARE(cancel(), QStringLiteral("Cancel"));
    {
        QtTranslations qt(folder);
        QVERIFY(qt.setLanguage(1));
        QCOMPARE(cancel(), QStringLiteral("Anuluj"));
        QVERIFY(qt.setLanguage(2));
        QCOMPARE(cancel(), QStringLiteral("Cancel"));
        // Polish is on again when the block ends, so the next check shows that the destructor
        // takes the catalogue out.
        QVERIFY(qt.setLanguage(1));
    }
    // Gone with its owner.
    QCOMPARE(cancel(), QStringLiteral("Cancel"));
    QTemporaryDir empty;
    QtTranslations none(empty.path());
    QVERIFY(!none.setLanguage(1));
    QCOMPARE(cancel(), QStringLiteral("Cancel"));
}

// Translation needs only a QCoreApplication, so no display is required.
QTEST_GUILESS_MAIN(tst_QtTranslations)
#include "tst_QtTranslations.moc"
