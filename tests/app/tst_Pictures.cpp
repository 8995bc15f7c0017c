// The program's pictures: each one the window, the language selector and the
// buttons use is in the resource at the size the layout is built for, and the
// relay-mode diagrams beside the program decode as JPEG (which also proves the
// Qt JPEG plugin is installed).

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QtTest>

class tst_Pictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void resourcePicture_data();
    void resourcePicture();
    void resourceHoldsExactlyTheListedPictures();
    void relayModePicture_data();
    void relayModePicture();
    void relayModePicturesDiffer();
    void formPictureIsModeZero();

private:
    static QImage readChecked(const QString &path, const QByteArray &format);
};

namespace {

struct ResourcePicture
{
    const char *name;
    QSize size;
    const char *format;
    bool alpha;
};

const ResourcePicture kResourcePictures[] = {
    {"tab0.png", {32, 32}, "png", true},
    {"tab1.png", {32, 32}, "png", true},
    {"tab2.png", {32, 32}, "png", true},
    {"tab3.png", {32, 32}, "png", true},
    {"tab4.png", {32, 32}, "png", true},
    {"flag_pl.png", {18, 12}, "png", false},
    {"flag_en.png", {19, 12}, "png", false},
    {"info.png", {130, 170}, "png", true},
    {"floppy.png", {16, 16}, "png", true},
    {"save.png", {16, 16}, "png", true},
    {"refresh.png", {16, 16}, "png", true},
    {"factory.png", {16, 16}, "png", true},
    {"pkmode0_form.jpg", {322, 202}, "jpeg", false},
};

} // namespace

void tst_Pictures::initTestCase()
{
    // The resource sits in the static core library: pull it in explicitly.
    Q_INIT_RESOURCE(pictures);
}

QImage tst_Pictures::readChecked(const QString &path, const QByteArray &format)
{
    QImageReader reader(path);
    // Asked before read(): afterwards the reader no longer knows the format.
    const QByteArray actual = reader.format();
    if (actual != format) {
        qWarning("%s: format \"%s\", expected \"%s\"", qPrintable(path), actual.constData(), format.constData());
        return {};
    }
    const QImage img = reader.read();
    if (img.isNull())
        qWarning("%s: %s", qPrintable(path), qPrintable(reader.errorString()));
    return img;
}

void tst_Pictures::resourcePicture_data()
{
    // clang-format off
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("alpha");
    for (const ResourcePicture &p : kResourcePictures)
        QTest::newRow(p.name) << QStringLiteral(":/pictures/") + QLatin1String(p.name) << p.size
                              << QByteArray(p.format) << p.alpha;
    // clang-format on
}

void tst_Pictures::resourcePicture()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(QByteArray, format);
    QFETCH(bool, alpha);

    QVERIFY2(QFile::exists(path), qPrintable(path));
    const QImage img = readChecked(path, format);
    QVERIFY(!img.isNull());
    QCOMPARE(img.size(), size);
    if (alpha) {
        // Drawn on a transparent ground: the corners must let the page show through.
        QVERIFY(img.hasAlphaChannel());
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
    }
}

void tst_Pictures::resourceHoldsExactlyTheListedPictures()
{
    QStringList expected;
    for (const ResourcePicture &p : kResourcePictures)
        expected << QLatin1String(p.name);
    expected.sort();
    QStringList actual = QDir(QStringLiteral(":/pictures")).entryList(QDir::Files);
    actual.sort();
    QCOMPARE(actual, expected);
}

void tst_Pictures::relayModePicture_data()
{
    // clang-format off
    QTest::addColumn<QString>("path");
    for (int mode = 0; mode < 4; ++mode) {
        const QString path = QStringLiteral("img/pkmode%1.jpg").arg(mode);
        QTest::newRow(qPrintable(path)) << path;
    }
    // clang-format on
}

void tst_Pictures::relayModePicture()
{
    QFETCH(QString, path);
    // Looked up relative to the working directory, as the program does.
    QVERIFY2(QFile::exists(path), qPrintable(QDir::current().absoluteFilePath(path)));
    const QImage img = readChecked(path, "jpeg");
    QVERIFY(!img.isNull());
    QCOMPARE(img.size(), QSize(322, 202));
    // A diagram on white: the top left corner is background.
    QVERIFY(qRed(img.pixel(0, 0)) > 240 && qGreen(img.pixel(0, 0)) > 240 && qBlue(img.pixel(0, 0)) > 240);
}

void tst_Pictures::relayModePicturesDiffer()
{
    QImage modes[4];
    for (int mode = 0; mode < 4; ++mode) {
        modes[mode] = QImage(QStringLiteral("img/pkmode%1.jpg").arg(mode));
        QVERIFY(!modes[mode].isNull());
    }
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            QVERIFY2(modes[a] != modes[b],
                     qPrintable(QStringLiteral("mode %1 and mode %2 look the same").arg(a).arg(b)));
}

void tst_Pictures::formPictureIsModeZero()
{
    // The picture shown before the first load is the mode 0 diagram itself.
    const QImage form(QStringLiteral(":/pictures/pkmode0_form.jpg"));
    const QImage mode0(QStringLiteral("img/pkmode0.jpg"));
    QVERIFY(!form.isNull());
    QVERIFY(!mode0.isNull());
    QCOMPARE(form, mode0);
}

QTEST_GUILESS_MAIN(tst_Pictures)
#include "tst_Pictures.moc"
