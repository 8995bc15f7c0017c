#include "trend/TrendBuffer.h"
#include "views/trend/TrendPlot.h"

#include <QApplication>
#include <QImage>
#include <QTest>

using namespace norvik;

// The trend on a screen at 200 %: the plot must be painted at the device's
// resolution, not painted at 100 % and blown up (blocky text and lines).
class tst_TrendHiDpi : public QObject
{
    Q_OBJECT
private slots:
    void paintsAtTheDevicePixelRatio();
};

void tst_TrendHiDpi::paintsAtTheDevicePixelRatio()
{
    TrendBuffer buffer;
    for (int i = 0; i <= 6000; ++i) {
        MeasurementSnapshot s;
        s.Position = float(i % 700);
        s.Speed = 250.0f + float(i % 13);
        s.IoState = (i / 500) % 2 ? MeasurementSnapshot::Pk1Bit : 0;
        buffer.append(std::int64_t(i - 6000) * 10, s);
    }
    TrendPlot plot;
    plot.resize(600, 400);
    plot.setBuffer(&buffer);
    plot.setSpan(-60000, 0);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    QCOMPARE(plot.devicePixelRatioF(), 2.0);

    const QImage image = plot.grab().toImage();
    QCOMPARE(image.size(), QSize(1200, 800));
    // Scaled up from 100 %, every 2x2 block of device pixels would be one
    // colour. Painted at 200 %, text and the axis labels' edges fall inside
    // the blocks.
    int mixedBlocks = 0;
    for (int y = 0; y + 1 < image.height(); y += 2)
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb a = image.pixel(x, y);
            mixedBlocks += image.pixel(x + 1, y) != a || image.pixel(x, y + 1) != a || image.pixel(x + 1, y + 1) != a;
        }
    QVERIFY2(mixedBlocks > 500, qPrintable(QString::number(mixedBlocks)));
}

int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    tst_TrendHiDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_TrendHiDpi.moc"
