/*
 * Converts between the ANSI code page and UTF-16 with two system calls each way: one to measure,
 * one to fill a buffer of that size.
 */
#include "config/SystemCodePage.h"

#include <QString>
#include <windows.h>

namespace norvik {

namespace {
// A system set to UTF-8 (code page 65001) has no ANSI code page to speak of.
bool hasAnsiCodePage()
{
    return GetACP() != CP_UTF8;
}
} // namespace

std::optional<QString> DecodeSystemCodePage(QByteArrayView bytes)
{
    if (!hasAnsiCodePage())
        return std::nullopt;
    // The system call returns 0 for a zero length, which would read as a failure below.
    if (bytes.isEmpty())
        return QString();
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    if (n <= 0)
        return std::nullopt;
    QString text(n, Qt::Uninitialized);
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), reinterpret_cast<wchar_t *>(text.data()), n);
    return text;
}

std::optional<QByteArray> EncodeSystemCodePage(QStringView text)
{
    if (!hasAnsiCodePage())
        return std::nullopt;
    if (text.isEmpty())
        return QByteArray();
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    BOOL usedDefault = FALSE;
    // Without WC_NO_BEST_FIT_CHARS a character missing from the code page could silently become a
    // lookalike; with it the default character is used and usedDefault reports the loss.
    const int n =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, int(text.size()), nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault)
        return std::nullopt;
    QByteArray bytes(n, Qt::Uninitialized);
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, int(text.size()), bytes.data(), n, nullptr, &usedDefault);
    if (usedDefault)
        return std::nullopt;
    return bytes;
}

} // namespace norvik
