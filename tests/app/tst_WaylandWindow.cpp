// The window on a real Wayland compositor: weston's headless backend, started
// here with its own runtime folder and socket, and norvik-pc-demo on Qt's
// wayland platform. What the compositor is told comes from the client's own
// protocol log (WAYLAND_DEBUG=1 prints every request and event on standard
// error): the toplevel's app_id, which desktops match with the desktop entry,
// and a buffer attached to the window's surface once the compositor has
// configured it, which is the moment xdg-shell maps (shows) a window.
#include "support/DemoProgram.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <sys/stat.h>

using norvik::test::demoPath;

namespace {

QString desktopEntry()
{
    return QStringLiteral(NORVIK_TEST_DATA "/../../packaging/norvik-pc.desktop");
}

// Ends a child at the end of the test, whatever way it ends.
struct Child
{
    QProcess process;
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5'000)) {
                process.kill();
                process.waitForFinished(5'000);
            }
        }
    }
};

// What the client told the compositor about its first toplevel.
struct Toplevel
{
    QString appId;
    bool configured = false; // the compositor's configure for it arrived
    bool shown = false; // a buffer attached and committed after that
};

Toplevel readProtocolLog(const QString &log)
{
    Toplevel t;
    const QRegularExpression getXdgSurface(
        QStringLiteral("-> xdg_wm_base@\\d+\\.get_xdg_surface\\(new id xdg_surface@(\\d+), wl_surface@(\\d+)\\)"));
    const auto s = getXdgSurface.match(log);
    if (!s.hasMatch())
        return t;
    const QString xdgSurface = s.captured(1), surface = s.captured(2);
    const auto top =
        QRegularExpression(
            QStringLiteral("-> xdg_surface@%1\\.get_toplevel\\(new id xdg_toplevel@(\\d+)\\)").arg(xdgSurface))
            .match(log, s.capturedEnd());
    if (!top.hasMatch())
        return t;
    const QString toplevel = top.captured(1);
    const auto appId =
        QRegularExpression(QStringLiteral("-> xdg_toplevel@%1\\.set_app_id\\(\"([^\"]*)\"\\)").arg(toplevel))
            .match(log);
    if (appId.hasMatch())
        t.appId = appId.captured(1);
    // Events carry no arrow: "xdg_surface@N.configure(serial)".
    const auto configure =
        QRegularExpression(QStringLiteral("\\] xdg_surface@%1\\.configure\\(\\d+\\)").arg(xdgSurface)).match(log);
    if (!configure.hasMatch())
        return t;
    t.configured = true;
    const auto attach = QRegularExpression(QStringLiteral("-> wl_surface@%1\\.attach\\(wl_buffer@\\d+").arg(surface))
                            .match(log, configure.capturedEnd());
    if (!attach.hasMatch())
        return t;
    t.shown = QRegularExpression(QStringLiteral("-> wl_surface@%1\\.commit\\(\\)").arg(surface))
                  .match(log, attach.capturedEnd())
                  .hasMatch();
    return t;
}

} // namespace

class tst_WaylandWindow : public QObject
{
    Q_OBJECT
private slots:
    void windowShownWithTheDesktopEntrysAppId()
    {
        const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
        QVERIFY2(!weston.isEmpty(), "weston is not installed (scripts/deps installs it)");

        // Wayland wants a runtime folder only its user may enter.
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0700) == 0);
        const QString socket = QStringLiteral("norvik-test-%1").arg(QCoreApplication::applicationPid());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_SOCKET"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

        Child compositor;
        compositor.process.setProcessEnvironment(env);
        compositor.process.setProcessChannelMode(QProcess::MergedChannels);
        compositor.process.start(weston,
                                 {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + socket,
                                  QStringLiteral("--no-config"), QStringLiteral("--idle-time=0")});
        QVERIFY(compositor.process.waitForStarted());
        const QString socketPath = runtime.filePath(socket);
        QDeadlineTimer ready(20'000);
        while (!QFileInfo::exists(socketPath) && !ready.hasExpired() && compositor.process.state() == QProcess::Running)
            QThread::msleep(50);
        QVERIFY2(QFileInfo::exists(socketPath), compositor.process.readAll().constData());

        QTemporaryDir work;
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        Child demo;
        demo.process.setProcessEnvironment(env);
        demo.process.setWorkingDirectory(work.path());
        demo.process.start(demoPath(), QStringList{});
        QVERIFY(demo.process.waitForStarted());

        QString log;
        Toplevel window;
        QDeadlineTimer shown(60'000);
        while (!window.shown && !shown.hasExpired() && demo.process.state() == QProcess::Running) {
            demo.process.waitForReadyRead(200);
            log += QString::fromUtf8(demo.process.readAllStandardError());
            window = readProtocolLog(log);
        }
        QVERIFY2(window.shown, qPrintable(log.right(3000)));
        QCOMPARE(demo.process.state(), QProcess::Running);
        // The desktop entry's file name without ".desktop" is the app_id a
        // desktop looks the window up by (icon, name, grouping).
        QVERIFY(QFileInfo::exists(desktopEntry()));
        QCOMPARE(window.appId, QFileInfo(desktopEntry()).completeBaseName());
        QVERIFY2(!log.contains(QStringLiteral("Failed to create wl_display")), qPrintable(log.left(2000)));
    }
};

QTEST_GUILESS_MAIN(tst_WaylandWindow)
#include "tst_WaylandWindow.moc"
