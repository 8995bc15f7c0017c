#pragma once

#include "cli/CommandLineRequest.h"
#include "cli/HeadlessSession.h"

#include <QDateTime>
#include <QObject>
#include <QTextStream>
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
    // True when the arguments ask for the command line rather than the window.
    static bool WantsCommandLine(int argc) { return argc > 1; }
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
    int resetCounter();
    int factorySettings(const CommandLineRequest &r);

    // Runs the event loop until `done` holds (checked after every session
    // event), the timeout passes or a signal comes. Gives `done()`.
    bool waitUntil(const std::function<bool()> &done, qint64 timeoutMs); // < 0: no timeout
    int waitForCounter(int waitSeconds);
    bool sendAndWaitForAck(int length, int code);
    bool readBackConfiguration();
    void printConfiguration(bool json);
    void line(QTextStream &s, const QString &text);

    HidBus &m_bus;
    QTextStream &m_out;
    QTextStream &m_err;
    HeadlessSession m_session;
    std::function<bool(const QString &)> m_ask;
    bool m_statusLine = false;
    bool m_interrupted = false;
    int m_replyTimeoutMs = 3000;
    std::function<void()> m_wake; // re-checks the running wait
    std::function<QDateTime()> m_clock;
};

} // namespace norvik
