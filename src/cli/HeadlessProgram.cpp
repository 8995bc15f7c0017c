/*
 * Turns a parsed request into one call of the job function for its command, lending it the
 * session, wait, search and messages this object owns, and passes the job's exit status back.
 */
#include "cli/HeadlessProgram.h"

#include "cli/HeadlessJob.h"
#include "cli/SignalWatcher.h"

namespace norvik {

HeadlessProgram::HeadlessProgram(HidBus &bus, QTextStream &out, QTextStream &err, QObject *parent)
    : QObject(parent)
    , m_session(bus)
    , m_wait(m_session)
    , m_say(out, err)
    , m_search(m_session, m_wait, m_say)
{}

HeadlessProgram::~HeadlessProgram() = default;

int HeadlessProgram::run(const CommandLineRequest &request)
{
    using C = CommandLineRequest::Command;
    // An end requested during an earlier run would otherwise cut this one short at its first wait.
    m_wait.clearEnd();
    m_search.select(request.device);
    SignalWatcher signalWatcher;
    connect(&signalWatcher, &SignalWatcher::received, this, &HeadlessProgram::stop);

    HeadlessJob job{m_session, m_wait, m_search, m_say, m_replyTimeoutMs, m_statusLine, m_ask, m_clock};
    switch (request.command) {
    case C::List:
        return ListCounters(job, request);
    case C::Record:
        return RecordCounter(job, request);
    case C::Get:
    case C::Set:
    case C::ResetCounter:
    case C::FactorySettings:
        return RunCounterCommand(job, request);
    // These three have no job here, so they fall through to the usage status.
    case C::Window:
    case C::Help:
    case C::Version:
        break;
    }
    return exitstatus::Usage;
}

} // namespace norvik

#include "moc_HeadlessProgram.cpp"
