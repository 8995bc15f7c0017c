/*
 * Checks how the program reads its arguments, with no device and no window: the texts for rates,
 * durations and waits, then whole argument lists turned into a CommandLineRequest. Data slots feed
 * the table-driven tests, while the option tests parse one fixed list after another and compare
 * the fields of the result. The last tests cover the border to the window: which arguments leave
 * the command as Window, and when ProgramStart::RouteOf hands a device on to it. The slots share
 * no state, so each can run alone.
 */
#include "cli/CommandLine.h"
#include "cli/HeadlessProgram.h"
#include "programs/ProgramStart.h"

#include <QTest>

using namespace norvik;
using C = CommandLineRequest::Command;

// Qt Test runs the private slots by itself. A slot whose name ends in _data fills the table for
// the slot named without that ending, which then runs once per row, so the two names must change
// together.
class tst_CommandLine : public QObject
{
    Q_OBJECT
private slots:
    // The index is the rate's place in the list, from 0 for the fastest to 8 for the slowest. The
    // text may be the rate as written or the index itself: "1 / h." and "8" mean the same place,
    // while "9" lies past the end. In this table -1 stands for a text that gives no rate.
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
        // Blanks and dots optional, both ways.
        QTest::newRow("dot missing where the list has one") << "10 / h" << 7;
        // The dot is optional in both directions: this text has to reach the same index 6 as "1 /
        // min" above.
        QTest::newRow("dot added where the list has none") << "1 / min." << 6;
        QTest::newRow("no blanks, no dots") << "10/min" << 5;
        // Blanks and dots do not count in the comparison, so a text made of nothing else must not
        // pass for a rate.
        QTest::newRow("dot alone") << "." << -1;
    }
    void rates()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        QCOMPARE(CommandLine::ParseRate(text).value_or(-1), index);
    }

    // A number without a unit counts as seconds, and fractions are allowed: "0.5" is 500 ms. Days
    // are the largest unit here: 3 x 24 x 3600 x 1000 = 259,200,000 ms. Zero is refused, which is
    // where a duration differs from a wait. The casts to qint64 are needed because Qt Test checks
    // each value against the exact type of its column.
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

    // Waits are written like durations, except that zero is a valid answer: it means not waiting
    // at all. So 0 and -1 must stay apart in this table, -1 alone marking a refused text.
    void waits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("plain seconds") << "3" << qint64(3'000);
        QTest::newRow("a duration as --for takes it") << "10s" << qint64(10'000);
        QTest::newRow("a day") << "1d" << qint64(86'400'000);
        QTest::newRow("milliseconds") << "250ms" << qint64(250);
        QTest::newRow("zero: give up at once") << "0" << qint64(0);
        QTest::newRow("zero with a unit") << "0s" << qint64(0);
        QTest::newRow("negative") << "-1" << qint64(-1);
        QTest::newRow("words") << "soon" << qint64(-1);
    }
    void waits()
    {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        QCOMPARE(CommandLine::ParseWaitMs(text).value_or(-1), ms);
        // The same text goes through the full parser as well, so that the helper and the --wait
        // option cannot drift apart. --reset-counter is there because --wait needs a command to
        // belong to.
        const CommandLineRequest r = CommandLine::Parse({"norvik-pc", "--reset-counter", "--wait", text});
        QCOMPARE(r.error.isEmpty(), ms >= 0);
        if (ms >= 0)
            QCOMPARE(r.waitMs, ms);
    }

    // Without an option of the command line, the arguments are the window's:
    // Qt takes its own (-platform offscreen) as in every Qt program.
    void commandLineOrWindow_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("commandLine");
        QTest::newRow("nothing") << QStringList{} << false;
        QTest::newRow("Qt's platform") << QStringList{"-platform", "offscreen"} << false;
        QTest::newRow("Qt's platform, two dashes") << QStringList{"--platform", "offscreen"} << false;
        // Read letter by letter, -reverse would hold -v (--version).
        QTest::newRow("Qt's right-to-left") << QStringList{"-reverse"} << false;
        QTest::newRow("Qt's style") << QStringList{"-style", "fusion"} << false;
        QTest::newRow("help-all is not offered") << QStringList{"--help-all"} << false;
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << false;
        QTest::newRow("command") << QStringList{"--get"} << true;
        QTest::newRow("short help") << QStringList{"-h"} << true;
        QTest::newRow("version") << QStringList{"--version"} << true;
        // An option of the command line is enough even without a command. Parse then reports that
        // no command was given, where the window would have opened without a word.
        QTest::newRow("option without command") << QStringList{"--json"} << true;
        // A single command among Qt's own options decides for the command line.
        QTest::newRow("command and a Qt option") << QStringList{"-platform", "offscreen", "--list"} << true;
    }
    void commandLineOrWindow()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, commandLine);
        // The program's name goes first, as in argv, and is not taken for an option.
        QCOMPARE(CommandLine::IsForCommandLine(QStringList{"norvik-pc"} + args), commandLine);
    }

    void recordOptions()
    {
        const CommandLineRequest d = CommandLine::Parse({"norvik-pc", "--record", "data"});
        QVERIFY(d.error.isEmpty());
        QCOMPARE(d.command, C::Record);
        // The save dialog's rule and the window's defaults.
        QCOMPARE(d.recordPath, QStringLiteral("data.csv"));
        QCOMPARE(d.rateIndex, 0);
        // The flags are set by position, so a change in the order of the struct's members changes
        // what this line expects.
        const RecordColumns window{true, true, false, false, true, false, false};
        QCOMPARE(d.columns, window);

        const CommandLineRequest r =
            CommandLine::Parse({"norvik-pc", "--record", "r.CSV", "--rate", "1 / s.", "--columns",
                                "number, outputs,cycles", "--records", "7", "--wait", "30"});
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        // The ending is compared with its case: "r.CSV" does not count as ending in ".csv" and
        // gets it appended.
        QCOMPARE(r.recordPath, QStringLiteral("r.CSV.csv"));
        QCOMPARE(r.rateIndex, 4);
        // Naming columns replaces the defaults and does not add to them: the first two flags, true
        // without --columns, are false here. The blank after the first comma does no harm.
        const RecordColumns columns{false, false, true, true, false, false, true};
        QCOMPARE(r.columns, columns);
        QCOMPARE(r.records.value_or(0), qint64(7));
        QCOMPARE(r.waitMs, qint64(30'000));
    }

    void setCollectsEveryAssignment()
    {
        const CommandLineRequest r =
            CommandLine::Parse({"norvik-pc", "--set", "P1=5", "PMOD=2", "--set", "LED=3", "--json"});
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.command, C::Set);
        QVERIFY(r.json);
        // The values given directly to --set come first, in their order, and the loose arguments
        // follow. PMOD=2 stands before LED=3 on the command line but ends up last.
        QCOMPARE(r.assignments, QStringList({"P1=5", "LED=3", "PMOD=2"}));
    }

    // The second column is a piece of the message that the user needs to find the mistake, such as
    // the option or the value at fault.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("named");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "bogus";
        QTest::newRow("no command") << QStringList{"--json"} << "no command";
        QTest::newRow("two commands") << QStringList{"--get", "--list"} << "one command";
        QTest::newRow("option of another command") << QStringList{"--get", "--rate", "1"} << "--rate";
        QTest::newRow("bad rate") << QStringList{"--record", "a.csv", "--rate", "7 / s."} << "7 / s.";
        QTest::newRow("bad column") << QStringList{"--record", "a.csv", "--columns", "date,pulses"} << "date,pulses";
        QTest::newRow("for and records") << QStringList{"--record", "a.csv", "--for", "1s", "--records", "3"}
                                         << "not both";
        QTest::newRow("zero records") << QStringList{"--record", "a.csv", "--records", "0"} << "--records";
        QTest::newRow("bad wait") << QStringList{"--get", "--wait", "soon"} << "soon";
        QTest::newRow("missing file") << QStringList{"--record"} << "record";
        QTest::newRow("stray argument") << QStringList{"--get", "P1=3"} << "P1=3";
        // One unknown option named whole, not as the letters p, l, a, t, ...
        QTest::newRow("Qt option with a command") << QStringList{"--get", "-platform", "offscreen"} << "'platform'";
        QTest::newRow("yes without factory settings") << QStringList{"--reset-counter", "--yes"} << "--yes";
        QTest::newRow("selector of no known kind") << QStringList{"--get", "--device", "hidraw3"} << "";
        QTest::newRow("serial with nothing after it") << QStringList{"--get", "--device", "serial:"} << "";
        QTest::newRow("bad selector for the window") << QStringList{"--device", "usb:1-1"} << "";
        QTest::newRow("device and another window option") << QStringList{"--device", "serial:A", "--wait", "3"} << "";
        QTest::newRow("split without record") << QStringList{"--get", "--split", "daily"} << "";
        QTest::newRow("split weekly") << QStringList{"--record", "a", "--split", "weekly"} << "";
        QTest::newRow("split on standard output") << QStringList{"--record", "-", "--split", "daily"} << "";
        QTest::newRow("semicolon as decimal point") << QStringList{"--record", "a", "--decimal-point", ";"} << "";
        QTest::newRow("header without record") << QStringList{"--list", "--header"} << "";
        QTest::newRow("iso misspelt") << QStringList{"--record", "a", "--columns", "iso8601"} << "";
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, named);
        const CommandLineRequest r = CommandLine::Parse(QStringList{"norvik-pc"} + args);
        // Case is ignored, so a message may begin with a capital letter without breaking a row.
        QVERIFY2(r.error.contains(named, Qt::CaseInsensitive), qPrintable(r.error));
    }

    void newRecordOptions()
    {
        const CommandLineRequest r =
            CommandLine::Parse({"norvik-pc", "--device", "port:1-1.2", "--record", "-", "--columns", "iso,number",
                                "--decimal-point", ",", "--header"});
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.device, QStringLiteral("port:1-1.2"));
        QVERIFY(r.recordToStdout);
        QCOMPARE(r.recordPath, QStringLiteral("-")); // no ".csv" on standard output
        // Asking for iso does not bring the Date column along.
        QVERIFY(r.columns.Iso && r.columns.DataCnt && !r.columns.Date);
        QCOMPARE(r.decimalPoint, QLatin1Char(','));
        QVERIFY(r.header);
        const CommandLineRequest s = CommandLine::Parse({"norvik-pc", "--record", "line1", "--split", "hourly"});
        QCOMPARE(s.split, FileSplit::Hourly);
        QCOMPARE(s.recordPath, QStringLiteral("line1.csv"));
        // A null character means that the option was not given, which keeps it apart from a chosen
        // comma or point.
        QVERIFY(s.decimalPoint.isNull()); // the regional one
        const CommandLineRequest l = CommandLine::Parse({"norvik-pc", "--list", "--json"});
        QVERIFY2(l.error.isEmpty() && l.json, qPrintable(l.error));
    }

    void deviceAloneOpensTheWindow()
    {
        const CommandLineRequest r = CommandLine::Parse({"norvik-pc", "--device", "/dev/norvik/by-serial/ABC"});
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.command, C::Window);
        QCOMPARE(r.device, QStringLiteral("/dev/norvik/by-serial/ABC"));
        // RouteOf takes its arguments as main() does, as pointers to writable char, which string
        // literals do not convert to; hence the named arrays.
        char program[] = "norvik-pc", option[] = "--device", selector[] = "serial:ABC", get[] = "--get";
        char *window[] = {program, option, selector};
        QCOMPARE(ProgramStart::RouteOf(3, window).windowDevice.value_or(QString()), QStringLiteral("serial:ABC"));
        char *command[] = {program, option, selector, get};
        // The same device with a command behind it belongs to that command, so the route carries
        // no device for the window.
        QVERIFY(!ProgramStart::RouteOf(4, command).windowDevice);
        char bad[] = "hidraw3";
        char *wrong[] = {program, option, bad};
        QVERIFY(!ProgramStart::RouteOf(3, wrong).windowDevice); // the command line says what is wrong
    }

    void noArgumentsOpenTheWindow()
    {
        // An empty command line is no usage error, unlike --json alone, which fails for want of a
        // command.
        const CommandLineRequest r = CommandLine::Parse({"norvik-pc"});
        QCOMPARE(r.command, C::Window);
        QVERIFY(r.error.isEmpty());
    }
};

// Parsing needs only a QCoreApplication, so the suite runs without a display.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_CommandLine.moc"
