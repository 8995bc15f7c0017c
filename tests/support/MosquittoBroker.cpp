/*
 * Runs a real mosquitto process for a test and controls it by signals. The constructor only picks
 * ports; start() has prepare() write the configuration, and the password file, certificates and
 * access list if wanted, into the temporary folder, then spawns the broker and polls its ports
 * until they accept. Helper programs go through run(), which waits for their end, while the
 * broker's process id stays in m_pid until running() or kill() has reaped it. A later start uses
 * the same folder and ports again.
 */
#include "support/MosquittoBroker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace norvik::test {

namespace {

// Starts `program` (looked up in PATH) in `dir`, its standard output and
// error written to the file `log`. posix_spawn, not QProcess: glibc makes the
// child with a clone of its own that ThreadSanitizer does not intercept,
// while TSan 14 crashes after the clone QProcess makes ("CHECK failed:
// tsan_rtl.cpp:234"); so the suites under TSan can have a broker too.
// Gives the child's process id, or -1 with errno set.
pid_t spawn(const QString &program, const QStringList &args, const QString &dir, const QString &log, bool append)
{
    // Owns the text that argv points into, so it has to stay alive and unchanged until
    // posix_spawnp has returned.
    std::vector<QByteArray> bytes{program.toLocal8Bit()};
    for (const QString &a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray dirBytes = dir.toLocal8Bit();
    const QByteArray logBytes = log.toLocal8Bit();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The child carries these actions out in the order they are added: descriptor 1 is opened on
    // the log first, then 2 becomes a copy of it. Both share one file offset, so output and errors
    // do not overwrite each other.
    posix_spawn_file_actions_addopen(&actions, 1, logBytes.constData(),
                                     O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, dirBytes.constData());
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawnp returns its error number and does not promise to set errno, which is where
        // the callers look.
        errno = rc;
        return -1;
    }
    return pid;
}

} // namespace

MosquittoBroker::MosquittoBroker()
    : MosquittoBroker(Setup{})
{}

MosquittoBroker::MosquittoBroker(const Setup &setup)
    : m_setup(setup)
{
    m_port = FreePort();
    if (m_setup.tls) {
        // FreePort has closed its socket by the time it returns, so a second call may be given the
        // same number again.
        do
            m_tlsPort = FreePort();
        while (m_tlsPort == m_port);
    }
}

MosquittoBroker::~MosquittoBroker()
{
    kill();
}

int MosquittoBroker::FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel choose a free port at bind, and getsockname tells which one it was.
    // If either call fails, the result stays 0.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool MosquittoBroker::Accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    // The kernel completes the handshake for a listening socket by itself, so success shows that
    // the port is open, not that the broker is answering: a frozen one can still pass.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

QString MosquittoBroker::url() const
{
    return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port);
}

QString MosquittoBroker::tlsUrl() const
{
    return QStringLiteral("mqtts://127.0.0.1:%1").arg(m_tlsPort);
}

QString MosquittoBroker::caFile() const
{
    return m_dir.filePath(QStringLiteral("ca.crt"));
}

QString MosquittoBroker::otherCaFile() const
{
    return m_dir.filePath(QStringLiteral("other-ca.crt"));
}

bool MosquittoBroker::run(const QString &program, const QStringList &args)
{
    const QString log = m_dir.filePath(QStringLiteral("run.log"));
    const pid_t pid = spawn(program, args, m_dir.path(), log, false);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        QFile f(log);
        m_error = QStringLiteral("%1 %2 failed: %3")
                      .arg(program, args.join(QLatin1Char(' ')),
                           pid < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                   : QString::fromLocal8Bit(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray()));
        return false;
    }
    return true;
}

