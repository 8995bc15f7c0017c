#pragma once

#include <QString>
#include <optional>

namespace norvik {

// Where the plant's broker is: mqtt://host[:port] or mqtts://host[:port]
// (TLS). The default ports are 1883 and 8883; an IPv6 address goes in
// brackets (mqtt://[::1]:1883).
struct MqttUrl
{
    QString host;
    int port = 1883;
    bool tls = false;

    // Gives nullopt and the reason in `error` when the text is no broker URL.
    static std::optional<MqttUrl> Parse(const QString &text, QString *error = nullptr);
};

} // namespace norvik
