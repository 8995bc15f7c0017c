// What the trend's history of reports costs in memory: the process's resident
// set with the history empty (as at the program's start) and with a full hour
// at 100 reports per second in it (360,000 samples), in one run.
#include "trend/TrendHistory.h"

#include <QFile>
#include <benchmark/benchmark.h>
#include <memory>

using namespace norvik;

namespace {

// The resident set in bytes (VmRSS of /proc/self/status).
double residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() * 1024.0;
    return 0.0;
}

MeasurementSnapshot sampleAt(int i)
{
    MeasurementSnapshot s;
    s.Position = float(i % 2000) * 0.1f;
    s.Speed = 250.0f + float((std::int64_t(i) * 7919) % 101) * 0.05f;
    s.Cycles = float(i / 2000);
    s.PulseCount = float(i % 2000);
    s.IoState = std::uint8_t(i % 7);
    return s;
}

void BM_TrendHistoryResident(benchmark::State &state)
{
    constexpr int HourSamples = 100 * 60 * 60;
    for (auto _ : state) {
        const double before = residentBytes();
        auto history = std::make_unique<TrendHistory>();
        const double empty = residentBytes();
        std::int64_t t = 0;
        history->setClock([&t] { return t; });
        for (int i = 0; i < HourSamples; ++i) {
            t += 10;
            history->append(sampleAt(i));
        }
        const double full = residentBytes();
        benchmark::DoNotOptimize(history->buffer().endIndex());
        history.reset();
        state.counters["rss_mb_empty_history"] = (empty - before) / 1e6;
        state.counters["rss_mb_full_hour"] = (full - before) / 1e6;
        state.counters["bytes_per_sample"] = (full - before) / HourSamples;
    }
}

} // namespace

BENCHMARK(BM_TrendHistoryResident)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
