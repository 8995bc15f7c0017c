// What one report costs on its way into the record file, part by part, for
// the window's path and the headless path, against the bare floor: read a
// report, write a line. Every part runs in this one process, one after the
// other, each `kReports` reports from a simulated counter streaming flat out:
//   BM_Floor            readReport() + write(2) of a fixed line
//   BM_ReadingThread    the reading thread alone (its filter takes each report)
//   BM_HandOff          the reading thread handing each report to the GUI
//                       thread and waiting for it (the window's path)
//   BM_RecordLine       the clock reading and the record line of all columns
//   BM_FileWrite        RecordFile::append of one line
//   BM_BrokerQueue      RecordQueue::push of one record
//   BM_HeadlessPath     reading thread + record line + file write, as
//                       norvik-pc --record takes a report
//   BM_WindowPath       hand-off + record line + file write, as the window
// Read the parts as ratios to BM_Floor (time per report).
#include "core/AppState.h"
#include "device/ByteOps.h"
#include "device/Messages.h"
#include "device/ReportReader.h"
#include "device/sim/SimCounter.h"
#include "mqtt/RecordQueue.h"
#include "recording/LocalClock.h"
#include "recording/RecordFile.h"
#include "recording/RecordLine.h"
#include "recording/Recorder.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace norvik;

constexpr int kReports = 5000;

std::shared_ptr<SimCounter> flatOutCounter()
{
    auto counter = std::make_shared<SimCounter>();
    counter->setReportRate(0);
    return counter;
}

ReportReader::ReadFn readerOf(const std::shared_ptr<SimCounter> &counter)
{
    return [counter](std::uint8_t *buf, std::size_t length, int timeoutMs) {
        return counter->readReport(buf, length, timeoutMs);
    };
}

const RecordColumns AllColumns{true, true, true, true, true, true, true, true};

// Runs a reader until `kReports` reports have passed `take` on the reading
// thread (handOff false) or the handler on this thread (true).
template<typename Take>
void runReader(benchmark::State &state, bool handOff, Take take)
{
    for (auto _ : state) {
        auto counter = flatOutCounter();
        ReportReader reader(readerOf(counter), SimCounter::InputReportLength);
        QEventLoop loop;
        std::atomic<int> seen{0};
        const auto one = [&](QByteArrayView message) {
            if (bytes::byteAt(message, 0) != code::MeasurementReport)
                return;
            take(message);
            if (seen.fetch_add(1) + 1 == kReports)
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        };
        if (!handOff)
            reader.setFilter([&](QByteArrayView message) {
                if (seen.load() < kReports)
                    one(message);
                return true;
            });
        reader.start([&](QByteArrayView message) {
            if (seen.load() < kReports)
                one(message);
        });
        loop.exec();
        reader.stop();
    }
    state.SetItemsProcessed(state.iterations() * kReports);
}

void BM_Floor(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray line = "17-12-2026;1:42:7:543;2026-12-17T01:42:07.543+00:00;1;LO;LO;5;250;0;\r\n";
    const int fd =
        ::open(QFile::encodeName(dir.filePath("floor.csv")).constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    for (auto _ : state) {
        auto counter = flatOutCounter();
        std::uint8_t buf[SimCounter::InputReportLength];
        for (int i = 0; i < kReports;) {
            if (counter->readReport(buf, sizeof buf, 20) > 0 && buf[1] == code::MeasurementReport) {
                benchmark::DoNotOptimize(::write(fd, line.constData(), size_t(line.size())));
                ++i;
            }
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations() * kReports);
}

void BM_ReadingThread(benchmark::State &state)
{
    runReader(state, false, [](QByteArrayView m) { benchmark::DoNotOptimize(m.data()); });
}

void BM_HandOff(benchmark::State &state)
{
    runReader(state, true, [](QByteArrayView m) { benchmark::DoNotOptimize(m.data()); });
}

void BM_RecordLine(benchmark::State &state)
{
    LocalClock clock;
    MeasurementSnapshot snapshot;
    snapshot.Position = 12345.67f;
    snapshot.Speed = 250.0f;
    std::int32_t number = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildRecordLine(clock.now(), snapshot, AllColumns, ++number, 2, QLatin1Char(',')));
    state.SetItemsProcessed(state.iterations());
}

void BM_FileWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    RecordFile file;
    file.open(dir.filePath("write.csv"));
    const QByteArray line = "17-12-2026;1:42:7:543;2026-12-17T01:42:07.543+00:00;1;LO;LO;5;250;0;\r\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(file.append(line));
    state.SetItemsProcessed(state.iterations());
}

void BM_BrokerQueue(benchmark::State &state)
{
    // Bounded: once full, each push drops the oldest, as with a broker away.
    RecordQueue queue(10'000);
    Record record;
    record.Time = QDateTime::currentDateTime();
    for (auto _ : state) {
        ++record.Number;
        benchmark::DoNotOptimize(queue.push(record));
    }
    state.SetItemsProcessed(state.iterations());
}

// The recorder on one side of the hand-off or the other.
void recorderPath(benchmark::State &state, bool handOff)
{
    QTemporaryDir dir;
    AppState app;
    app.MeasurementsFlowing = 1;
    Recorder recorder(app);
    Recorder::Controls controls;
    controls.Acquisition = true;
    controls.Columns = AllColumns;
    controls.Path = dir.filePath("path.csv");
    runReader(state, handOff, [&](QByteArrayView m) {
        app.Snapshot = DecodeMeasurementReport(m);
        benchmark::DoNotOptimize(recorder.RecordingTick(controls));
    });
    recorder.AcquisitionSwitchedOff();
}

void BM_HeadlessPath(benchmark::State &state)
{
    recorderPath(state, false);
}

void BM_WindowPath(benchmark::State &state)
{
    recorderPath(state, true);
}

} // namespace

// The paths through the reading thread are timed by the clock on the wall:
// their work is on another thread than the one the CPU time is taken of.
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadingThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandOff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordLine);
BENCHMARK(BM_FileWrite);
BENCHMARK(BM_BrokerQueue);
BENCHMARK(BM_HeadlessPath)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WindowPath)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
