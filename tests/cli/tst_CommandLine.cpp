#include "cli/CommandLine.h"

#include <QTest>

using namespace norvik;
using C = CommandLineRequest::Command;

class tst_CommandLine : public QObject
{
    Q_OBJECT
private slots:
    void rates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::newRow("fastest") << "100 / s." << 0;
        QTest::newRow("without blanks") << "10/s." << 3;
        QTest::newRow("minute, no dot") << "1 / min" << 6;
        QTest::newRow("ten per minute") << "10 / min." << 5;
        QTest::newRow("slowest") << "1 / h." << 8;
        QTest::newRow("index") << "4" << 4;
        QTest::newRow("index past the list") << "9" << -1;
        QTest::newRow("negative index") << "-1" << -1;
        QTest::newRow("unknown text") << "1000 / s." << -1;
        QTest::newRow("dot missing where the list has one") << "10 / h" << -1;
    }
    void rates()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        QCOMPARE(CommandLine::ParseRate(text).value_or(-1), index);
    }

    void durations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("seconds") << "10s" << qint64(10'000);
        QTest::newRow("plain seconds") << "90" << qint64(90'000);
        QTest::newRow("fraction") << "0.5" << qint64(500);
        QTest::newRow("milliseconds") << "250ms" << qint64(250);
        QTest::newRow("minutes") << "5m" << qint64(300'000);
        QTest::newRow("hours") << "2h" << qint64(7'200'000);
        QTest::newRow("days") << "3d" << qint64(259'200'000);
        QTest::newRow("zero") << "0s" << qint64(-1);
        QTest::newRow("negative") << "-5s" << qint64(-1);
        QTest::newRow("unknown unit") << "5w" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }
    void durations()
    {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        QCOMPARE(CommandLine::ParseDurationMs(text).value_or(-1), ms);
    }

    void recordOptions()
    {
        const CommandLineRequest d = CommandLine::Parse({"norvik-pc", "--record", "data"});
        QVERIFY(d.error.isEmpty());
        QCOMPARE(d.command, C::Record);
        // The save dialog's rule and the window's defaults.
        QCOMPARE(d.recordPath, QStringLiteral("data.csv"));
        QCOMPARE(d.rateIndex, 0);
        const RecordColumns window{true, true, false, false, true, false, false};
        QCOMPARE(d.columns, window);

        const CommandLineRequest r = CommandLine::Parse({"norvik-pc", "--record", "r.CSV", "--rate", "1 / s.",
                                                         "--columns", "number, outputs,cycles", "--records", "7",
                                                         "--wait", "30"});
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.recordPath, QStringLiteral("r.CSV.csv"));
        QCOMPARE(r.rateIndex, 4);
        const RecordColumns columns{false, false, true, true, false, false, true};
        QCOMPARE(r.columns, columns);
        QCOMPARE(r.records.value_or(0), qint64(7));
        QCOMPARE(r.waitSeconds, 30);
    }

    void setCollectsEveryAssignment()
    {
        const CommandLineRequest r =
            CommandLine::Parse({"norvik-pc", "--set", "P1=5", "PMOD=2", "--set", "LED=3", "--json"});
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.command, C::Set);
        QVERIFY(r.json);
        QCOMPARE(r.assignments, QStringList({"P1=5", "LED=3", "PMOD=2"}));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown option") << QStringList{"--bogus"};
        QTest::newRow("no command") << QStringList{"--json"};
        QTest::newRow("two commands") << QStringList{"--get", "--list"};
        QTest::newRow("option of another command") << QStringList{"--get", "--rate", "1"};
        QTest::newRow("bad rate") << QStringList{"--record", "a.csv", "--rate", "7 / s."};
        QTest::newRow("bad column") << QStringList{"--record", "a.csv", "--columns", "date,pulses"};
        QTest::newRow("for and records") << QStringList{"--record", "a.csv", "--for", "1s", "--records", "3"};
        QTest::newRow("zero records") << QStringList{"--record", "a.csv", "--records", "0"};
        QTest::newRow("bad wait") << QStringList{"--get", "--wait", "soon"};
        QTest::newRow("missing file") << QStringList{"--record"};
        QTest::newRow("stray argument") << QStringList{"--get", "P1=3"};
        QTest::newRow("yes without factory settings") << QStringList{"--reset-counter", "--yes"};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        const CommandLineRequest r = CommandLine::Parse(QStringList{"norvik-pc"} + args);
        QVERIFY(!r.error.isEmpty());
    }

    void noArgumentsOpenTheWindow()
    {
        const CommandLineRequest r = CommandLine::Parse({"norvik-pc"});
        QCOMPARE(r.command, C::Window);
        QVERIFY(r.error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_CommandLine.moc"
