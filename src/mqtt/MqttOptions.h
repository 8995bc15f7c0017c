#pragma once

#include "mqtt/CommandTopics.h"
#include "mqtt/MqttUrl.h"

#include <QString>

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
    QString caFile;
    QString certFile;
    QString keyFile;
    int bufferRecords = 60'000; // records kept while the broker cannot be reached
    bool discovery = false;
    QString discoveryPrefix = QStringLiteral("homeassistant");
    int keepAliveSeconds = 30;
    commandtopic::Enabled commands; // none: nothing subscribed
};

} // namespace norvik
