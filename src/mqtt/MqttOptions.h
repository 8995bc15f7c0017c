#pragma once

#include "mqtt/CommandTopics.h"
#include "mqtt/MqttUrl.h"

#include <QString>
#include <QStringList>

namespace norvik {

// What --mqtt and its options ask for, once parsed.
struct MqttOptions
{
    MqttUrl url;
    QString topicPrefix; // empty: norvik/<counter id>
    QString clientId; // empty: made from the counter id
    QString user;
    QString password; // from a file or NORVIK_MQTT_PASSWORD; never shown
    bool hasPassword = false;
    // The file the password came from: read again before each attempt, so a
    // password changed on the broker and in the file is taken without a
    // restart.
    QString passwordFile;
    QString caFile;
    QString certFile;
    QString keyFile;
    // Records kept while the broker cannot be reached: ten minutes at 100 per
    // second, and the longest backoff (10 s) before the reconnect finds the
    // broker back.
    int bufferRecords = 61'000;
    bool discovery = false;
    QString discoveryPrefix = QStringLiteral("homeassistant");
    int keepAliveSeconds = 30;
    // Told on standard error when publishing starts (options that work, but
    // not as one might think).
    QStringList warnings;
    commandtopic::Enabled commands; // none: nothing subscribed
    // An edge node of the plant's SCADA instead of the JSON topics.
    QString sparkplugGroup; // empty: the JSON topics
    QString sparkplugNode; // empty: the host name
    QString sparkplugHost; // the primary host whose word the births wait for; empty: none
};

} // namespace norvik
