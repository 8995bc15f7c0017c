// libFuzzer target for the settings file, in memory: any bytes are read as
// config.ini, the options written back by a close and a path choice (over the
// input itself and into an empty document), and the written bytes read again;
// the second read must give the first one's options, and writing what was
// read must change no byte. The same round trip through a real file is an
// ordinary test (tests/config/tst_ProgramOptions.cpp).

#include "config/IniDocument.h"
#include "config/ProgramOptions.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using norvik::IniDocument;
using norvik::ProgramOptions;

namespace {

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

// The close and the path choice, then the next start's read of the bytes.
ProgramOptions closeAndReadAgain(IniDocument document, const ProgramOptions& options)
{
    norvik::WriteProgramOptions(document, options);
    document.WriteString(norvik::ini::OptionsSection, QStringLiteral("FileName"), options.fileName);
    return norvik::ReadProgramOptions(IniDocument::FromBytes(document.ToBytes()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(data, qsizetype(size));
    const IniDocument document = IniDocument::FromBytes(input);
    const ProgramOptions options = norvik::ReadProgramOptions(document);
    check(options.labelPosition.size() <= IniDocument::MaxTextLength);
    check(options.labelSpeed.size() <= IniDocument::MaxTextLength);
    check(options.labelCycles.size() <= IniDocument::MaxTextLength);
    check(options.fileName.size() <= IniDocument::MaxTextLength);

    // Unchanged, the document writes back what it read (as UTF-8), and that
    // reads as the same document; bytes that were UTF-8 come back unchanged.
    const QByteArray written = document.ToBytes();
    check(IniDocument::FromBytes(written).ToBytes() == written);
    if (input.isValidUtf8())
        check(written == input);

    compare(options, closeAndReadAgain(IniDocument(), options));
    compare(options, closeAndReadAgain(document, options));
    return 0;
}
