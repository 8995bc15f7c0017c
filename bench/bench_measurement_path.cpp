// The measurement path against its floor. Every report the counter sends is
// handed from a reading thread to the GUI thread, which handles it while the
// reader waits; that blocking hand-off alone costs tens of microseconds, so the
// figures to read are the costs per report as ratios (x_baseline) to a bare
// hand-off measured in the same run:
//   BM_BareHandoff              a std::thread, a queued call and a condition
//                               variable, an empty handler: the floor
//   BM_ReportReaderHandoff      the program's ReportReader on instant reads,
//                               an empty handler: what the reader adds
//   BM_WindowPath               the whole window on a flat-out simulated
//                               counter: reader, HandleDeviceData, display timer
//   BM_WindowPathRecording      the same, recording every report ("100 / s.")
//                               with all seven columns into a file
// Each runs a fixed number of reports (the argument) once; time is wall time.
#include "WindowBenchMain.h"
#include "WindowRig.h"
#include "app/TForm1.h"
#include "device/DeviceLink.h"
#include "device/Messages.h"
#include "device/ReportReader.h"
#include "device/sim/SimBus.h"
#include "device/sim/SimCounter.h"
#include "recording/RecordColumns.h"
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
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using norvik::DeviceLink;
using norvik::SimBus;
using norvik::SimCounter;
using norvik::TForm1;

constexpr int kReports = 20000;
// Reports handled before the clock starts: the first configuration report is
// applied, the caches and the allocations of the path are warm.
constexpr int kWarmUp = 500;

// The bare hand-off, built as the reading thread builds it: the report is put
// in shared state, a queued call hands it to the GUI thread, and the producer
// waits on a condition variable until the handler has returned. Runs the GUI
// thread's event loop until `count` reports are handled; returns the seconds.
double RunBareHandoff(int count)
{
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable handed;
        bool pending = false;
        std::vector<std::uint8_t> message;
    };
    auto shared = std::make_shared<Shared>();
    const std::function<void(QByteArrayView)> handler = [](QByteArrayView message) {
        benchmark::DoNotOptimize(message.data());
    };
    QObject context;
    QEventLoop loop;
    int handled = 0;

    QElapsedTimer clock;
    clock.start();
    std::thread producer([&, shared] {
        std::vector<std::uint8_t> buf(SimCounter::InputReportLength);
        for (int i = 0; i < count; ++i) {
            std::fill(buf.begin(), buf.end(), 0);
            buf[0] = SimCounter::InputReportId;
            buf[1] = norvik::code::MeasurementReport;
            buf[2] = std::uint8_t(i);
            {
                std::lock_guard lock(shared->mutex);
                shared->message.assign(buf.begin() + 1, buf.end());
                shared->pending = true;
            }
            QMetaObject::invokeMethod(
                &context,
                [&, shared] {
                    std::vector<std::uint8_t> message;
                    {
                        std::lock_guard lock(shared->mutex);
                        message.swap(shared->message);
                    }
                    handler(QByteArrayView(message.data(), qsizetype(message.size())));
                    {
                        std::lock_guard lock(shared->mutex);
                        shared->pending = false;
                        shared->message.swap(message);
                    }
                    shared->handed.notify_all();
                    if (++handled == count)
                        loop.quit();
                },
                Qt::QueuedConnection);
            std::unique_lock lock(shared->mutex);
            shared->handed.wait(lock, [&] { return !shared->pending; });
        }
    });
    loop.exec();
    const double seconds = double(clock.nsecsElapsed()) * 1e-9;
    producer.join();
    return seconds;
}

// Splits the measured reports into rounds, each run right after a round of the
// bare hand-off, so both see the same load on a shared machine. The ratio is
// the median of the rounds' ratios: a round hit by another program's burst
// moves the sums, not the median.
constexpr int kRounds = 40;

struct Interleaved
{
    double seconds = 0;
    double baselineSeconds = 0;
    double medianRatio = 0;
};

template<typename Measure>
Interleaved RunAgainstBaseline(std::int64_t count, Measure measure)
{
    Interleaved sums;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        const std::int64_t chunk = count / kRounds + (round < count % kRounds ? 1 : 0);
        const double baseline = RunBareHandoff(int(chunk));
        const double measured = measure(chunk);
        sums.baselineSeconds += baseline;
        sums.seconds += measured;
        ratios.push_back(measured / baseline);
    }
    std::sort(ratios.begin(), ratios.end());
    const std::size_t mid = ratios.size() / 2;
    sums.medianRatio = ratios.size() % 2 ? ratios[mid] : (ratios[mid - 1] + ratios[mid]) / 2;
    return sums;
}

