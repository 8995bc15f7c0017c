#pragma once

#include "cli/CommandLine.h"
#include "cli/HeadlessProgram.h"
#include "device/Messages.h"
#include "device/sim/SimBus.h"
#include "device/sim/SimCounter.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QScopeGuard>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <functional>
#include <memory>

namespace norvik::test {

// The command line on a simulated counter, in this process: what it prints
// goes to outText and errText, its files to a folder of its own.
struct HeadlessRig
{
    QTemporaryDir dir;
    std::shared_ptr<SimCounter> counter = std::make_shared<SimCounter>();
    SimBus bus;
    QString counterPath;
    QString outText, errText;
    QTextStream out{&outText}, err{&errText};
    std::unique_ptr<HeadlessProgram> program;
    // Above 0: the publisher's buffer, below what --mqtt-buffer takes (a
    // test that wants one record per message).
    int mqttBufferRecords = 0;

    explicit HeadlessRig(bool withCounter = true)
    {
        if (withCounter)
            counterPath = bus.plug(SimBus::counterSetup(counter), false);
        program = std::make_unique<HeadlessProgram>(bus, out, err);
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    // Parses and runs `args`: a command line the parser refuses gives Usage,
    // its message in errText. `whileRunning` is called every 20 ms while the
    // command runs (a test steps through its story as the program tells it);
    // a keep-alive above 0 replaces the broker's.
    int run(const QStringList &args, const std::function<void()> &whileRunning = {}, int keepAliveSeconds = 0)
    {
        CommandLineRequest r = CommandLine::Parse(QStringList{QStringLiteral("norvik-pc")} + args);
        if (!r.error.isEmpty()) {
            errText = r.error;
            return exitstatus::Usage;
        }
        if (keepAliveSeconds > 0 && r.mqtt)
            r.mqtt->keepAliveSeconds = keepAliveSeconds;
        if (mqttBufferRecords > 0 && r.mqtt)
            r.mqtt->bufferRecords = mqttBufferRecords;
        QTimer steps;
        if (whileRunning) {
            QObject::connect(&steps, &QTimer::timeout, whileRunning);
            steps.start(20);
        }
        return program->run(r);
    }
    // Ends a recording as SIGTERM does.
    void stop() { program->stop(); }

    // Runs the recording `args` ask for and, once it has started, `scenario`
    // inside its loop; the recording ends when the scenario returns (or
    // fails).
    int recordDuring(const QStringList &args, const std::function<void()> &scenario)
    {
        QTimer started;
        QObject::connect(&started, &QTimer::timeout, [&] {
            if (!errText.contains(QStringLiteral("recording into ")))
                return;
            started.stop();
            const auto end = qScopeGuard([this] { program->stop(); });
            scenario();
        });
        started.start(10);
        return run(args);
    }

    // The write commands the counter took (codes 0x81..0x92), as written.
    QList<QByteArray> commandsWritten() const
    {
        QList<QByteArray> commands;
        for (const QByteArray &report : counter->writtenReports()) {
            const auto code = std::uint8_t(report.size() > 1 ? report[1] : 0);
            if (code >= code::WriteRelaySettings && code != code::ConfigurationDone)
                commands << report;
        }
        return commands;
    }
};

} // namespace norvik::test
