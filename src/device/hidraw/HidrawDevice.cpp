#include "device/hidraw/HidrawDevice.h"

#include <QFile>
#include <QFileInfo>
#include <hidapi/hidapi.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <stdexcept>
#include <vector>

namespace norvik {

namespace {

// Used when the descriptor cannot be read: the common full-speed report.
constexpr std::size_t FallbackInputLength = 65;

// The kernel refuses descriptors longer than this (HID_MAX_DESCRIPTOR_SIZE).
constexpr qint64 MaxDescriptorSize = 4096;

QString errorText(int error)
{
    char buf[256];
    // GNU strerror_r: thread-safe, gives its own text or one in buf.
    return QString::fromLocal8Bit(strerror_r(error, buf, sizeof buf));
}

} // namespace

struct HidrawDevice::WriteFile
{
    int fd = -1;
    QString openError;
    bool readWrite = false;

    WriteFile() = default;
    WriteFile(const WriteFile &) = delete;
    WriteFile &operator=(const WriteFile &) = delete;
    ~WriteFile()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // On the writing thread; fd and openError are set before it starts.
    bool write(const std::uint8_t *data, std::size_t length, QString *error) const
    {
        if (!readWrite) {
            *error = QStringLiteral("the device is open for queries only");
            return false;
        }
        if (fd < 0) {
            *error = openError;
            return false;
        }
        if (!data || length == 0) {
            *error = QStringLiteral("empty report");
            return false;
        }
        ssize_t n = 0;
        do {
            n = ::write(fd, data, length);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            *error = errorText(errno);
            return false;
        }
        if (std::size_t(n) != length) {
            *error = QStringLiteral("short write: %1 of %2 bytes").arg(n).arg(length);
            return false;
        }
        return true;
    }
};

HidrawDevice::HidrawDevice(HidDeviceInfo info, hid_device_ *handle, std::function<void()> onRelease,
                           std::function<void()> onLost)
    : m_info(std::move(info))
    , m_handle(handle)
    , m_onRelease(std::move(onRelease))
    , m_onLost(std::move(onLost))
    , m_descriptor(readDescriptor(descriptorFilePath(m_info.path)))
    , m_writeFile(std::make_shared<WriteFile>())
    , m_writer(std::make_unique<ReportWriter>(
          [file = m_writeFile](const std::uint8_t *data, std::size_t length, QString *error) {
              return file->write(data, length, error);
          }))
{
    m_writeFile->readWrite = m_handle != nullptr;
}

HidrawDevice::~HidrawDevice()
{
    // A write under way is not waited for (the kernel may take 5 s over it):
    // its thread keeps the write-only file open until the write returns.
    m_writer.reset();
    m_writeFile.reset();
    // The reader must be gone before the handle it reads from is closed.
    m_reader.reset();
    if (m_handle)
        hid_close(m_handle);
    if (m_onRelease)
        m_onRelease();
}

QString HidrawDevice::descriptorFilePath(const QString &devicePath)
{
    return QStringLiteral("/sys/class/hidraw/%1/device/report_descriptor").arg(QFileInfo(devicePath).fileName());
}

std::optional<ReportDescriptor> HidrawDevice::readDescriptor(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // sysfs files state a nominal size: read until the end, bounded.
    const QByteArray bytes = file.read(MaxDescriptorSize);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return ReportDescriptor::parse(
        std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())));
}

const ReportDescriptor &HidrawDevice::descriptor() const
{
    // A read that failed at open (a node still being set up) is tried again.
    if (!m_descriptor)
        m_descriptor = readDescriptor(descriptorFilePath(m_info.path));
    if (!m_descriptor)
        throw std::runtime_error("cannot read the report descriptor of " + m_info.path.toStdString());
    return *m_descriptor;
}

int HidrawDevice::outputReportLength() const
{
    return descriptor().outputReportLength();
}

void HidrawDevice::write(std::vector<std::uint8_t> report, WriteDone done)
{
    if (m_handle && !m_writeOpenTried) {
        m_writeOpenTried = true;
        const QByteArray path = QFile::encodeName(m_info.path);
        m_writeFile->fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
        if (m_writeFile->fd < 0)
            m_writeFile->openError =
                QStringLiteral("cannot open %1 for writing: %2").arg(m_info.path, errorText(errno));
    }
    m_writer->submit(std::move(report), std::move(done));
}

int HidrawDevice::read(std::uint8_t *buf, std::size_t length, int timeoutMs, bool numbered)
{
    // hidapi hands reports of a device without report IDs over without an ID
    // byte; put a 0 in front so the reader always finds the ID first.
    std::uint8_t *into = numbered ? buf : buf + 1;
    const std::size_t room = numbered ? length : length - 1;
    // hid_read_timeout leaves errno alone when poll() reports a hang-up.
    errno = 0;
    int n = hid_read_timeout(m_handle, into, room, timeoutMs);
    const int error = errno;
    if (n < 0)
        return error == EINTR ? 0 : -1;
    if (n > 0 && !numbered) {
        buf[0] = 0;
        ++n;
    }
    return n;
}

void HidrawDevice::setDataHandler(DataHandler handler)
{
    if (!handler) {
        if (m_reader)
            m_reader->stop();
        return;
    }
    if (!m_handle)
        return;
    if (!m_reader) {
        // Decided once here: the reading thread must not look at m_descriptor,
        // which the GUI thread may still fill in.
        std::size_t inputLength = FallbackInputLength;
        bool numbered = true; // unknown layout: the counter numbers its reports
        if (m_descriptor) {
            numbered = m_descriptor->usesReportIds();
            if (m_descriptor->inputReportLength() > 0)
                inputLength = std::size_t(m_descriptor->inputReportLength());
        }
        m_reader = std::make_unique<ReportReader>(
            [this, numbered](std::uint8_t *buf, std::size_t length, int timeoutMs) {
                return read(buf, length, timeoutMs, numbered);
            },
            inputLength);
    }
    m_reader->setFilter(m_filter);
    m_reader->start(std::move(handler), m_onLost);
}

} // namespace norvik
