#include "device/winhid/WinHidDevice_win.h"

#include <windows.h>
// After windows.h: the HID headers need its types. MinGW's declare their
// functions without C linkage.
extern "C" {
// clang-format off
#include <hidsdi.h>
#include <hidpi.h>
// clang-format on
}

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace norvik {

namespace {

QString systemErrorText(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    QString words;
    if (n > 0 && text)
        words = QString::fromWCharArray(text, int(n));
    if (text)
        LocalFree(text);
    return winhid::ErrorText(code, words);
}

HANDLE openDevice(const QString &path, DWORD access)
{
    return CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

winhid::ReportLengths lengthsOf(HANDLE handle, QString *error)
{
    winhid::ReportLengths lengths;
    PHIDP_PREPARSED_DATA data = nullptr;
    if (!HidD_GetPreparsedData(handle, &data)) {
        *error = QStringLiteral("cannot read the report layout: %1").arg(systemErrorText(GetLastError()));
        return lengths;
    }
    HIDP_CAPS caps{};
    if (HidP_GetCaps(data, &caps) == HIDP_STATUS_SUCCESS) {
        lengths.input = caps.InputReportByteLength;
        lengths.output = caps.OutputReportByteLength;
    } else {
        *error = QStringLiteral("cannot read the report layout");
    }
    HidD_FreePreparsedData(data);
    return lengths;
}

} // namespace

// The reading thread's side: the handle it reads and its one overlapped
// read, which may stay pending across calls (a read that timed out is not
// cancelled, its report comes with a later call).
struct WinHidDevice::Reading
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped{};
    bool pending = false;
    std::vector<std::uint8_t> buffer;

    ~Reading()
    {
        if (handle != INVALID_HANDLE_VALUE) {
            if (pending) {
                CancelIoEx(handle, &overlapped);
                DWORD n = 0;
                GetOverlappedResult(handle, &overlapped, &n, TRUE);
            }
            CloseHandle(handle);
        }
        if (event)
            CloseHandle(event);
    }

    int read(std::uint8_t *into, std::size_t length, int timeoutMs)
    {
        DWORD n = 0;
        if (!pending) {
            std::memset(&overlapped, 0, sizeof overlapped);
            overlapped.hEvent = event;
            ResetEvent(event);
            if (ReadFile(handle, buffer.data(), DWORD(buffer.size()), &n, &overlapped))
                return deliver(into, length, n);
            if (GetLastError() != ERROR_IO_PENDING)
                return -1;
            pending = true;
        }
        if (WaitForSingleObject(event, DWORD(std::max(timeoutMs, 0))) == WAIT_TIMEOUT)
            return 0;
        pending = false;
        if (!GetOverlappedResult(handle, &overlapped, &n, FALSE))
            return -1;
        return deliver(into, length, n);
    }

    // Windows hands every report over with its ID first (0 for a device
    // without report IDs), as the reader expects.
    int deliver(std::uint8_t *into, std::size_t length, DWORD n) const
    {
        const std::size_t count = std::min<std::size_t>(std::min<std::size_t>(n, buffer.size()), length);
        std::memcpy(into, buffer.data(), count);
        return int(count);
    }
};

// The writing thread's handle, kept by whichever of the device and a
// writing thread left in a slow write lets go last.
struct WinHidDevice::WriteHandle
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    QString openError;
    std::size_t reportLength = 0;
    bool readWrite = false;

    ~WriteHandle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        if (event)
            CloseHandle(event);
    }

    bool write(const std::uint8_t *data, std::size_t length, QString *error) const
    {
        if (!readWrite) {
            *error = QStringLiteral("the device is open for queries only");
            return false;
        }
        if (handle == INVALID_HANDLE_VALUE) {
            *error = openError;
            return false;
        }
        if (!data || length == 0) {
            *error = QStringLiteral("empty report");
            return false;
        }
        // Windows takes output reports at exactly the stated length.
        std::vector<std::uint8_t> report(data, data + length);
        if (reportLength > 0)
            report.resize(reportLength, 0);
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        ResetEvent(event);
        DWORD n = 0;
        if (!WriteFile(handle, report.data(), DWORD(report.size()), &n, &overlapped)) {
            const DWORD code = GetLastError();
            if (code != ERROR_IO_PENDING) {
                *error = systemErrorText(code);
                return false;
            }
            if (WaitForSingleObject(event, WriteTimeoutMs) == WAIT_TIMEOUT) {
                CancelIoEx(handle, &overlapped);
                GetOverlappedResult(handle, &overlapped, &n, TRUE);
                *error = QStringLiteral("the device took no report within %1 s").arg(WriteTimeoutMs / 1000);
                return false;
            }
            if (!GetOverlappedResult(handle, &overlapped, &n, FALSE)) {
                *error = systemErrorText(GetLastError());
                return false;
            }
        }
        if (n != report.size()) {
            *error = QStringLiteral("short write: %1 of %2 bytes").arg(n).arg(report.size());
            return false;
        }
        return true;
    }
};