void SetFigures(benchmark::State &state, std::int64_t reports, double seconds)
{
    state.SetIterationTime(seconds);
    state.counters["reports_per_s"] = double(reports) / seconds;
    state.counters["ns_per_report"] = seconds * 1e9 / double(reports);
}

void SetFigures(benchmark::State &state, std::int64_t reports, const Interleaved &sums)
{
    SetFigures(state, reports, sums.seconds);
    state.counters["base_ns_per_report"] = sums.baselineSeconds * 1e9 / double(reports);
    state.counters["x_baseline"] = sums.medianRatio;
}

void BM_BareHandoff(benchmark::State &state)
{
    const int count = int(state.range(0));
    RunBareHandoff(kWarmUp);
    for (auto _ : state)
        SetFigures(state, count, RunBareHandoff(count));
}

// The program's reader on reads that never wait (one measurement report each
// time) and an empty handler.
class ReaderRig
{
public:
    ReaderRig()
        : m_reader(
            [](std::uint8_t *buf, std::size_t length, int) {
                buf[0] = SimCounter::InputReportId;
                buf[1] = norvik::code::MeasurementReport;
                return int(length);
            },
            std::size_t(SimCounter::InputReportLength))
    {}

    // Starts the reader, warms it up, and returns the seconds `count` reports
    // take; the reader is stopped again, a report in flight dropped.
    double run(std::int64_t count)
    {
        QEventLoop loop;
        std::int64_t handled = 0;
        std::int64_t target = kWarmUp / kRounds;
        m_reader.start([&](QByteArrayView message) {
            benchmark::DoNotOptimize(message.data());
            if (++handled == target)
                loop.quit();
        });
        loop.exec();
        target += count;
        QElapsedTimer clock;
        clock.start();
        loop.exec();
        const double seconds = double(clock.nsecsElapsed()) * 1e-9;
        m_reader.stop();
        return seconds;
    }

private:
    norvik::ReportReader m_reader;
};

void BM_ReportReaderHandoff(benchmark::State &state)
{
    const std::int64_t count = state.range(0);
    for (auto _ : state) {
        ReaderRig rig;
        SetFigures(state, count, RunAgainstBaseline(count, [&](std::int64_t n) { return rig.run(n); }));
    }
}

void BM_WindowPath(benchmark::State &state)
{
    const std::int64_t count = state.range(0);
    for (auto _ : state) {
        norvik::bench::WindowRig rig;
        if (!rig.waitConnected()) {
            state.SkipWithError("the simulated counter did not connect");
            break;
        }
        rig.run(kWarmUp);
        SetFigures(state, count, RunAgainstBaseline(count, [&](std::int64_t n) { return rig.run(n); }));
    }
}

void BM_WindowPathRecording(benchmark::State &state)
{
    const std::int64_t count = state.range(0);
    for (auto _ : state) {
        norvik::bench::WindowRig rig;
        if (!rig.waitConnected()) {
            state.SkipWithError("the simulated counter did not connect");
            break;
        }
        // Every report recorded, every column, from the first measurement report on.
        const QString path = rig.filePath(QStringLiteral("record.csv"));
        norvik::RecordingGroup &group = rig.recordingGroup();
        group.setFileName(QDir::toNativeSeparators(path));
        group.setColumns({true, true, true, true, true, true, true});
        group.setRateIndex(0);
        group.setAcquisition(true);
        rig.run(kWarmUp);
        SetFigures(state, count, RunAgainstBaseline(count, [&](std::int64_t n) { return rig.run(n); }));
        rig.close();
        const std::int64_t lines = norvik::bench::CountLines(path);
        state.counters["recorded"] = double(rig.handled());
        state.counters["lines"] = double(lines);
        if (lines != rig.handled()) {
            state.SkipWithError("the record file does not hold one line per report handled while recording");
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_BareHandoff)->Arg(kReports)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportReaderHandoff)->Arg(kReports)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowPath)->Arg(kReports)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowPathRecording)->Arg(kReports)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return norvik::bench::RunWithApplication(argc, argv);
}
