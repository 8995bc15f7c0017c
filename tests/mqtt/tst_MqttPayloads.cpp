// The broker URL, the topics and the JSON of every message, without a broker.
#include "mqtt/MqttPayloads.h"
#include "mqtt/MqttUrl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>
#include <cmath>
#include <limits>

using namespace norvik;

namespace {
// Fixture shared by the record tests. The local time is given in a named zone, so the result does
// not depend on the time zone of the machine running the test.
Record sample()
{
    Record r;
    r.Number = 12;
    // 13:00:00.010 in Warsaw in winter is 12:00:00.010 UTC.
    r.Time = QDateTime(QDate(2026, 12, 16), QTime(13, 0, 0, 10), QTimeZone("Europe/Warsaw"));
    // These values are all exact in binary, so their JSON text is short and predictable: 250,
    // 12.25, 3 and 57.75. A value such as 0.1f would make the byte-for-byte comparison depend on
    // how many digits are written.
    r.Values.Position = 250.0f;
    r.Values.Speed = 12.25f;
    r.Values.Cycles = 3.0f;
    r.Values.PulseCount = 57.75f;
    // Two of the five flags are set, one output and one input, so the expected JSON holds both
    // true and false and a swapped bit shows up.
    r.Values.IoState = MeasurementSnapshot::Pk1Bit | MeasurementSnapshot::InputABit;
    return r;
}
} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name, which then runs once per row.
class tst_MqttPayloads : public QObject
{
    Q_OBJECT
private slots:
    // Rows with valid set to false carry an empty host and port 0 only to fill the columns; url()
    // returns before comparing them.
    void url_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("tls");
        // Without a port in the text, the scheme chooses it: 1883 for mqtt and 8883 for mqtts.
        QTest::newRow("plain, default port") << "mqtt://broker" << true << "broker" << 1883 << false;
        QTest::newRow("TLS, default port")
            << "mqtts://broker.plant.local" << true << "broker.plant.local" << 8883 << true;
        QTest::newRow("port") << "mqtt://127.0.0.1:1884" << true << "127.0.0.1" << 1884 << false;
        // The scheme is matched regardless of case. A lone slash after the port is accepted, while
        // anything behind that slash is refused, as the path rows below show.
        QTest::newRow("scheme in capitals, slash") << "MQTTS://b:9000/" << true << "b" << 9000 << true;
        // The brackets only separate an IPv6 address from the port, so the host comes back without
        // them.
        QTest::newRow("IPv6") << "mqtt://[::1]:1883" << true << "::1" << 1883 << false;
        QTest::newRow("no scheme") << "broker:1883" << false << "" << 0 << false;
        QTest::newRow("other scheme") << "tcp://broker" << false << "" << 0 << false;
        QTest::newRow("port 0") << "mqtt://b:0" << false << "" << 0 << false;
        // 65536 is one more than a 16-bit port can hold; with the port 0 row it fixes both ends of
        // the range, 1 to 65535.
        QTest::newRow("port too big") << "mqtt://b:65536" << false << "" << 0 << false;
        QTest::newRow("password in URL") << "mqtt://u:secret@b" << false << "" << 0 << false;
        QTest::newRow("password in a query") << "mqtt://b:1883?password=secret" << false << "" << 0 << false;
        QTest::newRow("password as a path") << "mqtts://b/secret" << false << "" << 0 << false;
        QTest::newRow("path") << "mqtt://b/topic" << false << "" << 0 << false;
        QTest::newRow("empty host") << "mqtt://:1883" << false << "" << 0 << false;
        // Mistyped URLs with a password in them: none is ever repeated back.
        QTest::newRow("one slash, query") << "mqtt:/b:1883?password=secret" << false << "" << 0 << false;
        QTest::newRow("no slashes, password as port") << "mqtt:b:secret" << false << "" << 0 << false;
        QTest::newRow("no colon") << "mqtt//u:secret@b" << false << "" << 0 << false;
        QTest::newRow("password as port") << "mqtt://b:secret" << false << "" << 0 << false;
        // A password made of digits looks like a port and fails only on its range. This row lacks
        // the word "secret", so url() looks for 99999 in the message as well.
        QTest::newRow("digits as password") << "mqtt://b:99999" << false << "" << 0 << false;
        QTest::newRow("fragment") << "mqtt://b:1883#secret" << false << "" << 0 << false;
        QTest::newRow("semicolon") << "mqtt://b;password=secret" << false << "" << 0 << false;
        QTest::newRow("IPv6 and a password") << "mqtts://[::1]:secret" << false << "" << 0 << false;
        QTest::newRow("no scheme, password") << "b:secret" << false << "" << 0 << false;
        QTest::newRow("other scheme, password") << "tcp://b:1883/?secret" << false << "" << 0 << false;
    }
    void url()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QString error;
        const auto url = MqttUrl::Parse(text, &error);
        QCOMPARE(url.has_value(), valid);
        // A refused URL leaves the optional empty, so the row must end here, before the lines
        // below dereference it.
        if (!valid) {
            QVERIFY(!error.isEmpty());
            // A password given in the URL is never repeated back.
            QVERIFY2(!error.contains(QStringLiteral("secret")), qPrintable(error));
            QVERIFY2(!error.contains(QStringLiteral("99999")), qPrintable(error));
            return;
        }
        // QTEST compares with the named column of the current row, so the expected values need no
        // QFETCH.
        QTEST(url->host, "host");
        QTEST(url->port, "port");
        QTEST(url->tls, "tls");
    }

    // Comparing raw bytes fixes the order of the keys, the spelling of the numbers (250, not
    // 250.0) and the time format, which a comparison of parsed objects would not notice.
    void recordHasEveryValueAsNumbers()
    {
        const QByteArray json = mqttpayload::Records("2026-12-16T11:59:58.000Z", std::vector<Record>{sample()});
        QCOMPARE(json,
                 QByteArray("{\"run\":\"2026-12-16T11:59:58.000Z\",\"records\":[{\"n\":12,\"time\":\"2026-12-16T12:00:"
                            "00.010Z\",\"position\":250,"
                            "\"speed\":12.25,\"cycles\":3,\"pulses\":57.75,\"pk1\":true,\"pk2\":false,"
                            "\"a\":true,\"b\":false,\"rst\":false}]}"));
    }

    void numbersReadBackAsTheCountersValues_data()
    {
        QTest::addColumn<float>("value");
        QTest::newRow("tenth") << 0.1f;
        QTest::newRow("negative fraction") << -3.25f;
        // 16777216 is 2 to the 24th, the end of the range in which a float holds every whole
        // number exactly.
        QTest::newRow("large whole") << 16777216.0f;
        // A whole number, but far above the int64 limit of about 9.2e18, so it cannot be written
        // by way of a 64-bit integer.
        QTest::newRow("beyond int64") << 3.0e20f;
        QTest::newRow("tiny") << 1.0e-7f;
        QTest::newRow("largest float") << std::numeric_limits<float>::max();
    }
    void numbersReadBackAsTheCountersValues()
    {
        QFETCH(float, value);
        Record r = sample();
        r.Values.Speed = value;
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(mqttpayload::State("R", r, 7), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // JSON numbers are read as doubles, so the result is narrowed to float first. QCOMPARE
        // allows floats a small relative difference.
        QCOMPARE(float(o["speed"].toDouble()), value);
        QCOMPARE(o["dropped"].toInt(), 7);
        QCOMPARE(o["n"].toInt(), 12);
        QCOMPARE(o["run"].toString(), QStringLiteral("R"));
    }

    // JSON has no spelling for NaN or infinity; written as such, they would make the whole message
    // unparsable, including the good values beside them.
    void notANumberIsNull()
    {
        Record r = sample();
        r.Values.Position = std::numeric_limits<float>::quiet_NaN();
        r.Values.Cycles = -std::numeric_limits<float>::infinity();
        r.Number = std::numeric_limits<std::int32_t>::min(); // after the wrap
        QJsonParseError error;
        const QJsonArray records =
            QJsonDocument::fromJson(mqttpayload::Records("R", std::vector<Record>{r, sample()}), &error)
                .object()["records"]
                .toArray();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // An ordinary record follows the odd one, to show that unusable values do not cost the
        // rest of the batch.
        QCOMPARE(records.size(), 2);
        QVERIFY(records[0].toObject()["position"].isNull());
        QVERIFY(records[0].toObject()["cycles"].isNull());
        QCOMPARE(records[0].toObject()["n"].toDouble(), -2147483648.0);
        QCOMPARE(records[1].toObject()["n"].toInt(), 12);
    }

    void timeIsUtcWithMilliseconds_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("UTC") << QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)
                             << QByteArray("2026-01-02T03:04:05.006Z");
        // Warsaw is two hours ahead of UTC in July, so 01:30 on 1 July becomes 23:30 on 30 June:
        // the day and the month change too.
        QTest::newRow("summer time, day before in UTC")
            << QDateTime(QDate(2026, 7, 1), QTime(1, 30, 0, 999), QTimeZone("Europe/Warsaw"))
            << QByteArray("2026-06-30T23:30:00.999Z");
        // The offset is in seconds, here five hours behind UTC, so midnight becomes 05:00. The
        // milliseconds are written as three digits even when they are zero.
        QTest::newRow("offset") << QDateTime(QDate(2026, 3, 1), QTime(0, 0), QTimeZone(-5 * 3600))
                                << QByteArray("2026-03-01T05:00:00.000Z");
    }
    void timeIsUtcWithMilliseconds()
    {
        QFETCH(QDateTime, time);
        QTEST(mqttpayload::UtcTime(time), "text");
    }

    void topics_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("id");
        QTest::newRow("serial number") << "A1B2-003"
                                       << "1-1.2"
                                       << "A1B2-003";
        // Each odd character becomes one underscore, so the length stays: the slash gives the
        // first, and the blank, # and + give the last three.
        QTest::newRow("serial with odd characters") << "12/34 #+"
                                                    << "1-1"
                                                    << "12_34___";
        // Without a serial number the id is the host, a hyphen and the port. The dot in the port
        // is replaced as well: 1-1.2 becomes 1-1_2.
        QTest::newRow("no serial: host and port") << ""
                                                  << "1-1.2"
                                                  << "line1-pc-1-1_2";
        // A serial number of blanks counts as none; otherwise it would turn into an id of
        // underscores only.
        QTest::newRow("blank serial") << "  "
                                      << "3-2"
                                      << "line1-pc-3-2";
    }
    void topics()
    {
        QFETCH(QString, serial);
        QFETCH(QString, port);
        const QString id = mqttpayload::CounterId(serial, port, QStringLiteral("line1-pc"));
        QTEST(id, "id");
        // The id becomes a level of the topic, so whatever CounterId returns must also pass the
        // prefix check.
        QVERIFY(mqttpayload::IsValidTopicPrefix(QStringLiteral("norvik/") + id));
    }

    void topicPrefixes_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("valid");
        QTest::newRow("levels") << "plant/line1" << true;
        QTest::newRow("one level") << "norvik_2-a" << true;
        // MQTT allows + and # only in subscriptions; a topic that is published to must not contain
        // them.
        QTest::newRow("wildcard +") << "plant/+" << false;
        QTest::newRow("wildcard #") << "plant/#" << false;
        QTest::newRow("empty level") << "plant//line1" << false;
        QTest::newRow("trailing slash") << "plant/" << false;
        QTest::newRow("leading slash") << "/plant" << false;
        QTest::newRow("blank") << "plant line" << false;
        // The character here is a letter in Unicode, so a check that accepts any letter would let
        // it through.
        QTest::newRow("non-ASCII") << QStringLiteral("zak\u0142ad") << false;
        QTest::newRow("empty") << "" << false;
    }
    void topicPrefixes()
    {
        QFETCH(QString, prefix);
        QTEST(mqttpayload::IsValidTopicPrefix(prefix), "valid");
    }

    void discoveryDescribesOneDevice()
    {
        const auto messages =
            mqttpayload::Discovery(QStringLiteral("homeassistant"), QStringLiteral("plant/line1"),
                                   QStringLiteral("SN42"), QStringLiteral("SN42"), QStringLiteral("1.01"), 0);
        QStringList keys;
        for (const auto &m : messages) {
            QJsonParseError error;
            const QJsonObject o = QJsonDocument::fromJson(m.payload, &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            // The topic has five levels, for example
            // homeassistant/sensor/norvik_SN42/speed/config: level 1 is the component and level 3
            // the key.
            const QString component = QString::fromUtf8(m.topic.split('/').at(1));
            const QString key = m.topic.split('/').at(3);
            keys << key;
            QCOMPARE(QString::fromUtf8(m.topic),
                     QStringLiteral("homeassistant/%1/norvik_SN42/%2/config").arg(component, key));
            // The counter entity has a topic of its own; the other entities share the state topic
            // and each picks its field with a value_template.
            QCOMPARE(o["state_topic"].toString(),
                     key == u"counter" ? QStringLiteral("plant/line1/counter") : QStringLiteral("plant/line1/state"));
            QCOMPARE(o["availability_topic"].toString(), QStringLiteral("plant/line1/status"));
            QCOMPARE(o["unique_id"].toString(), QStringLiteral("norvik_SN42_") + key);
            // Home Assistant's replacement of the deprecated object_id.
            QVERIFY(!o.contains(QStringLiteral("object_id")));
            QCOMPARE(o["default_entity_id"].toString(), component + QStringLiteral(".norvik_SN42_") + key);
            if (key != u"counter")
                QVERIFY(o["value_template"].toString().contains(QStringLiteral("value_json.") + key));
            // The same identifier in each message is what makes Home Assistant group the entities
            // under one device.
            const QJsonObject device = o["device"].toObject();
            QCOMPARE(device["identifiers"].toArray().first().toString(), QStringLiteral("norvik_SN42"));
            QCOMPARE(device["serial_number"].toString(), QStringLiteral("SN42"));
            QCOMPARE(device["sw_version"].toString(), QStringLiteral("1.01"));
            QVERIFY(!device["manufacturer"].toString().isEmpty());
            if (component == u"binary_sensor") {
                QVERIFY(!o.contains(QStringLiteral("state_class")));
                QVERIFY(o.contains(QStringLiteral("payload_on")));
            } else {
                // Only the cycles never go back; the position and its pulses
                // count down and wrap.
                QCOMPARE(o["state_class"].toString(),
                         key == u"cycles" ? QStringLiteral("total_increasing") : QStringLiteral("measurement"));
            }
        }
        // The order matters to the tests as well: the lines below take the counter as the last
        // message, and discoverySpeedUnit() takes the speed as the one at index 1.
        QCOMPARE(keys,
                 (QStringList{"position", "speed", "cycles", "pulses", "pk1", "pk2", "a", "b", "rst", "counter"}));
        const QJsonObject counter = QJsonDocument::fromJson(messages.last().payload).object();
        QCOMPARE(counter["device_class"].toString(), QStringLiteral("connectivity"));
        QCOMPARE(counter["payload_on"].toString(), QStringLiteral("connected"));
    }

    void discoverySpeedUnit_data()
    {
        QTest::addColumn<int>("spd");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("deviceClass");
        QTest::newRow("per second") << 0 << "Hz"
                                    << "frequency";
        QTest::newRow("per minute") << 1 << "1/min"
                                    << "";
        QTest::newRow("per hour") << 2 << "1/h"
                                  << "";
        // With -1 the speed is still announced, only without a unit.
        QTest::newRow("not known yet") << -1 << ""
                                       << "";
    }
    void discoverySpeedUnit()
    {
        QFETCH(int, spd);
        const auto messages = mqttpayload::Discovery(QStringLiteral("ha"), QStringLiteral("p"), QStringLiteral("1"),
                                                     QString(), QString(), spd);
        const QJsonObject speed = QJsonDocument::fromJson(messages.at(1).payload).object();
        QCOMPARE(speed["name"].toString(), QStringLiteral("Speed"));
        // A missing key reads as an empty string, so rows expecting "" accept a field that is left
        // out as well as an empty one.
        QTEST(speed["unit_of_measurement"].toString(), "unit");
        QTEST(speed["device_class"].toString(), "deviceClass");
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_MqttPayloads)
#include "tst_MqttPayloads.moc"
