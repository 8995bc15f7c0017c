#pragma once

#include "device/Messages.h"

#include <QByteArray>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace norvik {

// A counter at work, in software: keeps its seventeen parameters, answers
// every command as the counter does, and streams measurement reports while it
// counts simulated pulses through DIV and OFFS. Thread-safe: the reading
// thread reads, the GUI thread writes.
//
// Time is simulated: every measurement report advances the counter by one
// report period (10 ms at 100 reports per second), so a flat-out stream counts
// exactly like a paced one, only faster.
class SimCounter
{
public:
    struct Parameters
    {
        float P1 = 100.0f, P2 = 200.0f, PtIn = 1.0f;
        std::uint8_t PMOD = 0;
        float DIV = 1.0f, OFFS = 0.0f;
        std::uint8_t IN = 0;
        bool FILT = false;
        std::uint8_t DP = 0, SPD = 0, DISP = 0;
        bool MEM = false;
        std::uint8_t RS1 = 0, CLR = 0, RS2 = 1;
        bool BEP = true;
        std::uint8_t LED = 5;
    };
    static Parameters FactoryDefaults() { return {}; }

    static constexpr int InputReportLength = 65; // report ID + 64 bytes
    static constexpr std::uint8_t InputReportId = 1;
    // The one output report the counter declares. A report with another ID
    // goes over the wire but the counter ignores it.
    static constexpr std::uint8_t OutputReportId = 1;

    SimCounter();

    // --- the wire, as the HID layer sees it ------------------------------
    // Takes one output report (report ID first). False when writes fail; a
    // report with another ID than OutputReportId is ignored (counted, not taken).
    bool writeReport(const std::uint8_t *data, std::size_t length);
    // One input report (ID first) into buf: a queued reply first, else the next
    // measurement report when it is due. 0 on timeout, -1 when unplugged.
    int readReport(std::uint8_t *buf, std::size_t length, int timeoutMs);

    // --- control, for the demo and the tests -----------------------------
    void setReportRate(int perSecond); // 0: flat out
    void setStreaming(bool on);
    void setPulseRate(double pulsesPerSecond);
    void setPresent(bool present); // false: reads give -1, writes fail
    void setFailWrites(bool fail);
    void setVersion(std::uint8_t version);
    // Queues raw message bytes (behind the report ID) as the next input report:
    // short, garbage or hand-made reports.
    void injectMessage(const QByteArray &message);
    // Queues a measurement report carrying exactly this snapshot.
    void injectMeasurement(const MeasurementSnapshot &m);
    void setParameters(const Parameters &p);
    // Misbehaviours seen on real counters:
    // acknowledgements held back this long (0: at once);
    void setAckDelay(int ms);
    // everything held back (acknowledgements, stale copies) sent now, in order.
    void releaseHeld();
    // after every write command, its configuration from before the write sent
    // again this long after the acknowledgement, unasked (< 0: never);
    void setStaleConfigurationDelay(int ms);
    // write commands acknowledged but not taken: the parameters stay.
    void setDiscardSettings(bool discard);

    Parameters parameters() const;
    std::vector<QByteArray> writtenReports() const; // every report taken, as written
    quint64 ignoredReports() const; // output reports with a wrong report ID
    void clearWrittenReports();
    quint64 measurementReportsSent() const;
    // Measurement reports lost because nobody read: those that fell due while
    // reading paused, beyond the 64 the kernel keeps for a reader.
    quint64 measurementReportsLost() const;
    static constexpr int KernelQueueReports = 64;
    // The longest the stream's pacing holds up a reply or an unplug.
    static constexpr int ReplyLatencyMs = 20;
    // The configuration report the counter would send now.
    ConfigurationReport configurationReport() const;

private:
    void handleCommandLocked(const std::uint8_t *msg, std::size_t n);
    void queueLocked(const QByteArray &message);
    void queueLaterLocked(int delayMs, const QByteArray &message);
    void releaseDueLocked();
    QByteArray nextMeasurementLocked();
    ConfigurationReport configurationReportLocked() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    Parameters m_params;
    std::uint8_t m_version = 101;
    bool m_present = true;
    bool m_failWrites = false;
    bool m_streaming = true;
    int m_rate = 100;
    double m_pulseRate = 250.0;
    std::deque<QByteArray> m_replies;
    // Messages sent once their time has come, in time order.
    std::deque<std::pair<std::chrono::steady_clock::time_point, QByteArray>> m_timed;
    int m_ackDelayMs = 0;
    int m_staleDelayMs = -1;
    bool m_discardSettings = false;
    std::vector<QByteArray> m_written;
    quint64 m_ignored = 0;
    std::chrono::steady_clock::time_point m_nextDue;

    // the counting machine
    double m_pulses = 0; // raw pulses since the last reset
    double m_cycles = 0;
    double m_pk2OnUntil = -1; // simulated time the PK2 pulse ends
    double m_rstUntil = -1;
    double m_time = 0; // simulated seconds
    quint64 m_sent = 0;
    quint64 m_lost = 0;
};

} // namespace norvik
