#pragma once

#include "app/TForm1.h"
#include "device/sim/SimBus.h"

#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

namespace norvik::test {

// The whole window on the simulated counter, with its settings file in a
// temporary folder. The counter is plugged in before the window starts, so
// the first device search finds it; it does not stream until told to.
struct WindowFixture
{
    struct Options
    {
        QChar decimalSeparator = QLatin1Char('.');
        bool plugCounter = true;
        bool streaming = false;
        QString configIni; // written as config.ini before the window starts, when not empty
        // Message boxes are shown for real (each runs its own event loop)
        // instead of being answered at once.
        bool realMessageBoxes = false;
        // Runs on the counter before the window starts.
        std::function<void(SimCounter &)> setUpCounter;
        // The window is not built with the fixture: the test builds it once
        // with startWindow(), after setting up what the window finds at start.
        bool deferWindow = false;
    };

    WindowFixture();
    explicit WindowFixture(Options options);
    ~WindowFixture();

    // Builds the window: on `bus` (the fixture's own when null), with its
    // settings file in `settingsDir` (the fixture's folder when empty).
    void startWindow(HidBus *bus = nullptr, const QString &settingsDir = QString());

    // Runs the event loop until the counter is attached and its first
    // configuration report has been applied.
    bool waitConnected(int timeoutMs = 5000);
    // Runs the event loop until the counter has taken `count` reports with
    // this message code (counted from the last clearWrites()).
    bool waitWrites(std::uint8_t code, int count, int timeoutMs = 5000);
    int writes(std::uint8_t code) const;
    void clearWrites() { counter->clearWrittenReports(); }

    template<typename T>
    T *find(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }

    QString configPath() const { return dir.filePath(QStringLiteral("config.ini")); }

    QTemporaryDir dir;
    SimBus bus;
    std::shared_ptr<SimCounter> counter = std::make_shared<SimCounter>();
    QString counterPath;
    std::unique_ptr<TForm1> window;

private:
    QChar m_decimalSeparator;
};

} // namespace norvik::test
