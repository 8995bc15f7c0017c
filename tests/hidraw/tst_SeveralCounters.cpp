// Several counters on one machine, emulated at the kernel side: told apart by
// their USB serial numbers and ports, chosen with --device, listed with what
// they say about themselves escaped.
#include "app/TForm1.h"
#include "cli/CommandLine.h"
#include "cli/HeadlessProgram.h"
#include "device/hidraw/HidrawBus.h"
#include "support/EmulatedCounter.h"
#include "views/widgets/MessageBox.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace norvik;
using norvik::test::EmulatedCounter;

namespace {

// In Rescan mode a counter plugged or unplugged is noticed at the next rescan, so a wait must span
// at least one interval. Three leave slack on a busy machine.
constexpr int WithinRescan = HidrawBus::RescanIntervalMs * 3;

// Fields not set here keep the defaults of Setup. An empty serial makes the counter that is listed
// as "(no serial)".
EmulatedCounter::Setup counterWith(const QString &serial, const QString &port)
{
    EmulatedCounter::Setup s;
    s.serial = serial;
    s.port = port;
    return s;
}

// A USB port path no device of this process had: the emulated sysfs keeps
// a name once used ("N-1.1", "N-1.2", "N-3" on a new bus N each time).
QString port(const char *tail)
{
    // Both statics live as long as the process, so names stay unused across tests and data rows.
    // On a fresh start "1.1", "1.2" and "3" give "1-1.1", "1-1.2" and "1-3"; asking for "1.1"
    // again gives "2-1.1".
    static int bus = 0;
    static QHash<QString, int> busOf;
    const QString key = QString::fromLatin1(tail);
    // A tail asked for a second time marks the start of a new set. Clearing the table makes the
    // next check step to a new bus, so the same pair of bus and tail cannot come back.
    if (busOf.contains(key))
        busOf.clear();
    if (busOf.isEmpty())
        ++bus;
    busOf.insert(key, bus);
    return QStringLiteral("%1-%2").arg(bus).arg(key);
}

// Three counters: A and B with serial numbers on ports N-1.1 and N-1.2, C
// without one on N-3. Each answers with its own P1, so --get shows which.
struct Line3
{
    // Members are built in the order they are declared, so a takes "1.1" first and b and c follow
    // on the same bus.
    EmulatedCounter a{counterWith(QStringLiteral("A100"), port("1.1"))};
    EmulatedCounter b{counterWith(QStringLiteral("B200"), port("1.2"))};
    EmulatedCounter c{counterWith(QString(), port("3"))};

    Line3()
    {
        // The values become 111 for A, 222 for B and 333 for C; the expected texts "1. P1 = 111"
        // and "1. P1 = 222" in the selector table depend on this order of all().
        int p1 = 111;
        for (EmulatedCounter *e : all()) {
            e->counter().setStreaming(false);
            // The whole parameter set is read, changed in one field and written back, so the other
            // parameters keep what the simulated counter started with.
            SimCounter::Parameters p = e->counter().parameters();
            p.P1 = float(p1);
            e->counter().setParameters(p);
            p1 += 111;
        }
    }
    std::vector<EmulatedCounter *> all() { return {&a, &b, &c}; }
    // Any other name gives a null pointer, which the callers dereference unchecked: the table rows
    // may name A, B or C and nothing else.
    EmulatedCounter *byName(const QString &n) { return n == u"A" ? &a : n == u"B" ? &b : n == u"C" ? &c : nullptr; }
};

// The command line run inside this process with its two output streams caught in strings. The
// order of the members matters: program is built from the bus and the streams, and the streams
// from the strings, so each must be declared before what uses it.
struct Cli
{
    HidrawBus bus{HidrawBus::Watch::Rescan};
    QString outText, errText;
    QTextStream out{&outText}, err{&errText};
    HeadlessProgram program{bus, out, err};

    int run(const QStringList &args)
    {
        // The parser expects the program's name first, as in argv, so a placeholder for it goes
        // ahead of the arguments.
        const CommandLineRequest r = CommandLine::Parse(QStringList{"norvik-pc"} + args);
        // A command line that does not parse ends here with Usage and its reason in errText; the
        // program object is not run.
        if (!r.error.isEmpty()) {
            errText = r.error;
            return exitstatus::Usage;
        }
        return program.run(r);
    }
};

} // namespace

