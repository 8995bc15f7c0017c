// libFuzzer target for the settings file: any bytes as config.ini are read,
// the options written back by a close (into a fresh file and over the input
// itself) and read again; the second read must give the first one's options.

#include "app/IniFile.h"
#include "app/ProgramOptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using norvik::IniFile;
using norvik::ProgramOptions;

namespace {

void writeBytes(const QString& path, const uint8_t* data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    if (file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort();
}

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\r' || u == '\n' || u == '\v' || u == '\f' || u == 0x1A;
}

// A text read back unchanged after it is written: one that reading would not
// trim, strip of quotes or cut.
bool survivesWriting(const QString& text)
{
    if (text.isEmpty())
        return true;
    if (isBlank(text.front()) || isBlank(text.back()))
        return false;
    if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') && text.back() == text.front())
        return false;
    return !text.contains(u'\r') && !text.contains(u'\n');
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void compareText(const QString& before, const QString& after)
{
    if (survivesWriting(before))
        check(before == after);
}

void compare(const ProgramOptions& a, const ProgramOptions& b)
{
    check(a.language == b.language);
    check(a.dataAcquistion == b.dataAcquistion);
    check(a.dataAcquistionSpeed == b.dataAcquistionSpeed);
    check(a.saveDate == b.saveDate);
    check(a.saveTime == b.saveTime);
    check(a.saveDataCnt == b.saveDataCnt);
    check(a.saveOutputs == b.saveOutputs);
    check(a.savePos == b.savePos);
    check(a.saveSpeed == b.saveSpeed);
    check(a.saveCycles == b.saveCycles);
    check(a.hideTabs == b.hideTabs);
    check(a.resetEnable == b.resetEnable);
    compareText(a.fileName, b.fileName);
    compareText(a.labelPosition, b.labelPosition);
    compareText(a.labelSpeed, b.labelSpeed);
    compareText(a.labelCycles, b.labelCycles);
}

// The close and the path choice, then the next start's read.
ProgramOptions closeAndReadAgain(const QString& path, const ProgramOptions& options)
{
    {
        IniFile ini(path);
        norvik::WriteProgramOptionsAtClose(ini, options);
    }
    norvik::WriteRecordingFileName(path, options.fileName);
    return norvik::ReadProgramOptions(IniFile(path));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Every write ends in fsync: on a memory file system that costs nothing.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/fuzz_ini-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/fuzz_ini-XXXXXX"));
    const QString input = dir.filePath(QStringLiteral("config.ini"));
    const QString fresh = dir.filePath(QStringLiteral("fresh.ini"));
    writeBytes(input, data, size);
    QFile::remove(fresh);

    const ProgramOptions options = norvik::ReadProgramOptions(IniFile(input));
    check(options.labelPosition.size() <= IniFile::MaxTextLength);
    check(options.labelSpeed.size() <= IniFile::MaxTextLength);
    check(options.labelCycles.size() <= IniFile::MaxTextLength);
    check(options.fileName.size() <= IniFile::MaxTextLength);

    compare(options, closeAndReadAgain(fresh, options));
    compare(options, closeAndReadAgain(input, options));
    return 0;
}