WinHidDevice::WinHidDevice(HidDeviceInfo info, std::function<void()> onRelease, std::function<void()> onLost)
    : m_info(std::move(info))
    , m_onRelease(std::move(onRelease))
    , m_onLost(std::move(onLost))
    , m_reading(std::make_unique<Reading>())
    , m_writeHandle(std::make_shared<WriteHandle>())
{
    m_reading->handle = openDevice(m_info.path, GENERIC_READ | GENERIC_WRITE);
    if (m_reading->handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        m_info.permissionDenied = code == ERROR_ACCESS_DENIED;
        // Queries only: no access asked, which the system grants for any HID
        // device, so the report lengths can still be read.
        const HANDLE query = openDevice(m_info.path, 0);
        if (query != INVALID_HANDLE_VALUE) {
            m_lengths = lengthsOf(query, &m_lengthsError);
            CloseHandle(query);
        } else {
            m_lengthsError = QStringLiteral("cannot open %1: %2").arg(m_info.path, systemErrorText(code));
        }
    } else {
        m_readWrite = true;
        m_lengths = lengthsOf(m_reading->handle, &m_lengthsError);
        m_reading->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_reading->buffer.assign(std::size_t(std::max(m_lengths.input, 1)), 0);
    }
    m_writeHandle->readWrite = m_readWrite;
    m_writeHandle->reportLength = std::size_t(std::max(m_lengths.output, 0));
    m_writer = std::make_unique<ReportWriter>(
        [handle = m_writeHandle](const std::uint8_t *data, std::size_t length, QString *error) {
            return handle->write(data, length, error);
        });
}

WinHidDevice::~WinHidDevice()
{
    // A write under way is not waited for: its thread keeps its handle
    // until the write returns or times out.
    m_writer.reset();
    m_writeHandle.reset();
    // The reader must be gone before the handle it reads from is closed.
    m_reader.reset();
    m_reading.reset();
    if (m_onRelease)
        m_onRelease();
}

int WinHidDevice::outputReportLength() const
{
    QString why = m_lengthsError;
    if (const std::optional<int> length = winhid::OutputReportLength(m_lengths, why.isEmpty() ? &why : nullptr))
        return *length;
    throw std::runtime_error(why.toStdString());
}

void WinHidDevice::write(std::vector<std::uint8_t> report, WriteDone done)
{
    if (m_readWrite && m_writeHandle->handle == INVALID_HANDLE_VALUE && m_writeHandle->openError.isEmpty()) {
        // Opened at the first write, on the GUI thread, before the writing
        // thread starts.
        m_writeHandle->handle = openDevice(m_info.path, GENERIC_WRITE);
        if (m_writeHandle->handle == INVALID_HANDLE_VALUE)
            m_writeHandle->openError =
                QStringLiteral("cannot open %1 for writing: %2").arg(m_info.path, systemErrorText(GetLastError()));
        else
            m_writeHandle->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    m_writer->submit(std::move(report), std::move(done));
}

bool WinHidDevice::setReadingThreadFilter(ReadingThreadFilter filter)
{
    m_filter = std::move(filter);
    if (m_reader)
        m_reader->setFilter(m_filter);
    return true;
}

void WinHidDevice::setDataHandler(DataHandler handler)
{
    if (!handler) {
        if (m_reader)
            m_reader->stop();
        return;
    }
    if (!m_readWrite)
        return;
    if (!m_reader) {
        Reading *reading = m_reading.get();
        m_reader =
            std::make_unique<ReportReader>([reading](std::uint8_t *buf, std::size_t length,
                                                     int timeoutMs) { return reading->read(buf, length, timeoutMs); },
                                           std::size_t(std::max(m_lengths.input, 1)));
    }
    m_reader->setFilter(m_filter);
    m_reader->start(std::move(handler), m_onLost);
}

} // namespace norvik
