#pragma once

#include "mqtt/MqttPayloads.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace norvik::mqttpayload {

// A control Home Assistant shows for a command the recorder takes: a number,
// a list, a switch or a button, its state read from <prefix>/config.
struct Control
{
    enum class Kind
    {
        Number,
        Select,
        Switch,
        Button,
    };
    Kind kind = Kind::Number;
    QString key; // the parameter's name ("P1"); for the button, "reset-counter"
    QString name; // as Home Assistant shows it
    double min = 0;
    double max = 0;
    double step = 1;
    QStringList options; // Select: the entries, in the order of their index
    // Not taken in this run: its discovery message is withdrawn (an empty
    // retained message), so that Home Assistant drops a control an earlier
    // run offered and nobody answers now.
    bool withdrawn = false;

    bool operator==(const Control &) const = default;
};

// Discovery messages of the controls, on the counter's device (the same
// identifiers as the sensors): number, select and switch command the
// parameter on <prefix>/cmd/set/<NAME>, the button <prefix>/cmd/reset-counter.
// A control is available while the recorder is online and the counter
// connected.
QList<Message> ControlDiscovery(const QString &discoveryPrefix, const QString &topicPrefix, const QString &counterId,
                                const QList<Control> &controls);

} // namespace norvik::mqttpayload
