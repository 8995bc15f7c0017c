#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <utility>

namespace norvik::test {

// Debian's mosquitto, started by the test on free loopback ports with a
// configuration the test writes: a plain listener, and on request a password
// file and a TLS listener whose certificate is signed by a CA made here with
// openssl. It can be frozen (SIGSTOP), thawed, killed and started again on the
// same ports; the destructor kills it.
class MosquittoBroker
{
public:
    struct Setup
    {
        QString user; // with a password: anonymous clients are refused
        QString password;
        bool tls = false; // a second listener with TLS
        QList<std::pair<QString, QString>> moreUsers; // besides `user`, each with its password
        // The names the broker's certificate is made out to.
        QByteArray certificateNames = "DNS:localhost,IP:127.0.0.1";
        QByteArray acl; // an access list (acl_file), when not empty
        QByteArray extraConfig; // more lines of mosquitto.conf (max_qos 0)
    };

    MosquittoBroker();
    explicit MosquittoBroker(const Setup &setup);
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker &) = delete;
    MosquittoBroker &operator=(const MosquittoBroker &) = delete;

    // False (and the reason in error()) when the broker did not take
    // connections within `timeoutMs`.
    bool start(int timeoutMs = 10'000);
    void kill(); // SIGKILL, and waits for the end
    void freeze(); // SIGSTOP
    void thaw(); // SIGCONT
    // A new password for the setup's user: taken at the next start.
    bool setPassword(const QString &password);
    bool running() const;
    qint64 pid() const; // 0 when it is not running

    int port() const { return m_port; }
    int tlsPort() const { return m_tlsPort; }
    QString url() const;
    QString tlsUrl() const;
    // The CA that signed the broker's certificate, and one that did not.
    QString caFile() const;
    QString otherCaFile() const;
    QString dir() const { return m_dir.path(); }
    const QString &error() const { return m_error; }
    QString output() const;

    // A TCP port on 127.0.0.1 that nobody listens on right now.
    static int FreePort();
    // True once a TCP connection to 127.0.0.1:port is accepted.
    static bool Accepts(int port);

private:
    bool prepare();
    bool run(const QString &program, const QStringList &args);

    Setup m_setup;
    QTemporaryDir m_dir;
    int m_port = 0;
    int m_tlsPort = 0;
    bool m_prepared = false;
    QString m_error;
    mutable qint64 m_pid = 0; // 0: not running
};

} // namespace norvik::test
