/*
 * Checks, for one chosen file name per row, which extension is found in it and which recording
 * path is made from it. The path gets .csv appended unless the extension found is exactly that.
 */
#include "recording/CsvExtension.h"

#include <QTest>

using namespace norvik;

class tst_CsvExtension : public QObject
{
    Q_OBJECT
private slots:
    void chosenName_data();
    void chosenName();
};

void tst_CsvExtension::chosenName_data()
{
    // clang-format off
    QTest::addColumn<QString>("chosen");
    // The extension includes its dot.
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("recordingPath");

    QTest::newRow("no extension") << "data" << "" << "data.csv";
    QTest::newRow("csv stays") << "data.csv" << ".csv" << "data.csv";
    // The comparison is case-sensitive, so .CSV is kept and .csv added after it.
    QTest::newRow("upper case is another extension") << "data.CSV" << ".CSV" << "data.CSV.csv";
    QTest::newRow("txt kept") << "data.txt" << ".txt" << "data.txt.csv";
    // A backslash, slash or colon after the last dot means that the dot belongs to a folder or
    // drive, not to the name.
    QTest::newRow("dot in a folder, backslash") << "a.b\\data" << "" << "a.b\\data.csv";
    QTest::newRow("dot in a folder, slash") << "/home/u/a.b/data" << "" << "/home/u/a.b/data.csv";
    QTest::newRow("dot before a drive colon") << "x.y:data" << "" << "x.y:data.csv";
    QTest::newRow("full path with csv") << "/home/u/a.b/data.csv" << ".csv" << "/home/u/a.b/data.csv";
    // A lone dot counts as an extension, hence the two dots in the result.
    QTest::newRow("trailing dot") << "data." << "." << "data..csv";
    QTest::newRow("csv must be the last extension") << "data.csv.bak" << ".bak" << "data.csv.bak.csv";
    // The whole name is the extension here, so nothing is added.
    QTest::newRow("hidden-style name") << "/tmp/.csv" << ".csv" << "/tmp/.csv";
    // clang-format on
}

void tst_CsvExtension::chosenName()
{
    QFETCH(QString, chosen);
    QFETCH(QString, extension);
    QFETCH(QString, recordingPath);
    QCOMPARE(ExtractFileExt(chosen), extension);
    QCOMPARE(WithCsvExtension(chosen), recordingPath);
}

QTEST_GUILESS_MAIN(tst_CsvExtension)
#include "tst_CsvExtension.moc"
