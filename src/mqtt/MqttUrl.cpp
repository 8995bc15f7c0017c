#include "mqtt/MqttUrl.h"

#include <QRegularExpression>

namespace norvik {

std::optional<MqttUrl> MqttUrl::Parse(const QString &text, QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<MqttUrl> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // scheme://host[:port], host a name, an IPv4 address or [IPv6]; an
    // optional "/" at the end. No user or password: those have their own
    // options, and a password in a URL shows in `ps`.
    static const QRegularExpression re(
        QStringLiteral("^(mqtts?)://(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9._-]+)(?::([0-9]{1,5}))?/?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = text.trimmed();
    if (trimmed.contains(QLatin1Char('@')))
        return fail(QStringLiteral("no user or password in the URL: use --mqtt-user and --mqtt-password-file"));
    const auto m = re.match(trimmed);
    if (!m.hasMatch()) {
        // A mistyped URL may still hold a password: in a query, a path, or
        // after a ":" of the authority (mqtt:/host:s3cret, mqtt//u:pw). Only
        // the scheme and a host name before any of those are repeated back.
        static const QRegularExpression shown(
            QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*(?:(?::/{1,2}|/{1,2})[A-Za-z0-9._-]*)?"));
        const QString head = shown.match(trimmed).captured(0);
        if (head.size() < trimmed.size())
            return fail(QStringLiteral("\"%1...\" is not mqtt://host[:port] or mqtts://host[:port] (what follows "
                                       "is not shown: it may hold a password; use --mqtt-user and "
                                       "--mqtt-password-file)")
                            .arg(head));
        return fail(QStringLiteral("\"%1\" is not mqtt://host[:port] or mqtts://host[:port]").arg(trimmed));
    }
    MqttUrl url;
    url.tls = m.captured(1).compare(QLatin1String("mqtts"), Qt::CaseInsensitive) == 0;
    url.host = m.captured(2);
    if (url.host.startsWith(QLatin1Char('[')))
        url.host = url.host.mid(1, url.host.size() - 2);
    url.port = url.tls ? 8883 : 1883;
    if (m.hasCaptured(3) && !m.captured(3).isEmpty()) {
        const int port = m.captured(3).toInt();
        if (port < 1 || port > 65535)
            return fail(QStringLiteral("the port is outside 1..65535"));
        url.port = port;
    }
    return url;
}

} // namespace norvik
