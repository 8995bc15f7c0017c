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
#include "HeadlessRig.h"
#include "WindowBenchMain.h"
#include "WindowRig.h"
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

// The window recording every report with all seven columns into window.csv.
void startRecording(norvik::bench::WindowRig &window)
{
    norvik::RecordingGroup &group = window.recordingGroup();
    group.setFileName(QDir::toNativeSeparators(window.filePath(QStringLiteral("window.csv"))));
    group.setColumns({true, true, true, true, true, true, true});
    group.setRateIndex(0);
    group.setAcquisition(true);
}

// `count` reports recorded by the command line, streamed for the run alone.
double runHeadless(norvik::bench::HeadlessRig &headless, std::int64_t count)
{
    headless.counter().setStreaming(true);
    const double seconds = headless.run({QStringLiteral("--records"), QString::number(count)});
    headless.counter().setStreaming(false);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return seconds;
}

void BM_HeadlessAgainstWindow(benchmark::State &state)
{
    const std::int64_t count = state.range(0);
    for (auto _ : state) {
        norvik::bench::WindowRig window;
        startRecording(window);
        norvik::bench::HeadlessRig headless;
        if (!window.waitConnected()) {
            state.SkipWithError("the window's simulated counter did not connect");
            break;
        }
        window.run(kWarmUp);
        runHeadless(headless, kWarmUp);
        double headlessSeconds = 0;
        double windowSeconds = 0;
        std::vector<double> ratios;
        for (int round = 0; round < kRounds; ++round) {
            const std::int64_t chunk = count / kRounds + (round < count % kRounds ? 1 : 0);
            const double w = window.run(chunk);
            const double h = runHeadless(headless, chunk);
            windowSeconds += w;
            headlessSeconds += h;
            ratios.push_back(h / w);
        }
        std::sort(ratios.begin(), ratios.end());
        state.SetIterationTime(headlessSeconds);
        state.counters["reports_per_s"] = double(count) / headlessSeconds;
        state.counters["window_reports_per_s"] = double(count) / windowSeconds;
        state.counters["x_window"] = (ratios[kRounds / 2 - 1] + ratios[kRounds / 2]) / 2;
        const std::int64_t lines = norvik::bench::CountLines(headless.path());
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
