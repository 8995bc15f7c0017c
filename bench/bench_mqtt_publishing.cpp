// What publishing to the plant's broker costs the headless recorder, in one
// run, against a loopback broker (Debian's mosquitto, started here):
//   BM_CpuShareAt100PerSecond/<s>
//     the recorder at 100 records per second (a counter sending 100 reports
//     a second, "100 / s.") into a file, in alternating rounds of `s` seconds
//     without and with --mqtt; process CPU time over wall time, in % of one
//     core, median of the rounds:
//       cpu_pct_file, cpu_pct_mqtt, added_pct (the difference),
//       broker_cpu_pct (the broker process itself, not ours);
//       the same rounds as a Sparkplug B edge node (--sparkplug):
//       cpu_pct_sparkplug, added_pct_sparkplug
//   BM_FlatOut
//     the counter flat out, rounds alternating between the file alone and the
//     file with --mqtt: records per second (file_records_per_s,
//     mqtt_records_per_s, medians, and x_file their ratio; with --sparkplug,
//     sparkplug_records_per_s and x_file_sparkplug); then the publisher
//     alone fed at the file's rate: records the broker acknowledged per
//     second while fed (publisher_delivered_per_s) and the most records ever
//     waiting (publisher_max_queued): a queue that does not grow keeps up.
#include "HeadlessRig.h"
#include "mqtt/MqttPublisher.h"
#include "support/MosquittoBroker.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <unistd.h>

