/*
 * Builds the MQTT discovery messages that make a counter's controls appear in Home Assistant, one
 * message for each control and in the same order. The messages share a device identifier and two
 * availability topics; the control's kind decides the component, which is part of the topic, and
 * the remaining fields. Numbers, selects and switches read their state from <prefix>/config and
 * write to cmd/set/<key>, while a button only sends to cmd/<key>. Nothing is published here: the
 * caller gets the list.
 */
#include "mqtt/ControlDiscovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace norvik::mqttpayload {

QList<Message> ControlDiscovery(const QString &discoveryPrefix, const QString &topicPrefix, const QString &counterId,
                                const QList<Control> &controls)
{
    const QString node = QStringLiteral("norvik_") + counterId;
    // Home Assistant joins entities to a device by its identifiers: the
    // sensors' messages carry the rest of it.
    const QJsonObject device{{QStringLiteral("identifiers"), QJsonArray{node}}};
    const QString config = topicPrefix + QStringLiteral("/config");
    QList<Message> messages;
    for (const Control &c : controls) {
        // "reset-counter" becomes "reset_counter" in the IDs and the discovery topic. Command
        // topics and templates use c.key unchanged, because command topics and JSON names are
        // matched by exact spelling. Two keys that differ only in case, or in "-" against "_",
        // would share one ID and one topic.
        const QString key = c.key.toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
        // Stands for Kind::Number, whose case does not set it.
        const char *component = "number";
        // A command needs the recorder and the counter: with either away,
        // Home Assistant shows the control unavailable.
        const QJsonArray availability{
            QJsonObject{{QStringLiteral("topic"), topicPrefix + QStringLiteral("/status")},
                        {QStringLiteral("payload_available"), QStringLiteral("online")},
                        {QStringLiteral("payload_not_available"), QStringLiteral("offline")}},
            QJsonObject{{QStringLiteral("topic"), topicPrefix + QStringLiteral("/counter")},
                        {QStringLiteral("payload_available"), QStringLiteral("connected")},
                        {QStringLiteral("payload_not_available"), QStringLiteral("disconnected")}},
        };
        QJsonObject o{
            {QStringLiteral("name"), c.name},
            {QStringLiteral("unique_id"), node + QLatin1Char('_') + key},
            {QStringLiteral("availability"), availability},
            {QStringLiteral("availability_mode"), QStringLiteral("all")},
            {QStringLiteral("device"), device},
        };
        switch (c.kind) {
        case Control::Kind::Number:
            o.insert(QStringLiteral("command_topic"), topicPrefix + QStringLiteral("/cmd/set/") + c.key);
            o.insert(QStringLiteral("state_topic"), config);
            o.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.%1 }}").arg(c.key));
            o.insert(QStringLiteral("min"), c.min);
            o.insert(QStringLiteral("max"), c.max);
            o.insert(QStringLiteral("step"), c.step);
            o.insert(QStringLiteral("mode"), QStringLiteral("box"));
            break;
        case Control::Kind::Select: {
            component = "select";
            o.insert(QStringLiteral("command_topic"), topicPrefix + QStringLiteral("/cmd/set/") + c.key);
            o.insert(QStringLiteral("state_topic"), config);
            o.insert(QStringLiteral("options"), QJsonArray::fromStringList(c.options));
            // The configuration gives the entry's index; its text is the option.
            const QByteArray list = QJsonDocument(QJsonArray::fromStringList(c.options)).toJson(QJsonDocument::Compact);
            // Options Off and On give {{ ["Off","On"][value_json.KEY.index] }}, the JSON array
            // serving as the template's list. The options must therefore stand in the order of the
            // configuration's indexes. Both texts go in through one arg call, so an option that
            // holds "%2" is left as it is.
            o.insert(QStringLiteral("value_template"),
                     QStringLiteral("{{ %1[value_json.%2.index] }}").arg(QString::fromUtf8(list), c.key));
            break;
        }
        case Control::Kind::Switch:
            component = "switch";
            o.insert(QStringLiteral("command_topic"), topicPrefix + QStringLiteral("/cmd/set/") + c.key);
            o.insert(QStringLiteral("state_topic"), config);
            // The words must equal payload_on and payload_off below, which Home Assistant also
            // compares the state with.
            o.insert(QStringLiteral("value_template"),
                     QStringLiteral("{{ 'ON' if value_json.%1 else 'OFF' }}").arg(c.key));
            o.insert(QStringLiteral("payload_on"), QStringLiteral("ON"));
            o.insert(QStringLiteral("payload_off"), QStringLiteral("OFF"));
            break;
        case Control::Kind::Button:
            component = "button";
            o.insert(QStringLiteral("command_topic"), topicPrefix + QStringLiteral("/cmd/") + c.key);
            // Must not be empty, since Parse refuses an empty message; cmd/reset-counter takes any
            // other payload.
            o.insert(QStringLiteral("payload_press"), QStringLiteral("PRESS"));
            break;
        }
        o.insert(QStringLiteral("default_entity_id"),
                 QString::fromLatin1(component) + QLatin1Char('.') + EntityObjectId(node + QLatin1Char('_') + key));
        const QString topic =
            QStringLiteral("%1/%2/%3/%4/config").arg(discoveryPrefix, QString::fromLatin1(component), node, key);
        // An empty message on a discovery topic makes Home Assistant remove the entity. It works
        // only on the topic used to announce it, so kind, counter ID and key must be the same as
        // then.
        messages.append({topic.toUtf8(), c.withdrawn ? QByteArray() : QJsonDocument(o).toJson(QJsonDocument::Compact)});
    }
    return messages;
}

} // namespace norvik::mqttpayload
