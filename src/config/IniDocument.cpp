#include "config/IniDocument.h"

#include "config/SystemCodePage.h"

#include <QStringDecoder>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace norvik {

namespace {

// Windows-1250 bytes 0x80..0xFF. The five unassigned bytes map to the C1 code of
// the same value, as Windows' own conversion does, so nothing is lost.
constexpr std::array<char16_t, 128> Cp1250High = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179, // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9, // F8
};

QString decodeCp1250(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        *to++ = b < 0x80 ? char16_t(b) : Cp1250High[b - 0x80];
    }
    return out;
}

// Strict UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF), so that a
// file from a Windows installation is never mistaken for UTF-8, and a UTF-8 file
// written back comes out byte for byte as it was read: a U+FEFF inside the text
// (a second byte order mark, say) is a character like any other and stays.
std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    if (!bytes.isValidUtf8())
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// The profile functions' idea of a blank (0x1A is the old end-of-file mark).
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\r' || u == '\n' || u == '\v' || u == '\f' || u == 0x1A;
}

// Narrows [from, to) of s to the part without blanks at either end.
void trimRange(QStringView s, qsizetype& from, qsizetype& to)
{
    while (from < to && isBlank(s[from]))
        ++from;
    while (to > from && isBlank(s[to - 1]))
        --to;
}

QStringView trimBlanks(QStringView s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    trimRange(s, from, to);
    return s.sliced(from, to - from);
}

int hexDigit(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// At most MaxTextLength characters, never half of a surrogate pair.
QStringView limitLength(QStringView s)
{
    if (s.size() > IniDocument::MaxTextLength) {
        qsizetype keep = IniDocument::MaxTextLength;
        if (s[keep - 1].isHighSurrogate())
            --keep;
        s.truncate(keep);
    }
    return s;
}

} // namespace

IniDocument IniDocument::FromBytes(QByteArrayView bytes)
{
    IniDocument doc;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        doc.m_hasBom = true;
        bytes = bytes.sliced(3);
    }
    // UTF-8 (our Linux build's files), else the system's code page (a
    // Windows installation's), else Windows-1250 where the system has none.
    if (std::optional<QString> utf8 = decodeUtf8(bytes))
        doc.m_text = std::move(*utf8);
    else if (std::optional<QString> local = DecodeSystemCodePage(bytes))
        doc.m_text = std::move(*local);
    else
        doc.m_text = decodeCp1250(bytes);

    // The line ends are shared, not one string per line; the search for
    // them is Qt's, and each end is searched for again only once passed.
    static const QString CrLf = QStringLiteral("\r\n");
    static const QString Lf = QStringLiteral("\n");
    static const QString Cr = QStringLiteral("\r");
    const QStringView all(doc.m_text);
    const qsizetype n = all.size();
    doc.m_lines.reserve(std::size_t(all.count(u'\n') + all.count(u'\r') + 1));
    qsizetype nextLf = all.indexOf(u'\n');
    qsizetype nextCr = all.indexOf(u'\r');
    qsizetype start = 0;
    bool endChosen = false;
    while (nextLf >= 0 || nextCr >= 0) {
        const qsizetype i = nextCr < 0 || (nextLf >= 0 && nextLf < nextCr) ? nextLf : nextCr;
        const bool crLf = i == nextCr && i + 1 < n && all[i + 1] == u'\n';
        const QString& end = crLf ? CrLf : i == nextCr ? Cr : Lf;
        const qsizetype endLength = crLf ? 2 : 1;
        if (!endChosen) {
            doc.m_lineEnd = &end == &Lf ? Lf : CrLf;
            endChosen = true;
        }
        doc.m_lines.push_back(parseLine(all.sliced(start, i - start), end));
        doc.m_lines.back().at = start;
        start = i + endLength;
        if (nextLf >= 0 && nextLf < start)
            nextLf = all.indexOf(u'\n', start);
        if (nextCr >= 0 && nextCr < start)
            nextCr = all.indexOf(u'\r', start);
    }
    if (start < n) {
        doc.m_lines.push_back(parseLine(all.sliced(start), QString()));
        doc.m_lines.back().at = start;
    }
    return doc;
}

