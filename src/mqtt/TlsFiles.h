#pragma once

#include <QString>

namespace norvik {

// The TLS files the operator names (--mqtt-cafile, --mqtt-cert, --mqtt-key),
// checked before any connection: a CA file without a PEM certificate, a
// certificate or key that cannot be read as one, a key that does not belong
// to its certificate. A broker would only see the handshake fail.
namespace TlsFiles {

// Empty when the files will do; else which file, and what is wrong with it.
// Empty names are not checked. Never shows a file's content.
QString Problem(const QString &caFile, const QString &certFile, const QString &keyFile);

} // namespace TlsFiles

} // namespace norvik
