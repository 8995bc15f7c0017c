// The headless recorder (norvik-pc --record) flat out, next to the window
// recording the same way, in one run. Both record every report ("100 / s.")
// with all seven columns into a file, each on its own simulated counter at
// setReportRate(0). Rounds alternate between the two so both see the same load
// on a shared machine:
//   BM_HeadlessAgainstWindow
//     reports_per_s         the headless recorder
//     window_reports_per_s  the window
//     x_window              headless time per report / window time per report,
//                           the median over the rounds (below 1: faster)
#include "WindowBenchMain.h"
#include "app/TForm1.h"
#include "cli/CommandLine.h"
#include "cli/HeadlessProgram.h"
#include "device/DeviceLink.h"
#include "device/sim/SimBus.h"
#include "views/measure/MeasurePage.h"
#include "views/measure/RecordingGroup.h"
#include "views/widgets/ErrorDisplay.h"
#include "views/widgets/MessageBox.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <thread>

namespace {

using norvik::SimBus;
using norvik::SimCounter;

constexpr int kReports = 20000;
constexpr int kRounds = 40;
constexpr int kWarmUp = 500;

std::int64_t CountLines(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count("\r\n") : -1;
}

// The window recording every report; its data handler counts beside the
// window's own call.
class WindowRig
{
public:
    WindowRig()
    {
        m_counter->setStreaming(false);
        m_counter->setReportRate(0);
        m_bus.plug(SimBus::counterSetup(m_counter), false);
        norvik::TForm1::Environment env;
        env.settingsDir = m_dir.path();
        env.decimalSeparator = QLatin1Char('.');
        m_window = std::make_unique<norvik::TForm1>(m_bus, env);
        norvik::TForm1 *window = m_window.get();
        window->link().setDataHandler([this, window](QByteArrayView message) {
            norvik::RunGuarded([&] { window->HandleDeviceData(message); }, window);
            if (!message.isEmpty() && std::uint8_t(message[0]) == norvik::code::MeasurementReport
                && ++m_handled == m_target && m_loop)
                m_loop->quit();
        });
        m_window->show();
        norvik::RecordingGroup &group = *m_window->measurePage().recordingGroup();
        group.setFileName(QDir::toNativeSeparators(path()));
        group.setColumns({true, true, true, true, true, true, true});
        group.setRateIndex(0);
        group.setAcquisition(true);
    }

    bool waitConnected()
    {
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (m_window->link().LinkActive == norvik::DeviceLink::LinkUp && configurationApplied())
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    double run(std::int64_t count)
    {
        QEventLoop loop;
        m_loop = &loop;
        m_target = m_handled + count;
        QElapsedTimer clock;
        clock.start();
        m_counter->setStreaming(true);
        loop.exec();
        const double seconds = double(clock.nsecsElapsed()) * 1e-9;
        m_loop = nullptr;
        m_counter->setStreaming(false);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return seconds;
    }

    QString path() const { return m_dir.filePath(QStringLiteral("window.csv")); }

private:
    // ConfigurationDone went out: the first configuration report is applied.
    bool configurationApplied() const
    {
        for (const QByteArray &report : m_counter->writtenReports())
            if (report.size() > 1 && std::uint8_t(report[1]) == norvik::code::ConfigurationDone)
                return true;
        return false;
    }

    QTemporaryDir m_dir;
    SimBus m_bus;
    std::shared_ptr<SimCounter> m_counter = std::make_shared<SimCounter>();
    std::unique_ptr<norvik::TForm1> m_window;
    std::int64_t m_handled = 0;
    std::int64_t m_target = -1;
    QEventLoop *m_loop = nullptr;
};

// The command line's recorder: each round is one `--record FILE --records N`
// on a program that stays attached, so rounds append to the same file.
class HeadlessRig
{
public:
    HeadlessRig()
        : m_out(&m_outText)
        , m_err(&m_errText)
    {
        m_counter->setReportRate(0);
        m_bus.plug(SimBus::counterSetup(m_counter), false);
        m_program = std::make_unique<norvik::HeadlessProgram>(m_bus, m_out, m_err);
    }

    double run(std::int64_t count)
    {
        const norvik::CommandLineRequest request = norvik::CommandLine::Parse(
            {QStringLiteral("norvik-pc"), QStringLiteral("--record"), path(), QStringLiteral("--records"),
             QString::number(count), QStringLiteral("--columns"),
             QStringLiteral("date,time,number,outputs,position,speed,cycles")});
        QElapsedTimer clock;
        clock.start();
        m_counter->setStreaming(true);
        m_status = m_program->run(request);
        const double seconds = double(clock.nsecsElapsed()) * 1e-9;
        m_counter->setStreaming(false);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return seconds;
    }

    int status() const { return m_status; }
    QString path() const { return m_dir.filePath(QStringLiteral("headless.csv")); }

private:
    QTemporaryDir m_dir;
    SimBus m_bus;
    std::shared_ptr<SimCounter> m_counter = std::make_shared<SimCounter>();
    QString m_outText, m_errText;
    QTextStream m_out, m_err;
    std::unique_ptr<norvik::HeadlessProgram> m_program;
    int m_status = 0;
};

void BM_HeadlessAgainstWindow(benchmark::State &state)
{
    const std::int64_t count = state.range(0);
    for (auto _ : state) {
        WindowRig window;
        HeadlessRig headless;
        if (!window.waitConnected()) {
            state.SkipWithError("the window's simulated counter did not connect");
            break;
        }
        window.run(kWarmUp);
        headless.run(kWarmUp);
        double headlessSeconds = 0;
        double windowSeconds = 0;
        std::vector<double> ratios;
        for (int round = 0; round < kRounds; ++round) {
            const std::int64_t chunk = count / kRounds + (round < count % kRounds ? 1 : 0);
            const double w = window.run(chunk);
            const double h = headless.run(chunk);
            windowSeconds += w;
            headlessSeconds += h;
            ratios.push_back(h / w);
        }
        std::sort(ratios.begin(), ratios.end());
        state.SetIterationTime(headlessSeconds);
        state.counters["reports_per_s"] = double(count) / headlessSeconds;
        state.counters["window_reports_per_s"] = double(count) / windowSeconds;
        state.counters["x_window"] = (ratios[kRounds / 2 - 1] + ratios[kRounds / 2]) / 2;
        const std::int64_t lines = CountLines(headless.path());
        state.counters["lines"] = double(lines);
        if (headless.status() != 0 || lines != count + kWarmUp) {
            state.SkipWithError("the headless record file does not hold one line per report");
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_HeadlessAgainstWindow)->Arg(kReports)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return norvik::bench::RunWithApplication(argc, argv);
}
