#pragma once

#include "cli/CommandLineRequest.h"
#include "cli/HeadlessSession.h"

#include <QDateTime>
#include <QObject>
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace norvik {

// The commands of the command line on a HID bus, without a window: --list,
// --record, --get, --set, --reset-counter, --factory-settings. Output for
// scripts goes to `out`, events and errors to `err`.
class HeadlessProgram : public QObject
{
    Q_OBJECT
public:
    HeadlessProgram(HidBus &bus, QTextStream &out, QTextStream &err, QObject *parent = nullptr);
    ~HeadlessProgram() override;

    // Standard error on a terminal: a status line once a second while recording.
    void setStatusLine(bool on) { m_statusLine = on; }
    // Asks before --factory-settings without --yes; nullptr when nobody can
    // be asked (standard input is not a terminal).
    void setConfirmation(std::function<bool(const QString &question)> ask) { m_ask = std::move(ask); }
    // How long a counter gets to answer a command (milliseconds).
    void setReplyTimeout(int ms) { m_replyTimeoutMs = ms; }

    // The name that starts every message on standard error ("norvik-pc").
    void setProgramName(const QString &name) { m_programName = name; }

    // The clock read once per record line (tests).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Runs one command in its own event loop; gives the exit status.
    int run(const CommandLineRequest &request);
    // Ends a recording as a signal does (tests).
    void stop();

    HeadlessSession &session() { return m_session; }

    // The whole command line of main(): parses, answers --help and --version,
    // runs the command on the bus that `makeBus` creates. Creates the
    // QCoreApplication itself.
    static int Main(int &argc, char **argv, const std::function<std::unique_ptr<HidBus>()> &makeBus);
    // True when an option of the command line is among the arguments; without
    // one, they belong to the window (Qt's own options).
    static bool WantsCommandLine(int argc, char **argv);
    // Flushes `out` and `stream` (standard output) and checks that every byte
    // went out: if not, a message on `err` and FileError in place of Done.
    static int FinishOutput(int status, FILE *stream, QTextStream &out, QTextStream &err, const QString &programName);
    // The selector of "--device SELECTOR" given alone, which opens the window
    // on that counter; nothing for any other command line (a bad selector
    // included: the command line tells what is wrong with it).
    static std::optional<QString> WindowDeviceSelector(int argc, char **argv);

private:
    int list(const CommandLineRequest &r);
    // What --list says of the counters, for the messages that name them.
    void tellSeveralCounters();
    void tellNoCounter();
    // The hint for every counter refused for lack of permission that the
    // link has not told yet.
    void tellPermissionHints(const class DeviceListing &listing);
    int record(const CommandLineRequest &r);
    int get(const CommandLineRequest &r);
    int set(const CommandLineRequest &r);
    int resetCounter(const CommandLineRequest &r);
    int factorySettings(const CommandLineRequest &r);

    // Runs the event loop until `done` holds (checked after every session
    // event), the timeout passes or a signal comes. Gives `done()`.
    bool waitUntil(const std::function<bool()> &done, qint64 timeoutMs); // < 0: no timeout
    // Until the device list is known and, with a wait, a counter is attached
    // or the time is up (or a signal came).
    void waitForAttach(qint64 waitMs);
    // True once a counter is attached; false (told on `err`) without one in
    // time or after a signal.
    bool waitForCounter(qint64 waitMs);
    // The status of a command cut short: Done after a signal (a requested
    // end), NoCounter when the counter is missing or did not answer.
    int endedEarly();
    void message(const QString &text);
    // What became of a command: answered; failed (its write failed, or it
    // could not be sent; told on standard error); or not answered in time
    // (the caller tells what was missing).
    enum class Outcome
    {
        Answered,
        Failed,
        Silent
    };
    // Sends the message in CommandBuffer and waits until `answered` holds.
    // The reply timeout runs from the moment the write has returned.
    Outcome sendAndWait(int length, const std::function<bool()> &answered);
    bool sendAndWaitForAck(int length, int code);
    // Asks for the configuration; gives the first one that comes after the
    // request and holds everything in `written`.
    std::optional<ConfigurationReport> readBackConfiguration(const QList<CommandBuffer> &written);
    void printConfiguration(bool json);
    void printConfiguration(const ConfigurationReport &report, bool json);
    void wake()
    {
        if (m_wake)
            m_wake();
    }
    void line(QTextStream &s, const QString &text);

    HidBus &m_bus;
    QTextStream &m_out;
    QTextStream &m_err;
    HeadlessSession m_session;
    std::function<bool(const QString &)> m_ask;
    QString m_programName = QStringLiteral("norvik-pc");
    bool m_statusLine = false;
    bool m_interrupted = false;
    bool m_severalCounters = false; // the last wait for a counter found several
    int m_replyTimeoutMs = 3000;
    std::function<void()> m_wake; // re-checks the running wait
    std::function<QDateTime()> m_clock;
};

} // namespace norvik