class tst_SeveralCounters : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole test class, so without the preloaded library no
        // test goes on to look for emulated devices.
        if (!EmulatedCounter::available())
            QSKIP("needs LD_PRELOAD=libumockdev-preload.so.0 (ctest sets it)");
        // No user is there to close a message box, so the window test must not be left waiting for
        // one.
        MessageBox::setAutoAnswer(true);
    }

    void listNamesEachCounter()
    {
        Line3 line;
        // A product string is the device's to choose: this one would clear
        // the terminal, set its title and forge a counter line.
        EmulatedCounter::Setup gadget = EmulatedCounter::keyboard();
        // A hex escape in C++ takes as many hex digits as follow. Here a bracket follows each
        // \x1b, which ends the escape after the two digits.
        gadget.product = QStringLiteral("Gadget\x1b[2J\x1b]0;owned\a\nNORVI-K  [counter, read/write]");
        gadget.serial = QStringLiteral("S\x1b[1m");
        EmulatedCounter rogue(gadget);

        Cli cli;
        QCOMPARE(cli.run({"--list"}), exitstatus::Done);
        const QStringList lines = cli.outText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Three counters and the gadget make four lines. The line break inside the gadget's
        // product name would make a fifth if it were printed raw.
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines.contains(
                     line.a.node()
                     + QStringLiteral("  NORVI-K  serial:A100  port:%1  [counter, read/write]").arg(line.a.port())),
                 qPrintable(cli.outText));
        QVERIFY(lines.contains(
            line.b.node()
            + QStringLiteral("  NORVI-K  serial:B200  port:%1  [counter, read/write]").arg(line.b.port())));
        QVERIFY(lines.contains(
            line.c.node()
            + QStringLiteral("  NORVI-K  (no serial)  port:%1  [counter, read/write]").arg(line.c.port())));
        QVERIFY(!cli.outText.contains(QChar(0x1b)));
        QVERIFY(!cli.outText.contains(QChar('\a')));
        // The doubled backslashes stand for one printed backslash: the escape byte must appear as
        // the four characters \x1b, the bell as \x07 and the line break as \n. The node and port
        // around this text are left open.
        QVERIFY2(
            cli.outText.contains(QStringLiteral("Gadget\\x1b[2J\\x1b]0;owned\\x07\\nNORVI-K  [counter, read/write]  "
                                                "serial:S\\x1b[1m")),
            qPrintable(cli.outText));
        // Three counters, no --device: listing them sends nothing.
        for (EmulatedCounter *e : line.all())
            QVERIFY(e->writtenReports().empty());
    }

    void eachSelectorTalksToItsNodeOnly_data()
    {
        QTest::addColumn<QString>("selector"); // "" none; NODE:X the node of X
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("talkedTo");
        QTest::addColumn<QString>("printed");
        // B holds P1 = 222, so the printed value alone shows that the answer came from B and not
        // from A (111) or C (333).
        QTest::newRow("serial of B") << "serial:B200" << QStringList{"--get"} << exitstatus::Done << "B"
                                     << "1. P1 = 222";
        QTest::newRow("port of A") << "PORT:A" << QStringList{"--get"} << exitstatus::Done << "A"
                                   << "1. P1 = 111";
        QTest::newRow("node of C") << "NODE:C" << QStringList{"--reset-counter"} << exitstatus::Done << "C"
                                   << "counter reset";
        QTest::newRow("link to C") << "LINK:C" << QStringList{"--set", "P2=5"} << exitstatus::Done << "C"
                                   << "2. P2 = 5";
        // With three counters attached and none chosen, even reading is refused as a usage error,
        // and no counter may receive a report.
        QTest::newRow("no selector: get") << "" << QStringList{"--get"} << exitstatus::Usage << ""
                                          << "";
        QTest::newRow("no selector: set") << "" << QStringList{"--set", "P1=5"} << exitstatus::Usage << ""
                                          << "";
        QTest::newRow("serial nobody has") << "serial:Z9" << QStringList{"--get"} << exitstatus::NoCounter << ""
                                           << "";
    }
    void eachSelectorTalksToItsNodeOnly()
    {
        QFETCH(QString, selector);
        QFETCH(QStringList, command);
        QFETCH(int, status);
        QFETCH(QString, talkedTo);
        QFETCH(QString, printed);
        Line3 line;
        QTemporaryDir dir;
        QStringList args;
        // The tags in capitals belong to this table, because real ports and nodes exist only once
        // Line3 is built. mid(5) drops the tag: "PORT:A" leaves "A", which becomes "port:" and the
        // port A was given.
        if (selector.startsWith(u"PORT:")) {
            args << "--device" << QStringLiteral("port:") + line.byName(selector.mid(5))->port();
        } else if (selector.startsWith(u"NODE:")) {
            args << "--device" << line.byName(selector.mid(5))->node();
        } else if (selector.startsWith(u"LINK:")) {
            // The link has a path of its own that is not the node's, so the program must follow it
            // to find C. It lies in the temporary directory and goes away with it.
            const QString link = dir.filePath(QStringLiteral("by-serial-C"));
            QVERIFY(QFile::link(line.byName(selector.mid(5))->node(), link));
            args << "--device" << link;
        } else if (!selector.isEmpty()) {
            args << "--device" << selector;
        }
        Cli cli;
        QCOMPARE(cli.run(args + command), status);
        QVERIFY2(cli.outText.contains(printed), qPrintable(cli.outText + cli.errText));
        // Two conditions are compared. For talkedTo "B", A and C must have received nothing (true
        // == true) and B must have received something (false == false).
        for (const QString &name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
            QVERIFY2(line.byName(name)->writtenReports().empty() == (name != talkedTo), qPrintable(name));
        // A refusal for want of a choice has to show what can be chosen, so each of the three
        // nodes must be listed on standard error.
        if (status == exitstatus::Usage) {
            for (EmulatedCounter *e : line.all())
                QVERIFY2(cli.errText.contains(e->node() + QStringLiteral("  NORVI-K  ")), qPrintable(cli.errText));
        }
    }

    // A counter refused for lack of permission is told with its remedy
    // wherever it is listed, and a command's message names it as --list does.
    void permissionHintRows_data()
    {
        // refusedFirst sets the order in which the two counters are plugged, so that the listing
        // is tried with the refused one on either side of the usable one.
        QTest::addColumn<bool>("refusedFirst");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("refusedLine"); // on standard error, before the hint
        QTest::newRow("list, refused before a usable one") << true << QStringList{"--list"} << exitstatus::Done << "";
        QTest::newRow("list, refused after a usable one") << false << QStringList{"--list"} << exitstatus::Done << "";
        QTest::newRow("get, two counters")
            << false << QStringList{"--get"} << exitstatus::Usage << "[counter, no permission]";
        QTest::newRow("get from the refused one") << true << QStringList{"--device", "serial:R1", "--get"}
                                                  << exitstatus::NoCounter << "[counter, no permission]";
    }
    void permissionHintRows()
    {
        QFETCH(bool, refusedFirst);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, refusedLine);
        std::unique_ptr<EmulatedCounter> first, second;
        auto refused = [] {
            // The second argument leaves the counter unplugged. Permission is taken away before
            // plug(), so the bus cannot find the node while it is still open to it.
            auto c = std::make_unique<EmulatedCounter>(counterWith(QStringLiteral("R1"), port("1.1")), false);
            c->setPermitted(false);
            c->plug();
            return c;
        };
        auto usable = [] { return std::make_unique<EmulatedCounter>(counterWith(QStringLiteral("U1"), port("1.2"))); };
        first = refusedFirst ? refused() : usable();
        second = refusedFirst ? usable() : refused();
        // Whichever variable holds it, the refused counter is the one the messages must name.
        EmulatedCounter &denied = refusedFirst ? *first : *second;

        Cli cli;
        QCOMPARE(cli.run(args), status);
        const QString hint = QStringLiteral("no permission to open the counter at %1").arg(denied.node());
        // Exactly one hint is wanted, also when the same counter is both listed and reported in
        // one run.
        QCOMPARE(cli.errText.count(hint), 1);
        if (!refusedLine.isEmpty())
            QVERIFY2(cli.errText.contains(
                         denied.node()
                         + QStringLiteral("  NORVI-K  serial:R1  port:%1  %2").arg(denied.port(), refusedLine)),
                     qPrintable(cli.errText));
        if (args.contains(QStringLiteral("--list")))
            QVERIFY(cli.outText.contains(
                QStringLiteral("serial:R1  port:%1  [counter, no permission]").arg(denied.port())));
        QVERIFY(denied.writtenReports().empty());
    }

    void windowWithSelectorIgnoresTheOtherCounter()
    {
        EmulatedCounter a(counterWith(QStringLiteral("A100"), port("1.1")));
        a.counter().setStreaming(false);
        QTemporaryDir dir;
        HidrawBus bus(HidrawBus::Watch::Rescan);
        TForm1::Environment env;
        env.settingsDir = dir.path();
        env.decimalSeparator = QLatin1Char('.');
        // The selector is a fixed, well-formed text, so the result of Parse is dereferenced
        // without a check.
        env.deviceSelector = *DeviceSelector::Parse(QStringLiteral("serial:A100"));
        TForm1 window(bus, env);
        window.show();
        auto *status = window.findChild<QLineEdit *>(QStringLiteral("USBCOM_Status"));
        const QString connected = QStringLiteral("Połączono z NORVIK");
        QTRY_VERIFY(status->text().startsWith(connected));
        QVERIFY(status->toolTip().contains(QStringLiteral("--device serial:A100")));

        // B comes later in the list: without the selector it would take over.
        EmulatedCounter b(counterWith(QStringLiteral("B200"), port("1.2")));
        b.counter().setStreaming(false);
        // Two device lines prove that the bus has seen B. Checked earlier, the status would still
        // be right merely because B had not been noticed.
        QTRY_VERIFY_WITH_TIMEOUT(window.link().deviceLines().size() == 2, WithinRescan);
        QVERIFY(status->text().startsWith(connected));
        QCOMPARE(window.link().attachedCounter()->serial, QStringLiteral("A100"));
        b.unplug();
        // Again the wait comes first: only when one line is left has B's removal been handled, and
        // the checks after it mean something.
        QTRY_VERIFY_WITH_TIMEOUT(window.link().deviceLines().size() == 1, WithinRescan);
        QVERIFY(status->text().startsWith(connected));
        QCOMPARE(window.link().attachedCounter()->path, a.node());
        QVERIFY(b.writtenReports().empty());

        // A itself going away is seen.
        a.unplug();
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Brak polaczenia"), WithinRescan);
    }

    void programExecutableChoosesByItsSerial()
    {
        // These counters are served to a separate process here: the child inherits this
        // environment, with its preloaded library.
        EmulatedCounter a(counterWith(QStringLiteral("A100"), port("1.1")));
        EmulatedCounter b(counterWith(QStringLiteral("B200"), port("1.2")));
        SimCounter::Parameters p = b.counter().parameters();
        p.P1 = 222.0f;
        b.counter().setParameters(p);
        // waitForFinished does not run this thread's event loop, so the emulated counters have to
        // answer the child without it.
        const auto run = [](const QStringList &args) {
            QProcess program;
            program.start(QStringLiteral(NORVIK_PROGRAM), args);
            program.waitForFinished(60000);
            return std::tuple{program.exitCode(), program.readAllStandardOutput(), program.readAllStandardError()};
        };

        const auto [getB, json, ignored] = run({"--device", "serial:B200", "--get", "--json"});
        QCOMPARE(getB, exitstatus::Done);
        // A missing or unreadable P1 would read as 0 and fail the comparison, so this also checks
        // that standard output is valid JSON.
        QCOMPARE(QJsonDocument::fromJson(json).object()["P1"].toDouble(), 222.0);
        QVERIFY(a.writtenReports().empty());

        // Without a selector the refusal goes to standard error and standard output stays empty,
        // so a script reading the output gets no value from a guessed counter.
        const auto [guess, nothing, refusal] = run({"--get"});
        QCOMPARE(guess, exitstatus::Usage);
        QVERIFY(nothing.isEmpty());
        QVERIFY2(refusal.contains("more than one counter"), refusal.constData());
        QVERIFY(a.writtenReports().empty());

        const auto [listed, list, hints] = run({"--list"});
        QCOMPARE(listed, exitstatus::Done);
        QVERIFY2(list.contains("serial:A100  port:" + a.port().toUtf8())
                     && list.contains("serial:B200  port:" + b.port().toUtf8()),
                 list.constData());
    }
};

// The window test creates widgets, so the test needs the main function that sets up a full GUI
// application.
QTEST_MAIN(tst_SeveralCounters)
#include "tst_SeveralCounters.moc"