QByteArray IniDocument::ToBytes() const
{
    qsizetype size = 0;
    for (const Line& line : m_lines)
        size += line.size + line.end.size();
    QString text;
    text.reserve(size);
    for (const Line& line : m_lines)
        text.append(textOf(line)).append(line.end);
    // In the system's code page where there is one and the text fits it (a
    // file that began with a byte order mark stays UTF-8).
    if (!m_hasBom) {
        if (std::optional<QByteArray> local = EncodeSystemCodePage(text))
            return std::move(*local);
    }
    QByteArray bytes = text.toUtf8();
    if (m_hasBom)
        bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

// The kind of the line and where its name and value are; the caller says
// where its text is.
IniDocument::Line IniDocument::parseLine(QStringView all, QString end)
{
    Line line;
    line.size = all.size();
    line.end = std::move(end);
    qsizetype from = 0;
    qsizetype to = all.size();
    trimRange(all, from, to);
    const QStringView t = all.sliced(from, to - from);
    auto setName = [&](qsizetype nameFrom, qsizetype nameTo) {
        trimRange(all, nameFrom, nameTo);
        line.nameAt = nameFrom;
        line.nameSize = nameTo - nameFrom;
    };
    if (t.isEmpty() || t.front() == u';')
        return line; // blank or comment
    if (t.front() == u'[') {
        const qsizetype close = t.lastIndexOf(u']');
        if (close > 0) {
            line.kind = Kind::Section;
            setName(from + 1, from + close);
            return line;
        }
        // "[" without "]" is no section header; it reads as a key line below.
    }
    line.kind = Kind::Key;
    const qsizetype eq = t.indexOf(u'=');
    if (eq < 0) {
        setName(from, to); // a key without "=" has an empty value
    } else {
        setName(from, from + eq);
        qsizetype valueFrom = from + eq + 1;
        qsizetype valueTo = to;
        trimRange(all, valueFrom, valueTo);
        line.valueAt = valueFrom;
        line.valueSize = valueTo - valueFrom;
    }
    return line;
}

IniDocument::Line IniDocument::writtenLine(QString text, QString end)
{
    Line line = parseLine(text, std::move(end));
    line.written = true;
    line.own = std::move(text); // the offsets count from the line's start
    return line;
}

QStringView IniDocument::textOf(const Line& line) const
{
    if (line.written)
        return line.own;
    return QStringView(m_text).sliced(line.at, line.size);
}

// The first section of that name decides, and in it the first key of that name.
const IniDocument::Line* IniDocument::findKey(const QString& section, const QString& key) const
{
    const QStringView wantedSection = trimBlanks(section);
    const QStringView wantedKey = trimBlanks(key);
    bool inSection = false;
    for (const Line& line : m_lines) {
        if (line.kind == Kind::Section) {
            if (inSection)
                return nullptr;
            inSection = sameName(nameOf(line), wantedSection);
        } else if (inSection && line.kind == Kind::Key && sameName(nameOf(line), wantedKey)) {
            return &line;
        }
    }
    return nullptr;
}

// The value of a key line as a read returns it: quotes dropped, length limited.
QStringView IniDocument::readValue(const Line& line) const
{
    QStringView value = valueOf(line);
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return limitLength(value);
}

QString IniDocument::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    if (const Line* line = findKey(section, key))
        return readValue(*line).toString();
    // The profile functions drop trailing blanks of the default as well.
    QStringView d = defaultValue;
    while (!d.isEmpty() && isBlank(d.back()))
        d.chop(1);
    d = limitLength(d);
    return d.size() == defaultValue.size() ? defaultValue : d.toString();
}

int IniDocument::ParseInteger(QStringView text, int defaultValue)
{
    const qsizetype n = text.size();
    if (n >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        if (n == 2)
            return defaultValue;
        std::uint64_t value = 0;
        for (qsizetype i = 2; i < n; ++i) {
            const int digit = hexDigit(text[i].unicode());
            if (digit < 0)
                return defaultValue; // "0x1g" is no number
            value = value * 16 + digit;
            if (value > 0xFFFFFFFFu)
                return defaultValue;
        }
        // Eight hex digits cover the whole 32 bits: 0xFFFFFFFF is -1.
        return static_cast<int>(static_cast<std::uint32_t>(value));
    }
    qsizetype i = 0;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == n)
        return defaultValue;
    std::int64_t value = 0;
    for (; i < n; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return defaultValue; // "12abc", "1.9", "1 2" and "-0x1" are no numbers
        value = value * 10 + (text[i].unicode() - '0');
        if (value > std::int64_t(1) << 31)
            return defaultValue;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return defaultValue;
    return static_cast<int>(value);
}

int IniDocument::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    // No string is made: the value is read where it stands.
    const Line* line = findKey(section, key);
    if (!line)
        return defaultValue;
    const QStringView text = readValue(*line);
    if (text.isEmpty())
        return defaultValue;
    return ParseInteger(text, defaultValue);
}

bool IniDocument::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniDocument::WriteString(const QString& section, const QString& key, const QString& value)
{
    // A line break would cut the key line in two and make the rest a stray line.
    QString clean = value;
    clean.replace(u'\r', u' ').replace(u'\n', u' ');
    const QStringView wantedSection = trimBlanks(section);
    const QStringView wantedKey = trimBlanks(key);
    auto keyLine = [&clean](QStringView name) {
        QString line;
        line.reserve(name.size() + 1 + clean.size());
        line.append(name).append(u'=').append(clean);
        return line;
    };

    std::vector<Line>& lines = m_lines;
    auto endLastLine = [&](std::size_t pos) {
        if (pos > 0 && pos == lines.size() && lines[pos - 1].end.isEmpty())
            lines[pos - 1].end = m_lineEnd;
    };

    std::size_t sectionAt = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == Kind::Section && sameName(nameOf(lines[i]), wantedSection)) {
            sectionAt = i;
            break;
        }
    }

    if (sectionAt == lines.size()) {
        endLastLine(lines.size());
        QString sectionLine;
        sectionLine.reserve(wantedSection.size() + 2);
        sectionLine.append(u'[').append(wantedSection).append(u']');
        lines.push_back(writtenLine(std::move(sectionLine), m_lineEnd));
        lines.push_back(writtenLine(keyLine(wantedKey), m_lineEnd));
    } else {
        std::size_t insertAt = sectionAt + 1;
        std::size_t found = lines.size();
        for (std::size_t i = sectionAt + 1; i < lines.size() && lines[i].kind != Kind::Section; ++i) {
            if (lines[i].kind != Kind::Key)
                continue;
            if (sameName(nameOf(lines[i]), wantedKey)) {
                found = i;
                break;
            }
            insertAt = i + 1;
        }
        if (found != lines.size()) {
            // The stored spelling of the key stays, as with the profile functions.
            lines[found] = writtenLine(keyLine(nameOf(lines[found])), lines[found].end);
        } else {
            endLastLine(insertAt);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                         writtenLine(keyLine(wantedKey), m_lineEnd));
        }
    }
}

void IniDocument::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniDocument::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace norvik
