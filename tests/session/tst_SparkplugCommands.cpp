// A write from the SCADA to one of the counter's metrics, as the broker's
// command it becomes: the topic under the command prefix and its payload, or
// the reason it is none.
#include "session/SparkplugCommands.h"

#include <QTest>

using namespace norvik;

class tst_SparkplugCommands : public QObject
{
    Q_OBJECT
private slots:
    void translate_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("leaf"); // empty: refused
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("error"); // a part of the reason
        QTest::newRow("float, shortest text")
            << "Parameters/P1" << QVariant(0.3f) << "cmd/set/P1" << QByteArray("0.3") << "";
        QTest::newRow("integer") << "Parameters/DIV" << QVariant(qlonglong(12)) << "cmd/set/DIV" << QByteArray("12")
                                 << "";
        // A Float for an integer parameter goes on as written, to the one
        // check of values every command passes (a fraction is refused there).
        QTest::newRow("float for an integer: as written")
            << "Parameters/DIV" << QVariant(2.5f) << "cmd/set/DIV" << QByteArray("2.5") << "";
        QTest::newRow("switch on") << "Parameters/FILT" << QVariant(true) << "cmd/set/FILT" << QByteArray("ON") << "";
        QTest::newRow("switch off") << "Parameters/BEP" << QVariant(false) << "cmd/set/BEP" << QByteArray("OFF") << "";
        QTest::newRow("list by index: the entry's text")
            << "Parameters/PMOD" << QVariant(qlonglong(2)) << "cmd/set/PMOD" << QByteArray("Mode 2") << "";
        QTest::newRow("list by text") << "Parameters/PMOD" << QVariant(QStringLiteral("Mode 1")) << "cmd/set/PMOD"
                                      << QByteArray("Mode 1") << "";
        QTest::newRow("list index past the end")
            << "Parameters/PMOD" << QVariant(qlonglong(99)) << "" << QByteArray() << "no entry 99";
        QTest::newRow("list index below 0")
            << "Parameters/PMOD" << QVariant(qlonglong(-1)) << "" << QByteArray() << "no entry -1";
        QTest::newRow("reset counter") << "Device Control/Reset Counter" << QVariant(true) << "cmd/reset-counter"
                                       << QByteArray() << "";
        QTest::newRow("reset counter false does nothing")
            << "Device Control/Reset Counter" << QVariant(false) << "" << QByteArray() << "only true";
        QTest::newRow("a reading is no parameter") << "Position" << QVariant(1.0f) << "" << QByteArray() << "no metric";
        QTest::newRow("unknown parameter") << "Parameters/XYZ" << QVariant(1.0f) << "" << QByteArray() << "no metric";
        QTest::newRow("a name in other case") << "Parameters/p1" << QVariant(1.0f) << "" << QByteArray() << "no metric";
        QTest::newRow("null") << "Parameters/P1" << QVariant() << "" << QByteArray() << "null";
    }
    void translate()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QFETCH(QString, error);
        const SparkplugCommands::Command c = SparkplugCommands::Translate(name, value);
        QTEST(c.leaf, "leaf");
        QTEST(c.payload, "payload");
        QVERIFY2(c.error.contains(error), qPrintable(c.error));
        QCOMPARE(c.error.isEmpty(), error.isEmpty());
    }
};

QTEST_MAIN(tst_SparkplugCommands)
#include "tst_SparkplugCommands.moc"
