#include "cli/CommandLineMain.h"

#include "cli/CommandLine.h"
#include "cli/HeadlessProgram.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace norvik {

int FinishOutput(int status, FILE *stream, QTextStream &out, QTextStream &err, const QString &programName)
{
    // What the command printed must have reached its file, pipe or disk: a
    // full disk under "> backup.json" is not a success.
    out.flush();
    QString reason;
    if (const auto *file = qobject_cast<QFileDevice *>(out.device()); file && file->error() != QFileDevice::NoError)
        reason = file->errorString();
    if (std::fflush(stream) != 0 && reason.isEmpty())
        reason = QString::fromLocal8Bit(std::strerror(errno));
    if (reason.isEmpty() && (out.status() != QTextStream::Ok || std::ferror(stream)))
        reason = QStringLiteral("write error");
    if (reason.isEmpty())
        return status;
    err << programName << ": cannot write to standard output: " << reason << '\n';
    err.flush();
    return status == exitstatus::Done ? exitstatus::FileError : status;
}

int CommandLineMain(int &argc, char **argv, const std::function<std::unique_ptr<HidBus>()> &makeBus)
{
    // No display needed: a core application, no widget.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("norvik-pc"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NORVIK_PROGRAM_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Messages carry the name the program was started by (norvik-pc-demo too).
    const QString name = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QStringLiteral("norvik-pc");
    const auto finish = [&](int status) { return FinishOutput(status, stdout, out, err, name); };

    const CommandLineRequest request = CommandLine::Parse(app.arguments());
    using C = CommandLineRequest::Command;
    if (!request.error.isEmpty()) {
        err << name << ": " << request.error << " (try --help)\n";
        return finish(exitstatus::Usage);
    }
    if (request.command == C::Help) {
        out << CommandLine::HelpText();
        return finish(exitstatus::Done);
    }
    if (request.command == C::Version) {
        out << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion() << '\n';
        return finish(exitstatus::Done);
    }

    // The HID layer comes after the application, so product strings are
    // decoded in a UTF-8 locale.
    const std::unique_ptr<HidBus> bus = makeBus();
    HeadlessProgram program(*bus, out, err);
    program.setProgramName(name);
    program.setStatusLine(::isatty(STDERR_FILENO) == 1);
    if (::isatty(STDIN_FILENO) == 1) {
        program.setConfirmation([&err, &name](const QString &question) {
            err << name << ": " << question << " [y/N] ";
            err.flush();
            QTextStream in(stdin);
            const QString answer = in.readLine().trimmed().toLower();
            return answer == u"y" || answer == u"yes";
        });
    }
    return finish(program.run(request));
}

} // namespace norvik
