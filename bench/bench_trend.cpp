// The trend window on a full hour: what a report costs it, what a frame costs,
// and the program's share of a core with and without the window open.
#include "WindowBenchMain.h"
#include "app/TForm1.h"
#include "device/Messages.h"
#include "device/sim/SimBus.h"
#include "views/measure/MeasurePage.h"
#include "trend/TrendBuffer.h"
#include "trend/TrendCsv.h"
#include "trend/TrendDecimation.h"
#include "views/trend/TrendPlot.h"
#include "views/trend/TrendWindow.h"
#include "views/widgets/MessageBox.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QEventLoop>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

using namespace norvik;

namespace {

constexpr int HourSamples = 360000; // an hour at 100 reports per second
constexpr int FrameWidth = 1000;
constexpr int FrameHeight = 560;

// The simulated counter's kind of data: a position ramp with a relay switching
// on it, a speed with noise.
MeasurementSnapshot sampleAt(int i)
{
    MeasurementSnapshot s;
    s.Position = float(i % 2000) * 0.1f;
    s.Speed = 250.0f + float((std::int64_t(i) * 7919) % 101) * 0.05f;
    s.Cycles = float(i / 2000);
    s.PulseCount = float(i % 2000);
    s.IoState = std::uint8_t((s.Position >= 100.0f ? MeasurementSnapshot::Pk1Bit : 0)
                             | (i % 2000 < 100 ? MeasurementSnapshot::Pk2Bit : 0));
    return s;
}

// Fills a buffer with the hour that ends at time 0.
void fillHour(TrendBuffer &buffer)
{
    for (int i = 0; i < HourSamples; ++i)
        buffer.append(std::int64_t(i - HourSamples + 1) * 10, sampleAt(i));
}

const TrendBuffer &hourBuffer()
{
    static TrendBuffer buffer = [] {
        TrendBuffer b;
        fillHour(b);
        return b;
    }();
    return buffer;
}

// --- per report ------------------------------------------------------------

// Baseline: decoding the report, which every report costs anyway.
void BM_DecodeReport(benchmark::State &state)
{
    const auto bytes = EncodeMeasurementReport(sampleAt(7));
    const QByteArrayView view(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeMeasurementReport(view));
}

// One report into a full ring (the oldest goes).
void BM_TrendAppend(benchmark::State &state)
{
    TrendBuffer buffer;
    fillHour(buffer);
    std::int64_t t = 0;
    const MeasurementSnapshot s = sampleAt(3);
    for (auto _ : state)
        buffer.append(t += 10, s);
    benchmark::DoNotOptimize(buffer.endIndex());
}

// --- per frame -------------------------------------------------------------

// Summarising one value of the span into 1000 columns.
void BM_Decimate(benchmark::State &state)
{
    const TrendBuffer &buffer = hourBuffer();
    const std::int64_t span = state.range(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecimateTrend(buffer, TrendValue::Speed, -span, 0, FrameWidth));
}

// A whole frame of the plot (four panels and the relay bands) painted into an
// image of the window's size; span in ms as the argument, 0: an empty buffer
// (axes and grid only, the baseline).
void BM_Frame(benchmark::State &state)
{
    static TrendBuffer empty(16);
    const TrendBuffer &buffer = state.range(0) == 0 ? empty : hourBuffer();
    const std::int64_t span = state.range(0) == 0 ? 3600000 : state.range(0);
    TrendPlot plot;
    plot.resize(FrameWidth, FrameHeight);
    plot.setBuffer(&buffer);
    plot.setPrimary(TrendValue::Speed);
    plot.setShowOthers(state.range(1) != 0);
    plot.setSpan(-span, 0);
    QImage image(plot.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        plot.render(&image);
        benchmark::ClobberMemory();
    }
}

// Writing the samples of a full hour as CSV (into memory): the export runs
// on the GUI thread, which must not stall for long while reports come in.
void BM_ExportCsvHour(benchmark::State &state)
{
    const TrendBuffer &buffer = hourBuffer();
    for (auto _ : state) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        WriteTrendCsv(out, buffer, buffer.firstIndex(), buffer.endIndex(), QDateTime::currentMSecsSinceEpoch(), 2,
                      QLatin1Char(','), 1);
        benchmark::DoNotOptimize(out.data().size());
    }
}

// --- the whole program -----------------------------------------------------

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The program on the simulated counter at 100 reports per second, with the
// trend window closed and open (a full hour, all four values, the span of the
// second argument) in alternating rounds of the first argument's seconds. Counters: share of one core
// (process CPU time over wall time, the simulated counter's thread included)
// as medians over the rounds, and frames painted per second while open.
void BM_ProgramCpuShare(benchmark::State &state)
{
    const int roundMs = int(state.range(0)) * 1000;
    constexpr int Rounds = 4;
    QTemporaryDir dir;
    SimBus bus;
    auto counter = std::make_shared<SimCounter>();
    counter->setReportRate(100);
    bus.plug(SimBus::counterSetup(counter), false);
    TForm1::Environment env;
    env.settingsDir = dir.path();
    env.decimalSeparator = QLatin1Char('.');
    TForm1 window(bus, env);
    window.show();

    // The event loop as the program runs it: asleep until something happens.
    const auto run = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    run(1500); // attach, first configuration, settle

    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    };

    std::vector<double> without, with, fps;
    for (auto _ : state) {
        for (int r = 0; r < Rounds; ++r) {
            double c0 = processCpuSeconds();
            QElapsedTimer wall;
            wall.start();
            run(roundMs);
            without.push_back((processCpuSeconds() - c0) / (wall.nsecsElapsed() * 1e-9));

            TrendWindow *trend = window.measurePage().openTrend(TrendValue::Speed);
            fillHour(trend->buffer());
            trend->setSpan(TrendWindow::Span(state.range(1)));
            PaintCounter paints;
            trend->plot()->installEventFilter(&paints);
            run(500);
            paints.paints = 0;
            c0 = processCpuSeconds();
            wall.restart();
            run(roundMs);
            const double seconds = wall.nsecsElapsed() * 1e-9;
            with.push_back((processCpuSeconds() - c0) / seconds);
            fps.push_back(paints.paints / seconds);
            trend->plot()->removeEventFilter(&paints);
            trend->close();
            run(200);
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["cpu_pct_without"] = 100.0 * median(without);
    state.counters["cpu_pct_with"] = 100.0 * median(with);
    state.counters["x_without"] = median(with) / std::max(1e-9, median(without));
    state.counters["frames_per_s"] = median(fps);
    state.counters["reports"] = double(counter->measurementReportsSent());
}

} // namespace

BENCHMARK(BM_DecodeReport);
BENCHMARK(BM_TrendAppend);
BENCHMARK(BM_Decimate)->Arg(60000)->Arg(600000)->Arg(3600000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame)
    ->Args({0, 1})
    ->Args({60000, 1})
    ->Args({600000, 1})
    ->Args({3600000, 1})
    ->Args({3600000, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsvHour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramCpuShare)
    ->Args({5, int(TrendWindow::Span::OneHour)})
    ->Args({5, int(TrendWindow::Span::OneMinute)})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    return norvik::bench::RunWithApplication(argc, argv);
}
