/*
 * Plays a pulse counter in software, from the command bytes it takes to the input reports it
 * gives. writeReport hands a command to handleCommandLocked, which changes parameters or counts
 * and queues the answer, in m_replies at once or in m_timed until its time comes. readReport moves
 * due messages from m_timed to m_replies, gives out replies first and otherwise makes the next
 * measurement when the stream is due. One non-recursive mutex guards this state: the public
 * methods below the constructor take it, and the methods ending in Locked need it already held.
 */
#include "device/sim/SimCounter.h"

#include "device/ByteOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <limits>

namespace norvik {

namespace {
// Rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3. Values beyond the int32
// range are clamped first, since converting them would be undefined; 3e9 gives 2147483647. The
// result can be 0, for 0.4 say, so a caller that divides must deal with that itself.
std::int32_t divisorAsInteger(float div)
{
    // The counter keeps an integer divider; what it took is what it reports.
    if (!std::isfinite(div))
        return 1;
    const double r = std::round(double(div));
    if (r > double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (r < double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(r);
}
} // namespace

// Streaming is on from the start, so the first measurement is due at once.
SimCounter::SimCounter()
    : m_nextDue(std::chrono::steady_clock::now())
{}

void SimCounter::queueLocked(const QByteArray &message)
{
    m_replies.push_back(message);
    m_wake.notify_all();
}

void SimCounter::queueLaterLocked(int delayMs, const QByteArray &message)
{
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    // upper_bound puts a message behind those with the same due time, so equal times leave in the
    // order they were queued.
    const auto at = std::upper_bound(m_timed.begin(), m_timed.end(), due,
                                     [](const auto &t, const auto &entry) { return t < entry.first; });
    m_timed.insert(at, {due, message});
    m_wake.notify_all();
}

void SimCounter::releaseDueLocked()
{
    const auto now = std::chrono::steady_clock::now();
    // Stopping at the first entry that is not yet due is enough because m_timed is kept sorted.
    while (!m_timed.empty() && m_timed.front().first <= now) {
        m_replies.push_back(m_timed.front().second);
        m_timed.pop_front();
    }
}

bool SimCounter::writeReport(const std::uint8_t *data, std::size_t length)
{
    std::lock_guard lock(m_mutex);
    if (!m_present || m_failWrites)
        return false;
    // A wrong ID still returns true, because the write itself succeeded; only m_ignored shows that
    // nothing was done with it.
    if (length == 0 || data[0] != OutputReportId) {
        ++m_ignored;
        return true;
    }
    m_written.emplace_back(reinterpret_cast<const char *>(data), qsizetype(length));
    // A report of the ID alone is recorded in m_written but carries no command byte to handle.
    if (length >= 2)
        handleCommandLocked(data + 1, length - 1);
    return true;
}

// msg starts behind the report ID, so byte 0 is the command code and the settings follow from
// offset 1, with four bytes for each float.
void SimCounter::handleCommandLocked(const std::uint8_t *msg, std::size_t n)
{
    const QByteArrayView m(msg, qsizetype(n));
    const std::uint8_t c = bytes::byteAt(m, 0);
    // Taken before the switch changes anything, because both the stale report and the discarding
    // of settings in ack need the old values.
    const Parameters before = m_params;
    // Must run after a case has stored its settings. The acknowledgement is the command code
    // alone, as a single byte; codes outside the range from WriteRelaySettings to
    // WriteOtherSettings get nothing more than that.
    const auto ack = [&] {
        if (m_ackDelayMs > 0)
            queueLaterLocked(m_ackDelayMs, QByteArray(1, char(c)));
        else
            queueLocked(QByteArray(1, char(c)));
        const bool write = c >= code::WriteRelaySettings && c <= code::WriteOtherSettings;
        if (!write)
            return;
        if (m_staleDelayMs >= 0) {
            Parameters now = m_params;
            // The old parameters are put in place just long enough to encode the report. The mutex
            // is held, so no other thread sees the swap.
            m_params = before;
            const auto stale = EncodeConfigurationReport(configurationReportLocked());
            m_params = now;
            // Counted from now, so the two delays add up: an acknowledgement held for 50 ms and a
            // stale delay of 30 ms put this copy at 80 ms.
            queueLaterLocked(std::max(m_ackDelayMs, 0) + m_staleDelayMs,
                             QByteArray(reinterpret_cast<const char *>(stale.data()), qsizetype(stale.size())));
        }
        if (m_discardSettings)
            m_params = before;
    };
    switch (c) {
    case code::ReadConfiguration: {
        const auto report = EncodeConfigurationReport(configurationReportLocked());
        // Not subject to the acknowledgement delay, so this answer can overtake an acknowledgement
        // that is still held in m_timed.
        queueLocked(QByteArray(reinterpret_cast<const char *>(report.data()), qsizetype(report.size())));
        break;
    }
    case code::WriteRelaySettings:
        m_params.P1 = bytes::readFloat32(m, 1);
        m_params.P2 = bytes::readFloat32(m, 5);
        m_params.PtIn = bytes::readFloat32(m, 9);
        m_params.PMOD = bytes::byteAt(m, 13);
        ack();
        break;
    case code::WriteCounterSettings:
        m_params.FILT = bytes::byteAt(m, 1) != 0;
        m_params.MEM = bytes::byteAt(m, 2) != 0;
        m_params.IN = bytes::byteAt(m, 3);
        m_params.CLR = bytes::byteAt(m, 4);
        m_params.SPD = bytes::byteAt(m, 5);
        m_params.DP = bytes::byteAt(m, 6);
        m_params.DIV = bytes::readFloat32(m, 7);
        m_params.OFFS = bytes::readFloat32(m, 11);
        ack();
        break;
    case code::WriteRs485Settings:
        m_params.RS1 = bytes::byteAt(m, 1);
        m_params.RS2 = bytes::byteAt(m, 2);
        ack();
        break;
    case code::WriteOtherSettings:
        m_params.BEP = bytes::byteAt(m, 1) != 0;
        m_params.LED = bytes::byteAt(m, 2);
        m_params.DISP = bytes::byteAt(m, 3);
        ack();
        break;
    case code::ResetCounter:
        m_pulses = 0;
        m_cycles = 0;
        ack();
        break;
    case code::RestoreFactorySettings:
        // Only the parameters go back; the pulses and cycles counted so far stay.
        m_params = FactoryDefaults();
        ack();
        break;
    default:
        break; // ConfigurationDone and anything unknown: no answer
    }
}

ConfigurationReport SimCounter::configurationReport() const
{
    std::lock_guard lock(m_mutex);
    return configurationReportLocked();
}

ConfigurationReport SimCounter::configurationReportLocked() const
{
    const Parameters &p = m_params;
    ConfigurationReport r;
    r.Version = m_version;
    r.LED = p.LED;
    r.BEP = p.BEP ? 1 : 0;
    r.RS2 = p.RS2;
    r.RS1 = p.RS1;
    r.DP = p.DP;
    // Any nonzero byte written to FILT is stored as true and reads back as 15.
    r.FILT = p.FILT ? 15 : 0;
    r.MEM = p.MEM ? 1 : 0;
    r.IN = p.IN;
    r.CLR = p.CLR;
    r.PMOD = p.PMOD;
    r.SPD = p.SPD;
    r.DISP = p.DISP;
    r.P1 = p.P1;
    r.P2 = p.P2;
    r.PtIn = p.PtIn;
    // m_params keeps the float as written, but the report carries the rounded divider: 2.5 written
    // reads back as 3.
    r.DIV = divisorAsInteger(p.DIV);
    r.OFFS = p.OFFS;
    return r;
}

// Advances simulated time by one period and encodes the state reached. With the defaults a report
// adds 250 / 100 = 2.5 pulses, so PK1 comes on at the 40th report (position 100) and the 80th
// reaches P2 at 200, which ends the cycle.
QByteArray SimCounter::nextMeasurementLocked()
{
    MeasurementSnapshot m;
    {
        // A flat-out stream (rate 0) has no period of its own and counts as if it ran at 100
        // reports per second.
        const double period = 1.0 / (m_rate > 0 ? m_rate : 100);
        m_time += period;
        const double step = m_pulseRate * period;
        m_pulses += step;
        std::int32_t div = divisorAsInteger(m_params.DIV);
        if (div == 0)
            div = 1;
        double position = m_pulses / div + m_params.OFFS;
        // A cycle ends when the result reaches P2: the counter restarts and PK2
        // gives a pulse of PtIn seconds; RST shows the restart briefly.
        if (m_params.P2 > m_params.OFFS && position >= m_params.P2) {
            m_cycles += 1;
            m_pulses = 0;
            position = m_params.OFFS;
            m_pk2OnUntil = m_time + std::max(0.0f, m_params.PtIn);
            m_rstUntil = m_time + 0.2;
        }
        const double unit = m_params.SPD == 1 ? 60.0 : m_params.SPD == 2 ? 3600.0 : 1.0;
        // The two inputs follow from the pulse count as a quadrature pair: phases 0 to 3 give
        // neither, A, A and B, then B.
        const auto phase = std::uint64_t(m_pulses) % 4;
        m.IoState = 0;
        if (position >= m_params.P1)
            m.IoState |= MeasurementSnapshot::Pk1Bit;
        if (m_time < m_pk2OnUntil)
            m.IoState |= MeasurementSnapshot::Pk2Bit;
        if (phase == 1 || phase == 2)
            m.IoState |= MeasurementSnapshot::InputABit;
        if (phase == 2 || phase == 3)
            m.IoState |= MeasurementSnapshot::InputBBit;
        if (m_time < m_rstUntil)
            m.IoState |= MeasurementSnapshot::InputRstBit;
        m.Position = float(position);
        m.Speed = float(m_pulseRate * unit / div);
        m.Cycles = float(m_cycles);
        m.PulseCount = float(m_pulses);
    }
    ++m_sent;
    const auto bytes = EncodeMeasurementReport(m);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

int SimCounter::readReport(std::uint8_t *buf, std::size_t length, int timeoutMs)
{
    using clock = std::chrono::steady_clock;
    std::unique_lock lock(m_mutex);
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Checked before the queue on each pass, so an unplugged counter gives -1 even while
        // replies wait. They are kept and come out once it is present again.
        if (!m_present)
            return -1;
        releaseDueLocked();
        QByteArray message;
        bool have = false;
        if (!m_replies.empty()) {
            message = m_replies.front();
            m_replies.pop_front();
            have = true;
        } else if (m_streaming && (m_rate <= 0 || clock::now() >= m_nextDue)) {
            if (m_rate > 0) {
                const auto period = std::chrono::microseconds(1000000 / m_rate);
                // Stepping from the previous due time rather than from now keeps small delays in
                // reading from slowing the average rate.
                m_nextDue += period;
                // After a pause, do not burst to catch up.
                if (const auto now = clock::now(); m_nextDue < now) {
                    // At 100 reports per second, a read 1000 ms after the due time finds m_nextDue
                    // 990 ms behind: 99 periods skipped, of which 99 - 64 = 35 count as lost.
                    const auto skipped = quint64((now - m_nextDue) / period);
                    if (skipped > quint64(KernelQueueReports))
                        m_lost += skipped - quint64(KernelQueueReports);
                    m_nextDue = now;
                }
            }
            message = nextMeasurementLocked();
            have = true;
        }
        if (have) {
            if (length == 0)
                return 0;
            buf[0] = InputReportId;
            // One byte of the buffer goes to the report ID. A longer message is cut to fit, a
            // shorter one is not padded, and the return value counts the ID.
            const std::size_t n = std::min<std::size_t>(std::size_t(message.size()), length - 1);
            if (n > 0)
                std::memcpy(buf + 1, message.constData(), n);
            return int(n + 1);
        }
        // Sleep until whichever comes first: the caller's deadline, the next measurement or the
        // first held message.
        auto wakeAt = deadline;
        if (m_streaming && m_rate > 0)
            wakeAt = std::min(wakeAt, m_nextDue);
        if (!m_timed.empty())
            wakeAt = std::min(wakeAt, m_timed.front().first);
        const auto now = clock::now();
        // Tested only after looking for a message, so a timeout of 0 works as a poll that still
        // returns what is ready.
        if (now >= deadline)
            return 0;
        if (m_streaming && m_rate > 0 && wakeAt == m_nextDue && m_replies.empty()
            && wakeAt - now <= std::chrono::milliseconds(ReplyLatencyMs)) {
            // The pace of the stream: a plain sleep, as a counter's own clock
            // would pace it, rather than a wait that every waker must also
            // pay for. A reply or an unplug meanwhile waits for the next
            // report at most, as on the wire.
            lock.unlock();
            std::this_thread::sleep_until(wakeAt);
            lock.lock();
            continue;
        }
        // Needs no predicate: after a notification, a timeout or a spurious wake-up the loop
        // checks everything afresh.
        m_wake.wait_until(lock, wakeAt);
    }
}

void SimCounter::setReportRate(int perSecond)
{
    std::lock_guard lock(m_mutex);
    m_rate = perSecond;
    // Lets the new rate start at once instead of after what is left of the old interval.
    m_nextDue = std::chrono::steady_clock::now();
    m_wake.notify_all();
}

void SimCounter::setStreaming(bool on)
{
    std::lock_guard lock(m_mutex);
    m_streaming = on;
    // Without this, the time spent switched off would look like a pause in reading and be added to
    // m_lost.
    m_nextDue = std::chrono::steady_clock::now();
    m_wake.notify_all();
}

void SimCounter::setPulseRate(double pulsesPerSecond)
{
    std::lock_guard lock(m_mutex);
    m_pulseRate = pulsesPerSecond;
}

void SimCounter::setPresent(bool present)
{
    std::lock_guard lock(m_mutex);
    m_present = present;
    // Wakes a reader blocked in readReport, so that it returns -1 now rather than at its timeout.
    m_wake.notify_all();
}

void SimCounter::setFailWrites(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_failWrites = fail;
}

void SimCounter::setVersion(std::uint8_t version)
{
    std::lock_guard lock(m_mutex);
    m_version = version;
}

void SimCounter::injectMessage(const QByteArray &message)
{
    std::lock_guard lock(m_mutex);
    // Goes behind replies already waiting. The message must not hold a report ID, as readReport
    // puts one in front.
    queueLocked(message);
}

void SimCounter::injectMeasurement(const MeasurementSnapshot &m)
{
    std::lock_guard lock(m_mutex);
    const auto bytes = EncodeMeasurementReport(m);
    // Travels as a reply, so it is not counted in m_sent and moves neither simulated time nor the
    // pulse count.
    queueLocked(QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
}

void SimCounter::setAckDelay(int ms)
{
    std::lock_guard lock(m_mutex);
    // Applies to commands handled from now on; acknowledgements already held keep their time.
    m_ackDelayMs = ms;
}

void SimCounter::releaseHeld()
{
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    for (auto &entry : m_timed)
        entry.first = std::min(entry.first, now);
    m_wake.notify_all();
}

void SimCounter::setStaleConfigurationDelay(int ms)
{
    std::lock_guard lock(m_mutex);
    m_staleDelayMs = ms;
}

void SimCounter::setDiscardSettings(bool discard)
{
    std::lock_guard lock(m_mutex);
    m_discardSettings = discard;
}

void SimCounter::setParameters(const Parameters &p)
{
    std::lock_guard lock(m_mutex);
    // Takes effect without an acknowledgement and leaves the pulse count alone, so the next
    // measurement applies the new DIV and OFFS to the pulses already counted.
    m_params = p;
}

SimCounter::Parameters SimCounter::parameters() const
{
    std::lock_guard lock(m_mutex);
    return m_params;
}

std::vector<QByteArray> SimCounter::writtenReports() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy made under the lock, which the caller can walk through while further writes
    // come in.
    return m_written;
}

quint64 SimCounter::ignoredReports() const
{
    std::lock_guard lock(m_mutex);
    return m_ignored;
}

void SimCounter::clearWrittenReports()
{
    std::lock_guard lock(m_mutex);
    m_written.clear();
}

quint64 SimCounter::measurementReportsSent() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

quint64 SimCounter::measurementReportsLost() const
{
    std::lock_guard lock(m_mutex);
    return m_lost;
}

} // namespace norvik
