#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace norvik {

// config.ini, read and written the way the Windows profile functions do it:
// names without regard to case, blanks trimmed, enclosing quotes dropped,
// unknown lines kept as they are. The file is read once when the object is
// made; every write goes to disk before it returns, through a temporary that
// replaces the file only once all of it is on the disk, so a refused write (a
// read-only file, a full disk) leaves the old file as it was.
class IniFile
{
public:
    // Longest text a read returns (the profile functions' 2048-character buffer).
    static constexpr int MaxTextLength = 2047;

    explicit IniFile(const QString& path);

    const QString& path() const { return m_path; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // Each throws IniWriteError when the file cannot be written; the file is then unchanged.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);

    // Integer text of the settings file: the whole (trimmed) value is decimal
    // with an optional sign, or hexadecimal after a "0x"/"0X" prefix. Anything
    // else ("12abc", "0x1g", "1.9", "-0x1", empty) or a value beyond 32 bits
    // gives the default.
    static int ParseInteger(const QString& text, int defaultValue);

private:
    enum class Kind { Other, Section, Key };

    struct Line
    {
        QString text; // without its line end
        QString end;  // "\r\n", "\n", "\r" or "" (last line without one)
        Kind kind = Kind::Other;
        QString name;  // section or key name, trimmed
        QString value; // key value, trimmed (quotes still on)
    };

    static Line parseLine(const QString& text, const QString& end);
    const Line* findKey(const QString& section, const QString& key) const;
    void load();
    void store(const std::vector<Line>& lines);
    void commitBytes(const QByteArray& bytes) const;

    QString m_path;
    std::vector<Line> m_lines;
    QString m_lineEnd = QStringLiteral("\r\n"); // for lines we add
    bool m_hasBom = false;
};

} // namespace norvik
