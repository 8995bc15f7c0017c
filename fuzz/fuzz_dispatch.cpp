// libFuzzer target: the counter's messages are untrusted input. Any bytes, of
// any length, go through HandleDeviceData as the attached counter's data, with
// hooks that really apply them: a configuration report fills a SettingsPage, a
// measurement report ticks a RecordingGroup that records every report. The
// commands the dispatch answers with are written to a simulated counter on a
// SimBus, and its replies are handed back to the dispatch the same way.
//
// Input: one message, or several separated by "NVK|" (so a configuration report
// can set the decimals a later measurement is formatted with). The shared state,
// the counter and the settings page are reset for every input, so a crash
// reproduces from its file alone.
//
// Oracle: the answer written to the counter for each message code (the
// configuration-done for a configuration report, a configuration read after
// the acks that ask for it, nothing otherwise) and every decoded field
// formatted with FormatFixed and FormatGeneral, both separators.

#include "texts/SiLang.h"
#include "core/AppState.h"
#include "core/NumberFormat.h"
#include "device/DeviceLink.h"
#include "device/IncomingDispatch.h"
#include "device/Messages.h"
#include "device/sim/SimBus.h"
#include "device/sim/SimCounter.h"
#include "recording/RecordFile.h"
#include "session/RecordingSession.h"
#include "support/QuietLinkView.h"
#include "views/measure/RecordingGroup.h"
#include "views/settings/SettingsPage.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace norvik;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Everything lives for the whole run: building a window per input would
// measure Qt, not our code.
struct Rig
{
    QTemporaryDir dir{QDir(QStringLiteral("/dev/shm")).exists()
                          ? QStringLiteral("/dev/shm/fuzz_dispatch-XXXXXX")
                          : QDir::tempPath() + QStringLiteral("/fuzz_dispatch-XXXXXX")};
    AppState state;
    SiLang texts;
    test::QuietLinkView view;
    SimBus bus;
    std::shared_ptr<SimCounter> counter = std::make_shared<SimCounter>();
    DeviceLink link{bus, state, texts, view};
    SettingsPage settings{state, link, texts};
    RecordingSession session{state};
    RecordingGroup recording{session};
    std::unique_ptr<IncomingDispatch> dispatch;
    quint64 bytesRecorded = 0;
    int showResults = 0;
    bool pageTouched = true; // a configuration report reached the page

    Rig()
    {
        require(dir.isValid());

        // The counter answers commands only: the fuzzer is the stream.
        counter->setStreaming(false);
        bus.plug(SimBus::counterSetup(counter), false);
        // No data handler: no reading thread; the replies are drained below,
        // on this thread, so every run is deterministic.
        link.JvHidDeviceController1DeviceChange();
        require(link.LinkActive == DeviceLink::LinkUp);

        RecordColumns all;
        all.Date = all.Time = all.DataCnt = all.Output = all.Pos = all.Speed = all.Cycles = true;
        recording.setColumns(all);
        recording.setRateIndex(0);
        recording.setFileName(dir.filePath(QStringLiteral("record.csv")));
        recording.setAcquisition(true);
        // Lines are built and handed to the write call as always; the bytes are
        // counted, not kept, so a long run does not fill the disk.
        recording.recorder().setWriteFunction([this](int, const void *, size_t size) {
            bytesRecorded += size;
            return ssize_t(size);
        });

        IncomingDispatch::Hooks hooks;
        hooks.RecordingTick = [this] { recording.RecordingTick(); };
        hooks.ApplyConfigurationReport = [this](QByteArrayView m) {
            pageTouched = true;
            applyConfiguration(m);
        };
        hooks.ShowCommandResult = [this](const QString &text) { showResults += text.isEmpty() ? 0 : 1; };
        dispatch = std::make_unique<IncomingDispatch>(state, link, texts, std::move(hooks));
    }

    void applyConfiguration(QByteArrayView message)
    {
        // The page looks for the relay-mode pictures in img/ under the working
        // directory; an empty folder keeps JPEG decoding (Qt's, not ours) out of
        // every input and takes the picture-missing path. The working directory
        // is restored: libFuzzer writes its crash files there.
        const QString previous = QDir::currentPath();
        require(QDir::setCurrent(dir.path()));
        settings.ApplyConfigurationReport(message);
        require(QDir::setCurrent(previous));
    }

