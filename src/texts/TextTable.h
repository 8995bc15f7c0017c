#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace norvik {

// The two-language text table: sections of entries, each entry a key and one
// text per language (1 = Polish, 2 = English). Stored as UTF-8 text: a line
// holding only a section name opens a section; an entry line is
// key 0x01 polish 0x01 english 0x01. Lines end in CR LF (LF alone is read too).
class TextTable
{
public:
    struct Entry
    {
        QString key;
        QString polish;
        QString english;

        // The text in language 1 or 2; empty for any other number.
        QString text(int language) const;
    };

    static constexpr char Delimiter = '\x01';
    static constexpr int LanguageCount = 2;
    static const QString ResourcePath; // ":/texts/texts.txt"

    // Parses any bytes without failing: malformed lines are skipped or read
    // as far as they go, invalid UTF-8 is replaced.
    static TextTable fromBytes(const QByteArray &bytes);
    // An empty table when the file cannot be read.
    static TextTable fromFile(const QString &path);
    // The table built into the program.
    static TextTable fromResource();

    bool isEmpty() const { return m_sections.isEmpty(); }

    // Section names in file order.
    QStringList sectionNames() const;
    bool hasSection(const QString &section) const;
    // The entries of a section in file order; empty for an unknown section.
    const QList<Entry> &entries(const QString &section) const;
    // nullptr when the section or the key is unknown. A repeated key keeps
    // its first entry.
    const Entry *find(const QString &section, const QString &key) const;
    // Empty when unknown or when the entry has no text in that language.
    QString text(const QString &section, const QString &key, int language) const;

    // Item lists are stored as one comma-separated text; items holding
    // blanks, commas or quotes are enclosed in double quotes (inner quotes
    // doubled). Unquoted blanks also separate items.
    static QStringList splitCommaText(const QString &text);
    static QString joinCommaText(const QStringList &items);

private:
    struct Section
    {
        QString name;
        QList<Entry> entries;
        QHash<QString, qsizetype> index;
    };

    Section *sectionNamed(const QString &name);
    const Section *sectionNamed(const QString &name) const;

    QList<Section> m_sections;
};

} // namespace norvik
