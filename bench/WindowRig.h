#pragma once

#include "app/TForm1.h"
#include "device/DeviceLink.h"
#include "device/Messages.h"
#include "device/sim/SimBus.h"
#include "device/sim/SimCounter.h"
#include "views/measure/MeasurePage.h"
#include "views/measure/RecordingGroup.h"
#include "views/widgets/ErrorDisplay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

namespace norvik::bench {

// The window on a simulated counter that streams flat out once told to. The
// window's data handler is replaced by the same call with a count beside it,
// before the first device search attaches the counter.
class WindowRig
{
public:
    WindowRig()
    {
        m_counter->setStreaming(false);
        m_counter->setReportRate(0);
        m_bus.plug(norvik::SimBus::counterSetup(m_counter), false);
        norvik::TForm1::Environment env;
        env.settingsDir = m_dir.path();
        env.decimalSeparator = QLatin1Char('.');
        m_window = std::make_unique<norvik::TForm1>(m_bus, env);
        norvik::TForm1 *window = m_window.get();
        window->link().setDataHandler([this, window](QByteArrayView message) {
            norvik::RunGuarded([&] { window->HandleDeviceData(message); }, window);
            if (!message.isEmpty() && std::uint8_t(message[0]) == norvik::code::MeasurementReport
                && ++m_handled == m_target && m_loop)
                m_loop->quit();
        });
        m_window->show();
    }

    ~WindowRig() { close(); }

    // Runs the event loop until the counter is attached and its first
    // configuration report has been applied (ConfigurationDone went out).
    bool waitConnected()
    {
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (m_window->link().LinkActive == norvik::DeviceLink::LinkUp && configurationDoneCount() > 0)
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Streams until `count` more measurement reports are handled; the seconds.
    // The stream pauses again afterwards, so a baseline round between two runs
    // hands off only its own reports. The display timer is left alone: it runs
    // as in the program, and restarting it per round would keep it from ever
    // firing in a round shorter than its 100 ms.
    double run(std::int64_t count)
    {
        QEventLoop loop;
        m_loop = &loop;
        m_target = m_handled + count;
        QElapsedTimer clock;
        clock.start();
        m_counter->setStreaming(true);
        loop.exec();
        const double seconds = double(clock.nsecsElapsed()) * 1e-9;
        m_loop = nullptr;
        m_counter->setStreaming(false);
        // A report already read is handled now, outside every measurement.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return seconds;
    }

    // Releases the counter (a report read but not handled is dropped) and
    // closes the window, and with it the record file.
    void close()
    {
        if (!m_window)
            return;
        m_counter->setStreaming(false);
        m_window.reset();
    }

    norvik::RecordingGroup &recordingGroup() { return *m_window->measurePage().recordingGroup(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    std::int64_t handled() const { return m_handled; }

private:
    int configurationDoneCount() const
    {
        int n = 0;
        for (const QByteArray &report : m_counter->writtenReports())
            if (report.size() > 1 && std::uint8_t(report[1]) == norvik::code::ConfigurationDone)
                ++n;
        return n;
    }

    QTemporaryDir m_dir;
    norvik::SimBus m_bus;
    std::shared_ptr<norvik::SimCounter> m_counter = std::make_shared<norvik::SimCounter>();
    std::unique_ptr<norvik::TForm1> m_window;
    std::int64_t m_handled = 0;
    std::int64_t m_target = -1;
    QEventLoop *m_loop = nullptr;
};

// The CR LF lines of a record file; -1 when it cannot be read.
std::int64_t CountLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().count("\r\n");
}

} // namespace norvik::bench