bool MosquittoBroker::prepare()
{
    // The flag is set only after the last file is written, so a failed attempt is repeated from
    // the beginning by the next start().
    if (m_prepared)
        return true;
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // A broker started as root reads its files as the mosquitto user.
    QFile::setPermissions(m_dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                              | QFileDevice::ExeGroup);
    QByteArray config;
    // What the broker logs to stderr ends up in mosquitto.log through the redirection in spawn(),
    // and output() reads it from there.
    config += "persistence false\nlog_dest stderr\nlog_type error\nlog_type warning\n";
    config += "listener " + QByteArray::number(m_port) + " 127.0.0.1\n";
    if (m_setup.user.isEmpty()) {
        config += "allow_anonymous true\n";
    } else {
        // -c creates the password file anew, -b takes the password from the command line. The
        // calls for moreUsers leave out -c, as it would wipe the users already entered.
        if (!run(
                QStringLiteral("mosquitto_passwd"),
                {QStringLiteral("-c"), QStringLiteral("-b"), QStringLiteral("passwd"), m_setup.user, m_setup.password}))
            return false;
        for (const auto &[user, password] : m_setup.moreUsers)
            if (!run(QStringLiteral("mosquitto_passwd"),
                     {QStringLiteral("-b"), QStringLiteral("passwd"), user, password}))
                return false;
        config +=
            "allow_anonymous false\npassword_file " + m_dir.filePath(QStringLiteral("passwd")).toLocal8Bit() + "\n";
    }
    if (m_setup.tls) {
        const QString ec = QStringLiteral("ec");
        const QStringList curve = {QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1")};
        QFile ext(m_dir.filePath(QStringLiteral("server.ext")));
        if (!ext.open(QIODevice::WriteOnly)
            || ext.write("subjectAltName=" + m_setup.certificateNames + "\nbasicConstraints=CA:FALSE\n") < 0)
            return false;
        ext.close();
        const QString openssl = QStringLiteral("openssl");
        // The order counts: the last command signs server.csr with ca.key and ca.crt, so those
        // must exist by then. The chain stops at the first command that fails, whose output is
        // then in m_error.
        if (!run(openssl,
                 QStringList{"req", "-x509", "-newkey", ec} + curve
                     + QStringList{"-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj",
                                   "/CN=Test plant CA"})
            || !run(openssl,
                    QStringList{"req", "-x509", "-newkey", ec} + curve
                        + QStringList{"-nodes", "-keyout", "other-ca.key", "-out", "other-ca.crt", "-days", "2",
                                      "-subj", "/CN=Another CA"})
            || !run(
                openssl,
                QStringList{"req", "-new", "-newkey", ec} + curve
                    + QStringList{"-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"})
            || !run(openssl,
                    {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                     "-out", "server.crt", "-days", "2", "-extfile", "server.ext"}))
            return false;
        // The server key is in the list because openssl may create it readable by its owner alone.
        // The keys of the two CAs are left out, as the configuration does not name them.
        for (const char *name : {"server.key", "ca.crt", "other-ca.crt", "server.crt"})
            QFile::setPermissions(m_dir.filePath(QString::fromLatin1(name)),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                      | QFileDevice::ReadGroup);
        // The certificate options that follow apply to the listener named last, so they must come
        // after this line; the first listener stays without TLS.
        config += "listener " + QByteArray::number(m_tlsPort) + " 127.0.0.1\n";
        config += "cafile " + caFile().toLocal8Bit() + "\n";
        config += "certfile " + m_dir.filePath(QStringLiteral("server.crt")).toLocal8Bit() + "\n";
        config += "keyfile " + m_dir.filePath(QStringLiteral("server.key")).toLocal8Bit() + "\n";
    }
    if (!m_setup.acl.isEmpty()) {
        QFile acl(m_dir.filePath(QStringLiteral("acl")));
        if (!acl.open(QIODevice::WriteOnly) || acl.write(m_setup.acl) != m_setup.acl.size())
            return false;
        acl.close();
        acl.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        config += "acl_file " + acl.fileName().toLocal8Bit() + "\n";
    }
    // Added last, so an option that mosquitto applies per listener goes to the one named last
    // above: the TLS listener if there is one, otherwise the plain one.
    config += m_setup.extraConfig;
    if (::geteuid() == 0) {
        // Without a user there is no password file; the call then fails and its result is ignored.
        QFile::setPermissions(m_dir.filePath(QStringLiteral("passwd")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    }
    QFile file(m_dir.filePath(QStringLiteral("mosquitto.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size()) {
        m_error = QStringLiteral("cannot write the broker's configuration");
        return false;
    }
    m_prepared = true;
    return true;
}

bool MosquittoBroker::start(int timeoutMs)
{
    // A frozen broker counts as running too, since a stopped child has not ended; start() then
    // returns true without waking it.
    if (running())
        return true;
    if (!prepare())
        return false;
    // A path with a slash is not looked up in PATH. The log is appended to, so it keeps the output
    // of earlier starts.
    m_pid = spawn(QStringLiteral("/usr/sbin/mosquitto"),
                  {QStringLiteral("-c"), m_dir.filePath(QStringLiteral("mosquitto.conf"))}, m_dir.path(),
                  m_dir.filePath(QStringLiteral("mosquitto.log")), true);
    if (m_pid < 0) {
        m_pid = 0;
        m_error = QStringLiteral("mosquitto did not start: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Looked at in each round, so a broker that quits at once, for example over a bad
        // configuration line, is reported with its log right away and not after the timeout.
        if (!running()) {
            m_error = QStringLiteral("mosquitto ended: ") + output();
            return false;
        }
        if (Accepts(m_port) && (!m_setup.tls || Accepts(m_tlsPort)))
            return true;
        QThread::msleep(20);
    }
    m_error = QStringLiteral("mosquitto took no connection on port %1").arg(m_port);
    return false;
}

bool MosquittoBroker::running() const
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    // With WNOHANG the result is 0 while the child lives. Once it has ended, this call also reaps
    // it, and the system may give its id to another process; m_pid is cleared so that no signal
    // goes there.
    if (::waitpid(pid_t(m_pid), &status, WNOHANG) == 0)
        return true;
    m_pid = 0; // ended (and reaped now)
    return false;
}

qint64 MosquittoBroker::pid() const
{
    return running() ? m_pid : 0;
}

void MosquittoBroker::kill()
{
    if (!running())
        return;
    // SIGKILL ends a frozen broker too, before it can act on anything that
    // reached its sockets while it was stopped.
    ::kill(pid_t(m_pid), SIGKILL);
    ::waitpid(pid_t(m_pid), nullptr, 0);
    m_pid = 0;
}

bool MosquittoBroker::setPassword(const QString &password)
{
    // Before the first start there is no password file yet; prepare() will write this value into
    // it.
    m_setup.password = password;
    if (!m_prepared)
        return true;
    const bool ok = run(QStringLiteral("mosquitto_passwd"),
                        {QStringLiteral("-b"), QStringLiteral("passwd"), m_setup.user, m_setup.password});
    // The tool may have written the file anew, so the permissions given in prepare() are set
    // again.
    if (::geteuid() == 0)
        QFile::setPermissions(m_dir.filePath(QStringLiteral("passwd")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    return ok;
}

void MosquittoBroker::freeze()
{
    if (running())
        ::kill(pid_t(m_pid), SIGSTOP);
}

void MosquittoBroker::thaw()
{
    if (running())
        ::kill(pid_t(m_pid), SIGCONT);
}

QString MosquittoBroker::output() const
{
    // Holds the output of every start of this object so far; empty when the log cannot be opened.
    QFile f(m_dir.filePath(QStringLiteral("mosquitto.log")));
    return QString::fromLocal8Bit(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
}

} // namespace norvik::test
