/*
 * Builds a window on a simulated counter and answers questions about the reports it sent. The
 * constructor prepares message boxes, counter, settings file and bus before it starts the window,
 * because the window must find them in place. The wait functions run the event loop until the
 * counter's written reports, or the link state, satisfy a condition.
 */
#include "support/WindowFixture.h"

#include "views/widgets/MessageBox.h"
#include "views/widgets/StatusBar.h"

#include <QFile>

namespace norvik::test {

WindowFixture::WindowFixture()
    : WindowFixture(Options{})
{}

WindowFixture::WindowFixture(Options options)
{
    // No test may wait on a box nobody answers.
    MessageBox::setAutoAnswer(!options.realMessageBoxes);
    counter->setStreaming(options.streaming);
    if (options.setUpCounter)
        options.setUpCounter(*counter);
    // A null string writes no file, while one that is empty but not null leaves an empty
    // config.ini.
    if (!options.configIni.isNull()) {
        QFile f(configPath());
        if (f.open(QIODevice::WriteOnly))
            f.write(options.configIni.toUtf8());
    }
    if (options.plugCounter)
        counterPath = bus.plug(SimBus::counterSetup(counter), false);
    m_decimalSeparator = options.decimalSeparator;
    if (!options.deferWindow)
        startWindow();
}

void WindowFixture::startWindow(HidBus *onBus, const QString &settingsDir)
{
    // The old window goes first, so two windows do not share the bus and the settings file.
    window.reset();
    TForm1::Environment env;
    env.settingsDir = settingsDir.isEmpty() ? dir.path() : settingsDir;
    env.decimalSeparator = m_decimalSeparator;
    window = std::make_unique<TForm1>(onBus ? *onBus : bus, env);
}

WindowFixture::~WindowFixture()
{
    window.reset();
}

int WindowFixture::writes(std::uint8_t code) const
{
    int n = 0;
    // Where char is signed, the byte 0xA1 reads as -95 and would not equal 161 without the cast.
    for (const QByteArray &report : counter->writtenReports())
        if (report.size() > 1 && std::uint8_t(report[1]) == code)
            ++n;
    return n;
}

bool WindowFixture::waitWrites(std::uint8_t code, int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return writes(code) >= count; }, timeoutMs);
}

bool WindowFixture::waitConnected(int timeoutMs)
{
    // ReadConfiguration goes out on attach; ConfigurationDone follows the
    // applied report.
    return QTest::qWaitFor([&] { return window->link().LinkActive == DeviceLink::LinkUp && writes(0xA1) >= 1; },
                           timeoutMs);
}

} // namespace norvik::test
