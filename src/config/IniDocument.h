#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <vector>

namespace norvik {

// The content of config.ini, read and written the way the Windows profile
// functions do it: names without regard to case, blanks trimmed, enclosing
// quotes dropped, unknown lines kept as they are. Bytes in, bytes out: no
// file is touched here (IniFile puts a document on the disk).
//
// Bytes are read as UTF-8, or as Windows-1250 when they are not valid UTF-8 (a
// file from a Windows installation); they are always written as UTF-8, a byte
// order mark kept. A document read from UTF-8 and not changed writes back the
// same bytes.
class IniDocument
{
public:
    // Longest text a read returns (the profile functions' 2048-character buffer).
    static constexpr int MaxTextLength = 2047;

    IniDocument() = default;

    static IniDocument FromBytes(QByteArrayView bytes);
    QByteArray ToBytes() const;

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // A key that exists keeps its place and its spelling and gets the new value;
    // a new key goes after the last key of its section, a new section at the end.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);

    // Integer text of the settings file: the whole (trimmed) value is decimal
    // with an optional sign, or hexadecimal after a "0x"/"0X" prefix. Anything
    // else ("12abc", "0x1g", "1.9", "-0x1", empty) or a value beyond 32 bits
    // gives the default.
    static int ParseInteger(QStringView text, int defaultValue);

private:
    enum class Kind
    {
        Other,
        Section,
        Key
    };

    struct Line
    {
        // A line as read is the part [at, at + size) of the document's text,
        // no string of its own; a line written here has its own text.
        bool written = false;
        QString own;
        qsizetype at = 0;
        qsizetype size = 0;
        QString end; // "\r\n", "\n", "\r" or "" (last line without one)
        Kind kind = Kind::Other;
        // Where in the line's text the section or key name (trimmed) and the
        // key value (trimmed, quotes still on) are.
        qsizetype nameAt = 0;
        qsizetype nameSize = 0;
        qsizetype valueAt = 0;
        qsizetype valueSize = 0;
    };

    static Line parseLine(QStringView text, QString end);
    static Line writtenLine(QString text, QString end);
    QStringView textOf(const Line& line) const;
    QStringView nameOf(const Line& line) const { return textOf(line).sliced(line.nameAt, line.nameSize); }
    QStringView valueOf(const Line& line) const { return textOf(line).sliced(line.valueAt, line.valueSize); }
    const Line* findKey(const QString& section, const QString& key) const;
    QStringView readValue(const Line& line) const;

    QString m_text; // the whole text as read, which the lines as read are parts of
    std::vector<Line> m_lines;
    QString m_lineEnd = QStringLiteral("\r\n"); // for lines we add
    bool m_hasBom = false;
};

} // namespace norvik
