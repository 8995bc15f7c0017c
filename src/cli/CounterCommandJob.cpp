// --get, --set, --reset-counter, --factory-settings: one exchange of the
// command layer with the counter, and what the command line prints of it.
#include "cli/ConfigurationText.h"
#include "cli/HeadlessJob.h"
#include "session/CounterCommands.h"

#include <optional>

namespace norvik {

namespace {

class CounterCommandJob
{
public:
    explicit CounterCommandJob(HeadlessJob &job)
        : m_job(job)
    {}

    int run(const CommandLineRequest &r)
    {
        using C = CommandLineRequest::Command;
        using Kind = CounterCommands::Request::Kind;
        switch (r.command) {
        case C::Get:
            return withConfiguration(exchange({Kind::Get, {}}, r.waitMs), r.json);
        case C::Set:
            return withConfiguration(exchange({Kind::Set, r.assignments}, r.waitMs), r.json);
        case C::ResetCounter:
            if (!exchange({Kind::ResetCounter, {}}, r.waitMs))
                return endedEarly();
            m_job.say.output(QStringLiteral("counter reset"));
            return exitstatus::Done;
        case C::FactorySettings:
            if (const int refused = confirmFactorySettings(r); refused != exitstatus::Done)
                return refused;
            return withConfiguration(exchange({Kind::FactorySettings, {}}, r.waitMs), false);
        default:
            return exitstatus::Usage;
        }
    }

private:
    // Runs one request on the counter (found first, with --wait); its result
    // when it succeeded, nothing when it failed (told on standard error).
    std::optional<CounterCommands::Result> exchange(const CounterCommands::Request &request, qint64 waitMs)
    {
        // Every value is checked before the counter is even looked for: one
        // refused value and nothing is sent.
        if (const QString error = CounterCommands::Check(request); !error.isEmpty()) {
            m_job.say.message(error);
            m_refused = true;
            return std::nullopt;
        }
        if (!m_job.search.waitForCounter(waitMs))
            return std::nullopt;
        CounterCommands commands(m_job.session);
        commands.setReplyTimeout(m_job.replyTimeoutMs);
        std::optional<CounterCommands::Result> result;
        commands.start(request, [&](const CounterCommands::Result &r) {
            result = r;
            m_job.wait.wake();
        });
        // A signal ends the exchange; its result still comes from the event loop.
        m_job.wait.until([&] { return result.has_value(); }, -1);
        if (!result) {
            commands.cancel();
            m_job.wait.until([&] { return result.has_value(); }, -1);
        }
        if (result->status == CounterCommands::Result::Status::Refused) {
            m_job.say.message(result->error);
            m_refused = true;
            return std::nullopt;
        }
        if (result->status != CounterCommands::Result::Status::Done) {
            if (!result->interrupted && !result->error.isEmpty())
                m_job.say.message(result->error);
            return std::nullopt;
        }
        return result;
    }

    // Asked before the counter is looked for: nothing waits on the answer.
    int confirmFactorySettings(const CommandLineRequest &r)
    {
        if (r.yes)
            return exitstatus::Done;
        if (!m_job.ask) {
            m_job.say.message(
                QStringLiteral("--factory-settings asks first; give --yes when standard input is not a terminal"));
            return exitstatus::Usage;
        }
        if (!m_job.ask(QStringLiteral("Restore factory settings?"))) {
            m_job.say.message(QStringLiteral("declined: nothing sent"));
            return exitstatus::Usage;
        }
        return exitstatus::Done;
    }

    int withConfiguration(const std::optional<CounterCommands::Result> &result, bool json)
    {
        if (!result)
            return endedEarly();
        const ConfigurationReport &report = *result->readBack;
        QTextStream &out = m_job.say.out();
        if (json)
            out << QString::fromUtf8(ConfigurationText::JsonText(report));
        else
            out << ConfigurationText::Lines(report);
        out.flush();
        return exitstatus::Done;
    }

    // A request refused before anything was sent is a usage error.
    int endedEarly() const { return m_refused ? exitstatus::Usage : m_job.endedEarly(); }

    HeadlessJob &m_job;
    bool m_refused = false;
};

} // namespace

int RunCounterCommand(HeadlessJob &job, const CommandLineRequest &request)
{
    return CounterCommandJob(job).run(request);
}

} // namespace norvik
