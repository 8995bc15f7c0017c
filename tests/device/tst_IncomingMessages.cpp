/*
 * Feeds messages into the simulated counter and watches what the window makes of them: the status
 * bar text, the stored state and the reports written back. Tests wait for the connection first and
 * clear the written reports before counting, since attaching sends a request of its own. Delivery
 * is asynchronous, so results are polled, and a short extra wait gives unwanted further writes
 * time to appear.
 */
#include "device/IncomingDispatch.h"
#include "support/WindowFixture.h"
#include "views/widgets/StatusBar.h"

#include <QLineEdit>
#include <QTest>

using namespace norvik;
using norvik::test::WindowFixture;

// The counter's messages, delivered through the reading thread into the window.
class tst_IncomingMessages : public QObject
{
    Q_OBJECT
private slots:
    // The four configuration acknowledgements make the window read the configuration again; those
    // for the other settings and the reset only show their text.
    void acknowledgements_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("asksAgain");
        QTest::newRow("relay") << 0x81 << "Konfiguracja przekaźników zapisana" << true;
        QTest::newRow("counter") << 0x82 << "Konfiguracja pomiarow zapisana" << true;
        QTest::newRow("rs485") << 0x83 << "Konfiguracja RS485 zapisana" << true;
        QTest::newRow("factory") << 0x92 << "Dane fabryczne przywrocone" << true;
        QTest::newRow("other") << 0x84 << "Pozostałe parametry zapisane" << false;
        QTest::newRow("reset") << 0x91 << "Licznik wyzerowany" << false;
    }
    void acknowledgements()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(bool, asksAgain);
        WindowFixture f;
        QVERIFY(f.waitConnected());
        f.clearWrites();
        // Further bytes of an acknowledgement are not looked at.
        f.counter->injectMessage(QByteArray(1, char(code)) + QByteArray("\x05\x06", 2));
        QTRY_COMPARE(f.window->statusBar().panelText(0), text);
        if (asksAgain) {
            // ReadConfiguration, then the report it brings, then ConfigurationDone.
            QVERIFY(f.waitWrites(0xA1, 1));
            // An answer that set off another request would go on writing; the pause lets such a
            // repeat show up in the counts.
            QTest::qWait(50);
            QCOMPARE(f.writes(0x1E), 1);
            QCOMPARE(f.writes(0xA1), 1);
        } else {
            // No write is expected, so there is nothing to poll for and a fixed wait has to do.
            QTest::qWait(50);
        }
        // The total also catches reports with codes other than the two counted above.
        QCOMPARE(int(f.counter->writtenReports().size()), asksAgain ? 2 : 0);
    }

    void textsFollowTheActiveLanguage()
    {
        WindowFixture f;
        QVERIFY(f.waitConnected());
        // The same 0x91 message shows "Licznik wyzerowany" in the default language, so the English
        // text proves the switch took effect.
        f.window->siLang().setActiveLanguage(2);
        f.counter->injectMessage(QByteArray(1, char(0x91)));
        QTRY_COMPARE(f.window->statusBar().panelText(0), QStringLiteral("Counter reset"));
        // The other-settings text is fixed, in Polish, in both languages.
        f.counter->injectMessage(QByteArray(1, char(0x84)));
        QTRY_COMPARE(f.window->statusBar().panelText(0), IncomingDispatch::OtherSettingsSavedText);
    }

    void configurationReportIsConfirmedOnce()
    {
        WindowFixture f;
        QVERIFY(f.waitConnected());
        f.clearWrites();
        // The report is encoded from the counter's own current configuration, so its content is
        // valid and only the reply is under test.
        const auto report = EncodeConfigurationReport(f.counter->configurationReport());
        f.counter->injectMessage(QByteArray(reinterpret_cast<const char *>(report.data()), 40));
        QVERIFY(f.waitWrites(0xA1, 1));
        QTest::qWait(50);
        // Exactly one reply and no new 0x1E request: a report nobody asked for is confirmed, not
        // fetched again.
        QCOMPARE(int(f.counter->writtenReports().size()), 1);
        QCOMPARE(f.counter->writtenReports()[0].left(3).toHex(), QByteArray("01a101"));
    }

    void measurementReportOnlyStoresTheSnapshot()
    {
        WindowFixture f;
        QVERIFY(f.waitConnected());
        // Cleared so that the 1 at the end shows the measurement raised the flag.
        f.window->state().MeasurementsFlowing = 0;
        MeasurementSnapshot m;
        m.IoState = 0x13;
        // 12.5 and 7.25 are exact in binary, so they can be compared for equality after the trip
        // through the report.
        m.Position = 12.5f;
        m.Cycles = 3;
        m.Speed = 7.25f;
        m.PulseCount = 99;
        f.counter->injectMeasurement(m);
        QTRY_COMPARE(f.window->state().Snapshot.Position, 12.5f);
        QCOMPARE(f.window->state().Snapshot.IoState, 0x13);
        QCOMPARE(f.window->state().Snapshot.Cycles, 3.0f);
        QCOMPARE(f.window->state().Snapshot.Speed, 7.25f);
        QCOMPARE(f.window->state().Snapshot.PulseCount, 99.0f);
        QCOMPARE(f.window->state().MeasurementsFlowing, 1);
    }

    // Codes the window does not act on, and a report without even a code byte.
    void otherCodesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("0x00") << QByteArray::fromHex("00112233");
        QTest::newRow("0x21") << QByteArray::fromHex("21") + QByteArray(17, '\x7f');
        QTest::newRow("0xA1") << QByteArray::fromHex("A101");
        QTest::newRow("empty report") << QByteArray();
    }
    void otherCodesChangeNothing()
    {
        QFETCH(QByteArray, message);
        WindowFixture f;
        QVERIFY(f.waitConnected());
        f.clearWrites();
        const QString status = f.find<QLineEdit>("USBCOM_Status")->text();
        const MeasurementSnapshot before = f.window->state().Snapshot;
        const std::uint8_t decimals = f.window->state().DecimalPlaces;
        f.counter->injectMessage(message);
        // A marker behind it proves the message was handled before we look.
        f.counter->injectMessage(QByteArray(1, char(0x91)));
        QTRY_COMPARE(f.window->statusBar().panelText(0), QStringLiteral("Licznik wyzerowany"));
        QCOMPARE(f.find<QLineEdit>("USBCOM_Status")->text(), status);
        QCOMPARE(f.window->state().Snapshot.Position, before.Position);
        QCOMPARE(f.window->state().Snapshot.IoState, before.IoState);
        QCOMPARE(f.window->state().DecimalPlaces, decimals);
        // The marker sends no reply of its own, so any report found here would come from the
        // message under test.
        QVERIFY(f.counter->writtenReports().empty());
    }

    void acknowledgementWhileDisconnected()
    {
        WindowFixture f;
        QVERIFY(f.waitConnected());
        f.bus.unplug(f.counterPath);
        QTRY_COMPARE(f.window->link().LinkActive, 0);
        const quint64 written = f.window->link().reportsWritten();
        // With the counter unplugged no reader can deliver the message, so it is handed to the
        // window directly.
        f.window->HandleDeviceData(QByteArray(1, char(0x81)));
        QCOMPARE(f.window->statusBar().panelText(0), QStringLiteral("Konfiguracja przekaźników zapisana"));
        // 0x81 normally leads to a new configuration request. While disconnected the text still
        // appears, but nothing is written.
        QCOMPARE(f.window->link().reportsWritten(), written);
    }
};

QTEST_MAIN(tst_IncomingMessages)
#include "tst_IncomingMessages.moc"