namespace {

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// utime + stime of another process, in seconds.
double otherCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // Fields 14 and 15 of the line; the list starts at field 3.
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_CpuShareAt100PerSecond(benchmark::State &state)
{
    const int seconds = int(state.range(0));
    constexpr int Rounds = 3;
    for (auto _ : state) {
        norvik::test::MosquittoBroker broker;
        if (!broker.start()) {
            state.SkipWithError("mosquitto did not start");
            break;
        }
        norvik::bench::HeadlessRig recorder(100);
        recorder.run({QStringLiteral("--records"), QStringLiteral("20")}); // attach, warm up
        std::vector<double> file, mqtt, sparkplug, brokerShare;
        double total = 0;
        enum Mode
        {
            File,
            Json,
            Sparkplug,
        };
        for (int round = 0; round < Rounds; ++round) {
            for (const Mode mode : {File, Json, Sparkplug}) {
                QStringList extra = {QStringLiteral("--for"), QStringLiteral("%1s").arg(seconds)};
                if (mode == Json)
                    extra << QStringLiteral("--mqtt") << broker.url() << QStringLiteral("--mqtt-topic")
                          << QStringLiteral("bench");
                if (mode == Sparkplug)
                    extra << QStringLiteral("--mqtt") << broker.url() << QStringLiteral("--sparkplug")
                          << QStringLiteral("bench");
                const double cpu0 = processCpuSeconds();
                const double broker0 = otherCpuSeconds(broker.pid());
                const double wall = recorder.run(extra);
                const double share = 100.0 * (processCpuSeconds() - cpu0) / wall;
                total += wall;
                (mode == File ? file : mode == Json ? mqtt : sparkplug).push_back(share);
                if (mode == Json)
                    brokerShare.push_back(100.0 * (otherCpuSeconds(broker.pid()) - broker0) / wall);
                if (recorder.status() != 0) {
                    state.SkipWithError("the recorder failed");
                    return;
                }
            }
        }
        state.SetIterationTime(total);
        state.counters["cpu_pct_file"] = median(file);
        state.counters["cpu_pct_mqtt"] = median(mqtt);
        state.counters["added_pct"] = median(mqtt) - median(file);
        state.counters["broker_cpu_pct"] = median(brokerShare);
        state.counters["cpu_pct_sparkplug"] = median(sparkplug);
        state.counters["added_pct_sparkplug"] = median(sparkplug) - median(file);
    }
}

void BM_FlatOut(benchmark::State &state)
{
    constexpr int Records = 5'000;
    constexpr int Rounds = 6;
    for (auto _ : state) {
        norvik::test::MosquittoBroker broker;
        if (!broker.start()) {
            state.SkipWithError("mosquitto did not start");
            break;
        }
        // Rounds alternate between the file alone and the file with --mqtt,
        // each recorder on its own counter streaming flat out.
        norvik::bench::HeadlessRig fileOnly(0);
        norvik::bench::HeadlessRig withMqtt(0);
        norvik::bench::HeadlessRig withSparkplug(0);
        const QStringList mqtt = {QStringLiteral("--mqtt"), broker.url(), QStringLiteral("--mqtt-topic"),
                                  QStringLiteral("bench")};
        const QStringList sparkplug = {QStringLiteral("--mqtt"), broker.url(), QStringLiteral("--sparkplug"),
                                       QStringLiteral("bench")};
        fileOnly.run({QStringLiteral("--records"), QStringLiteral("100")});
        withMqtt.run(QStringList{QStringLiteral("--records"), QStringLiteral("100")} + mqtt);
        withSparkplug.run(QStringList{QStringLiteral("--records"), QStringLiteral("100")} + sparkplug);
        std::vector<double> fileRates, mqttRates, sparkplugRates;
        double total = 0;
        for (int round = 0; round < Rounds; ++round) {
            const double f = fileOnly.run({QStringLiteral("--records"), QString::number(Records)});
            const double m = withMqtt.run(QStringList{QStringLiteral("--records"), QString::number(Records)} + mqtt);
            const double sp =
                withSparkplug.run(QStringList{QStringLiteral("--records"), QString::number(Records)} + sparkplug);
            fileRates.push_back(Records / f);
            mqttRates.push_back(Records / m);
            sparkplugRates.push_back(Records / sp);
            total += f + m + sp;
        }
        const auto delivered =
            QRegularExpression(QStringLiteral("(\\d+) records delivered")).globalMatch(withMqtt.err());
        qint64 deliveredTotal = 0;
        for (auto it = delivered; it.hasNext();)
            deliveredTotal += it.next().captured(1).toLongLong();

        // The publisher alone, fed at the recorder's own flat-out rate from
        // this thread as the recorder would: does the queue stay short?
        norvik::MqttOptions options;
        options.url = *norvik::MqttUrl::Parse(broker.url());
        norvik::MqttPublisher publisher(
            options, {QStringLiteral("bench2"), QStringLiteral("bench-flat"), QStringLiteral("bench"), QString()});
        publisher.start();
        QDeadlineTimer connectBy(10'000);
        while (!publisher.connected() && !connectBy.hasExpired())
            QThread::msleep(5);
        const double perRecordNs = 1e9 / median(fileRates);
        constexpr int Pushed = 30'000;
        std::size_t maxQueued = 0;
        QElapsedTimer clock;
        clock.start();
        for (int n = 1; n <= Pushed; ++n) {
            while (double(clock.nsecsElapsed()) < n * perRecordNs) {}
            norvik::Record r;
            r.Number = n;
            r.Time = QDateTime::currentDateTime();
            r.Values.Position = float(n);
            publisher.push(r);
            if (n % 100 == 0)
                maxQueued = std::max(maxQueued, publisher.queued());
        }
        const double pushSeconds = double(clock.nsecsElapsed()) * 1e-9;
        const quint64 deliveredWhilePushing = publisher.delivered();
        const std::size_t left = publisher.finish(30'000);

        state.SetIterationTime(total);
        state.counters["file_records_per_s"] = median(fileRates);
        state.counters["mqtt_records_per_s"] = median(mqttRates);
        state.counters["x_file"] = median(mqttRates) / median(fileRates);
        state.counters["sparkplug_records_per_s"] = median(sparkplugRates);
        state.counters["x_file_sparkplug"] = median(sparkplugRates) / median(fileRates);
        state.counters["publisher_delivered_per_s"] = double(deliveredWhilePushing) / pushSeconds;
        state.counters["publisher_max_queued"] = double(maxQueued);
        state.counters["undelivered"] = double(left);
        if (deliveredTotal != qint64(Records) * Rounds + 100)
            state.SkipWithError(qPrintable(QStringLiteral("not every record was delivered: ") + withMqtt.err()));
    }
}

} // namespace

// 5 s rounds for a quick look; 20 s rounds for a share of a few tenths of a
// percent that the load of a busy machine does not drown.
BENCHMARK(BM_CpuShareAt100PerSecond)->Arg(5)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FlatOut)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
