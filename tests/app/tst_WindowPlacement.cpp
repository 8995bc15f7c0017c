// The window keeps its designed place (450, 244) where it fits on its screen
// and is otherwise moved just far enough to be fully visible. The window
// check runs on a 2560 x 1600 laptop screen at a scale factor of 2 (1280 x 800
// logical pixels), where the designed place leaves the lower part of the
// window off the screen.
#include "app/TForm1.h"
#include "app/WindowPlacement.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace norvik;

class tst_WindowPlacement : public QObject
{
    Q_OBJECT
private slots:
    void placeWindow_data();
    void placeWindow();
    void windowOnAScaledLaptopScreen();
};

void tst_WindowPlacement::placeWindow_data()
{
    // clang-format off
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QPoint>("placed");
    // The window with a 30 px title bar: 569 x 706.
    const QRect window(450, 244, 569, 706);
    QTest::newRow("fits: designed place") << QRect(0, 0, 1920, 1080) << window << QPoint(450, 244);
    QTest::newRow("fits exactly") << QRect(0, 0, 1019, 950) << window << QPoint(450, 244);
    QTest::newRow("200 % laptop: up just enough") << QRect(0, 0, 1280, 800) << window << QPoint(450, 94);
    QTest::newRow("panel at the bottom") << QRect(0, 0, 1280, 776) << window << QPoint(450, 70);
    QTest::newRow("narrow screen: left just enough") << QRect(0, 0, 1000, 1080) << window << QPoint(431, 244);
    QTest::newRow("both") << QRect(0, 0, 800, 760) << window << QPoint(231, 54);
    QTest::newRow("panel at the top, screen too low") << QRect(0, 32, 1024, 568) << window << QPoint(450, 32);
    QTest::newRow("too small: top left stays visible") << QRect(0, 0, 500, 400) << window << QPoint(0, 0);
    QTest::newRow("second screen right of the first") << QRect(1920, 0, 1280, 800) << QRect(2370, 244, 569, 706)
                                                        << QPoint(2370, 94);
    QTest::newRow("screen at negative coordinates") << QRect(-1280, -200, 1280, 800) << QRect(-830, 244, 569, 706)
                                                     << QPoint(-830, -106);
    // clang-format on
}

void tst_WindowPlacement::placeWindow()
{
    QFETCH(QRect, screen);
    QFETCH(QRect, wanted);
    QFETCH(QPoint, placed);
    const QRect result = norvik::placeWindow(screen, wanted);
    QCOMPARE(result.topLeft(), placed);
    QCOMPARE(result.size(), wanted.size());
    if (wanted.width() <= screen.width() && wanted.height() <= screen.height())
        QVERIFY(screen.contains(result));
}

void tst_WindowPlacement::windowOnAScaledLaptopScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QCOMPARE(screen->geometry(), QRect(0, 0, 1280, 800));

    test::WindowFixture fixture;
    TForm1 &window = *fixture.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // 569 x 676 logical pixels: 1138 x 1352 on the screen.
    QCOMPARE(window.size() * window.devicePixelRatio(), QSize(1138, 1352));
    QVERIFY2(screen->availableGeometry().contains(window.frameGeometry()),
             qPrintable(QStringLiteral("frame at %1,%2 %3x%4")
                            .arg(window.frameGeometry().x())
                            .arg(window.frameGeometry().y())
                            .arg(window.frameGeometry().width())
                            .arg(window.frameGeometry().height())));
    // Moved up just far enough, not across.
    QCOMPARE(window.frameGeometry().x(), 450);
    QCOMPARE(window.frameGeometry().bottom(), screen->availableGeometry().bottom());
}

// A screen of 2560 x 1600 at a scale factor of 2, set before the application
// starts.
int main(int argc, char **argv)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 2560, "height": 1600,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    f.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    tst_WindowPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_WindowPlacement.moc"
