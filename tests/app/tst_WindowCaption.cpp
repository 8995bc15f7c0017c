// What the window manager sees of the window: its title and its place, read
// from the X server with xprop and xwininfo. windowTitle() alone cannot show
// it: Qt formats the title again on its way to the platform window.
//
// The suite starts an X server of its own (Xvfb) and the program in a child
// process on it (this executable with --probe), so it needs no display and
// the rest of the suite keeps the offscreen platform.
#include "app/Application.h"
#include "app/TForm1.h"
#include "device/sim/SimBus.h"
#include "views/widgets/MessageBox.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace norvik;

namespace {

void announce(const char *what, QWidget *w)
{
    std::printf("%s %llu\n", what, static_cast<unsigned long long>(w->winId()));
    std::fflush(stdout);
}

// The program as a user starts it, then the parameter error box over it;
// their window ids go to stdout. Runs until the test ends it.
int probe(int argc, char **argv)
{
    Application app(argc, argv);
    QTemporaryDir dir;
    SimBus bus;
    TForm1::Environment env;
    env.settingsDir = dir.path();
    TForm1 window(bus, env);
    window.show();
    QTimer::singleShot(0, &window, [&] {
        announce("window", &window);
        QTimer::singleShot(0, &window, [] {
            if (QWidget *box = QApplication::activeModalWidget())
                announce("box", box);
        });
        MessageBox::error(&window, QStringLiteral("Bład parametru"), QStringLiteral("x"));
    });
    return app.exec();
}

} // namespace

class tst_WindowCaption : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void titleAsTheWindowManagerSeesIt_data();
    void titleAsTheWindowManagerSeesIt();
    void startsAtTheDesignedPlace();

private:
    QString tool(const QString &program, const QStringList &args);

    QProcess m_server;
    QProcess m_program;
    QProcessEnvironment m_env;
    QHash<QString, QString> m_ids;
};

void tst_WindowCaption::initTestCase()
{
    // -displayfd 1: the server picks a free display and names it on stdout.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY2(m_server.waitForStarted(10000), "Xvfb does not start (package xvfb)");
    QTRY_VERIFY_WITH_TIMEOUT(m_server.canReadLine(), 20000);
    const QString display = QLatin1Char(':') + QString::fromLatin1(m_server.readLine()).trimmed();

    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("DISPLAY"), display);
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    m_program.setProcessEnvironment(m_env);
    m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe")});
    QVERIFY(m_program.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            while (m_program.canReadLine()) {
                const QStringList parts = QString::fromLatin1(m_program.readLine()).trimmed().split(QLatin1Char(' '));
                if (parts.size() == 2)
                    m_ids.insert(parts[0], parts[1]);
            }
            return m_ids.contains(QStringLiteral("box")) || m_program.state() == QProcess::NotRunning;
        }(),
        30000);
    QVERIFY2(m_ids.contains(QStringLiteral("window")) && m_ids.contains(QStringLiteral("box")),
             "the program did not show its window and the box");
}

void tst_WindowCaption::cleanupTestCase()
{
    for (QProcess *p : {&m_program, &m_server}) {
        p->kill();
        p->waitForFinished(10000);
    }
}

QString tst_WindowCaption::tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

void tst_WindowCaption::titleAsTheWindowManagerSeesIt_data()
{
    // clang-format off
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    QTest::newRow("main window") << "window" << QStringLiteral("NORVIK-PC v1.01");
    QTest::newRow("message box") << "box" << QStringLiteral("Bład parametru");
    // clang-format on
}

void tst_WindowCaption::titleAsTheWindowManagerSeesIt()
{
    QFETCH(QString, window);
    QFETCH(QString, title);
    const QStringList args{QStringLiteral("-id"), m_ids.value(window), QStringLiteral("-notype"),
                           QStringLiteral("_NET_WM_NAME")};
    // The property is set as the window is mapped; wait until it is there.
    QString shown;
    QTRY_VERIFY_WITH_TIMEOUT((shown = tool(QStringLiteral("xprop"), args)).contains(QLatin1Char('"')), 10000);
    QCOMPARE(shown.trimmed(), QStringLiteral("_NET_WM_NAME = \"%1\"").arg(title));
}

void tst_WindowCaption::startsAtTheDesignedPlace()
{
    // No window manager runs on this server, so nothing moves the window.
    const QString info =
        tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), m_ids.value(QStringLiteral("window"))});
    const auto coordinate = [&](const char *name) {
        const QRegularExpression re(QStringLiteral("Absolute upper-left %1:\\s+(-?\\d+)").arg(QLatin1String(name)));
        return re.match(info).captured(1);
    };
    QCOMPARE(coordinate("X"), QStringLiteral("450"));
    QCOMPARE(coordinate("Y"), QStringLiteral("244"));
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--probe") == 0)
        return probe(argc, argv);
    QCoreApplication app(argc, argv);
    tst_WindowCaption test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_WindowCaption.moc"
