// What publishing to the plant's broker costs the headless recorder, in one
// run, against a loopback broker (Debian's mosquitto, started here):
//   BM_CpuShareAt100PerSecond/<s>
//     the recorder at 100 records per second (a counter sending 100 reports
//     a second, "100 / s.") into a file, in alternating rounds of `s` seconds
//     without and with --mqtt; process CPU time over wall time, in % of one
//     core, median of the rounds:
//       cpu_pct_file, cpu_pct_mqtt, added_pct (the difference),
//       broker_cpu_pct (the broker process itself, not ours)
//   BM_FlatOut
//     the counter flat out, rounds alternating between the file alone and the
//     file with --mqtt: records per second (file_records_per_s,
//     mqtt_records_per_s, medians, and x_file their ratio); then the publisher
//     alone fed at the file's rate: records the broker acknowledged per
//     second while fed (publisher_delivered_per_s) and the most records ever
//     waiting (publisher_max_queued): a queue that does not grow keeps up.
#include "cli/CommandLine.h"
#include "cli/HeadlessProgram.h"
#include "device/sim/SimBus.h"
#include "mqtt/MqttPublisher.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using norvik::SimBus;
using norvik::SimCounter;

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

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// mosquitto on a free loopback port, anonymous, no persistence.
class Broker
{
public:
    bool start()
    {
        m_port = freePort();
        QFile conf(m_dir.filePath(QStringLiteral("mosquitto.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write("persistence false\nlog_dest none\nallow_anonymous true\nlistener " + QByteArray::number(m_port)
                   + " 127.0.0.1\n");
        conf.close();
        m_process.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), conf.fileName()});
        if (!m_process.waitForStarted(10'000))
            return false;
        const QDeadlineTimer deadline(10'000);
        while (!deadline.hasExpired()) {
            if (accepts(m_port))
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    ~Broker()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port); }
    qint64 pid() const { return m_process.processId(); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// The headless recorder on its own simulated counter.
class Recorder
{
public:
    explicit Recorder(int reportRate)
        : m_out(&m_outText)
        , m_err(&m_errText)
    {
        m_counter->setReportRate(reportRate);
        m_bus.plug(SimBus::counterSetup(m_counter), false);
        m_program = std::make_unique<norvik::HeadlessProgram>(m_bus, m_out, m_err);
    }

    // Records for `ms`, or `records` records; gives the wall seconds.
    double run(const QStringList &extra)
    {
        QStringList args = {QStringLiteral("norvik-pc"), QStringLiteral("--record"), path(), QStringLiteral("--columns"),
                            QStringLiteral("date,time,number,outputs,position,speed,cycles")};
        const norvik::CommandLineRequest request = norvik::CommandLine::Parse(args + extra);
        QElapsedTimer clock;
        clock.start();
        m_status = m_program->run(request);
        return double(clock.nsecsElapsed()) * 1e-9;
    }

    int status() const { return m_status; }
    QString path() const { return m_dir.filePath(QStringLiteral("r.csv")); }
    const QString &err() const { return m_errText; }

private:
    QTemporaryDir m_dir;
    SimBus m_bus;
    std::shared_ptr<SimCounter> m_counter = std::make_shared<SimCounter>();
    QString m_outText, m_errText;
    QTextStream m_out, m_err;
    std::unique_ptr<norvik::HeadlessProgram> m_program;
    int m_status = 0;
};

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
        Broker broker;
        if (!broker.start()) {
            state.SkipWithError("mosquitto did not start");
            break;
        }
        Recorder recorder(100);
        recorder.run({QStringLiteral("--records"), QStringLiteral("20")}); // attach, warm up
        std::vector<double> file, mqtt, brokerShare;
        double total = 0;
        for (int round = 0; round < Rounds; ++round) {
            for (const bool publish : {false, true}) {
                QStringList extra = {QStringLiteral("--for"), QStringLiteral("%1s").arg(seconds)};
                if (publish)
                    extra << QStringLiteral("--mqtt") << broker.url() << QStringLiteral("--mqtt-topic")
                          << QStringLiteral("bench");
                const double cpu0 = processCpuSeconds();
                const double broker0 = otherCpuSeconds(broker.pid());
                const double wall = recorder.run(extra);
                const double share = 100.0 * (processCpuSeconds() - cpu0) / wall;
                total += wall;
                (publish ? mqtt : file).push_back(share);
                if (publish)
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
    }
}

void BM_FlatOut(benchmark::State &state)
{
    constexpr int Records = 5'000;
    constexpr int Rounds = 6;
    for (auto _ : state) {
        Broker broker;
        if (!broker.start()) {
            state.SkipWithError("mosquitto did not start");
            break;
        }
        // Rounds alternate between the file alone and the file with --mqtt,
        // each recorder on its own counter streaming flat out.
        Recorder fileOnly(0);
        Recorder withMqtt(0);
        const QStringList mqtt = {QStringLiteral("--mqtt"), broker.url(), QStringLiteral("--mqtt-topic"),
                                  QStringLiteral("bench")};
        fileOnly.run({QStringLiteral("--records"), QStringLiteral("100")});
        withMqtt.run(QStringList{QStringLiteral("--records"), QStringLiteral("100")} + mqtt);
        std::vector<double> fileRates, mqttRates;
        double total = 0;
        for (int round = 0; round < Rounds; ++round) {
            const double f = fileOnly.run({QStringLiteral("--records"), QString::number(Records)});
            const double m = withMqtt.run(QStringList{QStringLiteral("--records"), QString::number(Records)} + mqtt);
            fileRates.push_back(Records / f);
            mqttRates.push_back(Records / m);
            total += f + m;
        }
        const auto delivered = QRegularExpression(QStringLiteral("(\\d+) records delivered")).globalMatch(withMqtt.err());
        qint64 deliveredTotal = 0;
        for (auto it = delivered; it.hasNext();)
            deliveredTotal += it.next().captured(1).toLongLong();

        // The publisher alone, fed at the recorder's own flat-out rate from
        // this thread as the recorder would: does the queue stay short?
        norvik::MqttOptions options;
        options.url = *norvik::MqttUrl::Parse(broker.url());
        norvik::MqttPublisher publisher(options, {QStringLiteral("bench2"), QStringLiteral("bench-flat"),
                                                  QStringLiteral("bench"), QString()});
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
            while (double(clock.nsecsElapsed()) < n * perRecordNs) {
            }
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
        state.counters["publisher_delivered_per_s"] = double(deliveredWhilePushing) / pushSeconds;
        state.counters["publisher_max_queued"] = double(maxQueued);
        state.counters["undelivered"] = double(left);
        if (deliveredTotal != qint64(Records) * Rounds + 100)
            state.SkipWithError(qPrintable(QStringLiteral("not every record was delivered: ") + withMqtt.err()));
    }
}

} // namespace

BENCHMARK(BM_CpuShareAt100PerSecond)->Arg(5)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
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