    void reset()
    {
        const QString settingsPath = state.SettingsPath;
        state = AppState{};
        state.SettingsPath = settingsPath;
        counter->setParameters(SimCounter::FactoryDefaults());
        counter->clearWrittenReports();
        drainReplies(nullptr);
        // The page's lists and edits back to what a fresh counter reports (the
        // decimal-point list, for one, decides how the next report reads);
        // only after an input that changed them, as it costs a page update.
        if (pageTouched) {
            const auto factory = EncodeConfigurationReport(counter->configurationReport());
            applyConfiguration(
                QByteArrayView(reinterpret_cast<const char *>(factory.data()), qsizetype(factory.size())));
            pageTouched = false;
        }
        state.DecimalPlaces = 0;
    }

    // The counter's queued replies, read as the reading thread would; kept in
    // `into` when given, else dropped.
    void drainReplies(std::vector<QByteArray> *into)
    {
        std::array<std::uint8_t, SimCounter::InputReportLength> buf{};
        for (;;) {
            buf.fill(0);
            const int n = counter->readReport(buf.data(), buf.size(), 0);
            if (n <= 0)
                return;
            if (into)
                into->emplace_back(reinterpret_cast<const char *>(buf.data() + 1), qsizetype(buf.size() - 1));
        }
    }
};

Rig *rig = nullptr;

void formatAll(double value)
{
    for (const QChar separator : {QChar(u'.'), QChar(u',')}) {
        for (int decimals = 0; decimals <= 4; ++decimals)
            require(!FormatFixed(value, decimals, separator).isEmpty());
        require(!FormatGeneral(value, 15, separator).isEmpty());
        require(!FormatGeneral(value, 7, separator).isEmpty());
    }
}

void formatFields(QByteArrayView message)
{
    const MeasurementSnapshot m = DecodeMeasurementReport(message);
    for (const float f : {m.Position, m.Cycles, m.Speed, m.PulseCount})
        formatAll(f);
    const ConfigurationReport c = DecodeConfigurationReport(message);
    for (const float f : {c.P1, c.P2, c.PtIn, c.OFFS})
        formatAll(f);
    formatAll(double(c.DIV));
    for (const std::uint8_t b :
         {c.Version, c.LED, c.BEP, c.RS2, c.RS1, c.DP, c.FILT, c.MEM, c.IN, c.CLR, c.PMOD, c.SPD, c.DISP})
        formatAll(b);
}

// What the dispatch must have written to the counter for one message.
std::uint8_t expectedAnswer(std::uint8_t code)
{
    switch (code) {
    case code::ConfigurationReport:
        return code::ConfigurationDone;
    case code::WriteRelaySettings:
    case code::WriteCounterSettings:
    case code::WriteRs485Settings:
    case code::RestoreFactorySettings:
        return code::ReadConfiguration;
    default:
        return 0; // nothing
    }
}

void handle(QByteArrayView message)
{
    formatFields(message);
    rig->counter->clearWrittenReports();
    rig->dispatch->HandleDeviceData(message);

    const std::vector<QByteArray> written = rig->counter->writtenReports();
    const std::uint8_t code = message.isEmpty() ? 0 : std::uint8_t(message[0]);
    const std::uint8_t answer = expectedAnswer(code);
    require(written.size() == (answer ? 1u : 0u));
    if (answer) {
        // Report ID 1, then the message, zero-filled to the output report length.
        require(written[0].size() == 65);
        require(written[0][0] == 1 && std::uint8_t(written[0][1]) == answer);
    }
    if (code == code::MeasurementReport)
        require(rig->state.MeasurementsFlowing == 1);
    require(rig->state.DecimalPlaces <= 4);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    rig = new Rig; // lives until exit, like the window it stands for
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    rig->reset();
    const QByteArrayView input(data, qsizetype(size));
    static const QByteArrayView separator("NVK|");

    std::vector<QByteArrayView> messages;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = input.indexOf(separator, from);
        if (at < 0)
            break;
        messages.push_back(input.sliced(from, at - from));
        from = at + separator.size();
    }
    messages.push_back(input.sliced(from));

    for (const QByteArrayView message : messages) {
        handle(message);
        // The counter's replies (acks, configuration reports) come back in as
        // its data; a configuration-done has no answer, so this ends.
        std::vector<QByteArray> replies;
        for (int round = 0; round < 4; ++round) {
            replies.clear();
            rig->drainReplies(&replies);
            if (replies.empty())
                break;
            for (const QByteArray &reply : replies)
                handle(reply);
        }
    }
    return 0;
}
