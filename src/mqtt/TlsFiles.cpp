/*
 * Checks the TLS files in the order CA, certificate, key, and returns the text of the first
 * problem, led by the option it concerns. Each file is read by Qt and parsed by OpenSSL from
 * memory; last, the key is compared with the certificate.
 */
#include "mqtt/TlsFiles.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>

namespace norvik::TlsFiles {

namespace {

// These deleters let the smart pointers below release the OpenSSL objects on every early return.
struct BioFree
{
    void operator()(BIO *b) const { BIO_free(b); }
};
struct X509Free
{
    void operator()(X509 *x) const { X509_free(x); }
};
struct KeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Certificate = std::unique_ptr<X509, X509Free>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// The file's bytes (a path OpenSSL opened itself would take the locale's
// encoding on trust); nullopt and the reason when it cannot be read.
std::optional<QByteArray> readFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    // At most 16 MiB are taken, which also keeps the sizes cast to int for OpenSSL in range.
    return f.read(16 * 1024 * 1024);
}

// Gives null when no certificate can be parsed. The BIO reads the bytes in place without copying,
// so they must outlive it.
Certificate firstCertificate(const QByteArray &bytes)
{
    Bio mem(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
    Certificate cert(PEM_read_bio_X509(mem.get(), nullptr, nullptr, nullptr));
    // A failed parse leaves entries in the thread's error queue, where a later OpenSSL call's
    // error check could take them for its own.
    ERR_clear_error();
    return cert;
}

} // namespace

QString Problem(const QString &caFile, const QString &certFile, const QString &keyFile)
{
    QString error;
    if (!caFile.isEmpty()) {
        const auto bytes = readFile(caFile, &error);
        if (!bytes)
            return QStringLiteral("--mqtt-cafile: ") + error;
        if (!firstCertificate(*bytes))
            return QStringLiteral("--mqtt-cafile: %1 holds no certificate in PEM form (\"-----BEGIN "
                                  "CERTIFICATE-----\"); a DER file converts with openssl x509 -inform der")
                .arg(caFile);
    }
    // Certificate and key are checked only as a pair; with one name missing, neither is opened.
    if (certFile.isEmpty() || keyFile.isEmpty())
        return {};
    const auto certBytes = readFile(certFile, &error);
    if (!certBytes)
        return QStringLiteral("--mqtt-cert: ") + error;
    const Certificate cert = firstCertificate(*certBytes);
    if (!cert)
        return QStringLiteral("--mqtt-cert: %1 holds no certificate in PEM form").arg(certFile);
    const auto keyBytes = readFile(keyFile, &error);
    if (!keyBytes)
        return QStringLiteral("--mqtt-key: ") + error;
    Bio mem(BIO_new_mem_buf(keyBytes->constData(), int(keyBytes->size())));
    // An empty pass phrase: a key the recorder cannot open unattended is
    // told as such.
    static char empty[] = "";
    // Without a callback OpenSSL takes the last argument as the pass phrase; a null there would
    // make it prompt on the terminal and wait.
    const Key key(PEM_read_bio_PrivateKey(mem.get(), nullptr, nullptr, empty));
    ERR_clear_error();
    if (!key)
        return QStringLiteral("--mqtt-key: %1 holds no private key in PEM form, or one protected by a pass phrase")
            .arg(keyFile);
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
        ERR_clear_error();
        return QStringLiteral("--mqtt-key: the key in %1 does not belong to the certificate in %2")
            .arg(keyFile, certFile);
    }
    return {};
}

} // namespace norvik::TlsFiles
