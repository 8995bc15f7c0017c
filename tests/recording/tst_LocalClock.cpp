// The record line's clock: the local time of the system's zone, read once,
// agreeing with the C library's in date, time and offset.
#include "recording/LocalClock.h"

#include <QTest>
#include <ctime>

using namespace norvik;

class tst_LocalClock : public QObject
{
    Q_OBJECT
private slots:
    void agreesWithTheSystemsLocalTime_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("UTC") << QByteArray("UTC");
        QTest::newRow("an hour east, summer time") << QByteArray("Europe/Warsaw");
        QTest::newRow("half an hour off, west") << QByteArray("America/St_Johns");
        QTest::newRow("three quarters, east") << QByteArray("Asia/Kathmandu");
    }
    void agreesWithTheSystemsLocalTime()
    {
        QFETCH(QByteArray, zone);
        const QByteArray previous = qgetenv("TZ");
        const bool had = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", zone);
        ::tzset();
        LocalClock clock;
        const QDateTime now = clock.now();
        // The C library's local time of the same moment.
        const std::time_t seconds = std::time_t(now.toSecsSinceEpoch());
        std::tm tm{};
        const bool converted = ::localtime_r(&seconds, &tm) != nullptr;
        if (had)
            qputenv("TZ", previous);
        else
            qunsetenv("TZ");
        ::tzset();

        QVERIFY(converted);
        QCOMPARE(now.offsetFromUtc(), int(tm.tm_gmtoff));
        // The line shows the wall time of the zone, field by field.
        QCOMPARE(now.date(), QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
        QCOMPARE(now.time().hour(), tm.tm_hour);
        QCOMPARE(now.time().minute(), tm.tm_min);
        QCOMPARE(now.time().second(), tm.tm_sec);
    }
};

QTEST_GUILESS_MAIN(tst_LocalClock)
#include "tst_LocalClock.moc"
