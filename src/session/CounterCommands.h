#pragma once

#include "device/Messages.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

namespace norvik {

class HeadlessSession;

// The exchange with the attached counter behind --get, --set, --reset-counter
// and --factory-settings, for any front end that asks: each message is sent,
// its write awaited, then the counter's answer (the acknowledgement, or a
// configuration that holds what was written). One request at a time; the
// outcome comes back as a Result from the event loop.
//
// Bounds: a write gets WriteTimeoutMs from the moment it starts (the writes
// ahead of it on the counter's writing thread have returned), the counter
// gets the reply timeout from the moment the write has returned. A counter
// that goes away ends the request at once.
class CounterCommands : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        enum class Kind
        {
            Get,
            Set,
            ResetCounter,
            FactorySettings
        };
        Kind kind = Kind::Get;
        QStringList assignments; // Set: "NAME=VALUE", as the user gave them
    };

    // One field of a write command: what was asked for and what went out.
    struct WrittenValue
    {
        QString name;
        QString asked; // the value as given; empty for a field nobody named
        QString written; // as the command carries it
        bool clamped = false; // a named number brought within its limits
    };

    struct Result
    {
        enum class Status
        {
            Done,
            Refused, // the request itself: nothing was sent
            Failed // sent, and the write failed, the counter went away or did not answer
        };
        Status status = Status::Failed;
        bool interrupted = false; // ended by cancel(): no message
        QString error; // what went wrong, as the command line tells it
        QList<QByteArray> sent; // every message handed to the counter, in order
        QList<WrittenValue> written; // Set: the named fields
        std::optional<ConfigurationReport> readBack; // Get, Set, FactorySettings
        bool matched = false; // the read-back holds every write command
        QStringList differences; // what the read-back does not hold
    };

    // How long a write may take from its start: the kernel ends a USB write
    // that the device does not take within 5 s.
    static constexpr int WriteTimeoutMs = 10'000;

    explicit CounterCommands(HeadlessSession &session, QObject *parent = nullptr);
    ~CounterCommands() override;

    // How long the counter gets to answer (milliseconds).
    void setReplyTimeout(int ms) { m_replyTimeoutMs = ms; }

    // The error text of a request refused before any counter is looked at
    // (a bad NAME=VALUE); empty when it can be sent.
    static QString Check(const Request &request);

    // Starts a request; `done` runs once, from the event loop. While one
    // runs, another is refused.
    void start(const Request &request, std::function<void(const Result &)> done);
    bool busy() const { return bool(m_done); }
    // Ends the running request (a signal came): interrupted, no message.
    void cancel();

private:
    enum class Answer
    {
        Answered,
        Silent
    };
    enum class WriteState
    {
        Queued,
        Started,
        Returned
    };
    // Sends the message in the link's CommandBuffer and calls `then` once
    // `answered` holds or the counter's time to answer is up; a failure
    // ends the request.
    void exchange(int length, std::function<bool()> answered, std::function<void(Answer)> then);
    void sendAndAwaitAck(int length, std::function<void()> then);
    // Asks for the configuration; `then` gets the first one that comes after
    // the request and holds everything in `written`.
    void readBack(QList<CommandBuffer> written, std::function<void(const ConfigurationReport &)> then);
    // The configuration the link asked for at attach, or a fresh one.
    void withConfiguration(std::function<void()> then);
    void composeAndWrite();
    void writeNext();
    void recheck();
    void finish(Result::Status status, const QString &error = {});

    HeadlessSession &m_session;
    int m_replyTimeoutMs = 3000;
    Request m_request;
    Result m_result;
    std::function<void(const Result &)> m_done;

    // The exchange under way.
    quint64 m_number = 0;
    WriteState m_write = WriteState::Queued;
    std::function<bool()> m_answered;
    std::function<void(Answer)> m_then;
    QTimer m_writeTimer; // the write's own bound
    QTimer m_replyTimer; // the counter's time to answer
    QList<QMetaObject::Connection> m_exchangeConnections;
    // Set: the write commands, and those sent so far.
    QList<std::pair<CommandBuffer, int>> m_commands;
    QList<CommandBuffer> m_commandsWritten;
};

} // namespace norvik
