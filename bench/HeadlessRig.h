#pragma once

#include "cli/CommandLine.h"
#include "cli/HeadlessProgram.h"
#include "device/sim/SimBus.h"
#include "device/sim/SimCounter.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>

namespace norvik::bench {

// The command line's recorder on its own simulated counter: each run is one
// `norvik-pc --record FILE` with all seven columns and the options given, on
// a program that stays attached, so runs append to the same file.
class HeadlessRig
{
public:
    explicit HeadlessRig(int reportRate = 0)
        : m_out(&m_outText)
        , m_err(&m_errText)
    {
        m_counter->setReportRate(reportRate);
        m_bus.plug(SimBus::counterSetup(m_counter), false);
        m_program = std::make_unique<HeadlessProgram>(m_bus, m_out, m_err);
    }

    // One run; the wall seconds it took.
    double run(const QStringList &extra)
    {
        const QStringList args = {QStringLiteral("norvik-pc"), QStringLiteral("--record"), path(),
                                  QStringLiteral("--columns"),
                                  QStringLiteral("date,time,number,outputs,position,speed,cycles")};
        const CommandLineRequest request = CommandLine::Parse(args + extra);
        QElapsedTimer clock;
        clock.start();
        m_status = m_program->run(request);
        return double(clock.nsecsElapsed()) * 1e-9;
    }

    SimCounter &counter() { return *m_counter; }
    int status() const { return m_status; }
    QString path() const { return m_dir.filePath(QStringLiteral("headless.csv")); }
    const QString &err() const { return m_errText; }

private:
    QTemporaryDir m_dir;
    SimBus m_bus;
    std::shared_ptr<SimCounter> m_counter = std::make_shared<SimCounter>();
    QString m_outText, m_errText;
    QTextStream m_out, m_err;
    std::unique_ptr<HeadlessProgram> m_program;
    int m_status = 0;
};

} // namespace norvik::bench
