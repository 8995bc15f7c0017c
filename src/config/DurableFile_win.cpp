#include "config/DurableFile.h"

#include <QDir>
#include <QRandomGenerator>

#include <algorithm>
#include <windows.h>

namespace norvik {

namespace {
const wchar_t* wide(const QString& text)
{
    return reinterpret_cast<const wchar_t*>(text.utf16());
}
} // namespace

bool DurableFile::WriteAndRename(const QString& target, const QByteArray& bytes)
{
    const QString nativeTarget = QDir::toNativeSeparators(target);
    // A temporary beside the file, written whole, flushed, then moved over
    // the file: on any failure the old file stays as it was.
    QString tempName;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        tempName =
            nativeTarget + u'.' + QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".tmp");
        file = CreateFileW(wide(tempName), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE)
        return false;

    bool ok = true;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (ok && left > 0) {
        DWORD n = 0;
        const DWORD chunk = DWORD(std::min<qsizetype>(left, 1 << 20));
        if (!WriteFile(file, data, chunk, &n, nullptr) || n == 0) {
            ok = false; // a full disk, a quota, a write that took nothing
        } else {
            data += n;
            left -= n;
        }
    }
    // Everything on the disk before the new file takes the old one's place.
    if (ok && !FlushFileBuffers(file))
        ok = false;
    if (!CloseHandle(file))
        ok = false;
    if (ok && !MoveFileExW(wide(tempName), wide(nativeTarget), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        ok = false;
    if (!ok) {
        DeleteFileW(wide(tempName));
        return false;
    }
    return true;
}

} // namespace norvik
