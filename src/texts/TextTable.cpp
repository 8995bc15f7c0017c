/*
 * Parses the two-language text into sections and answers look-ups by section and key. The table
 * built into the program and a table from a file both end up in fromBytes, the one place that
 * fills the sections. A section keeps its entries in file order beside a hash from key to
 * position, so it can be walked in order or searched directly. The comma-text functions need no
 * table; they turn an item list into one string and back.
 */
#include "texts/TextTable.h"

#include <QFile>

// The resource lives in a static library: its initialiser is only linked in
// when something refers to it, and Q_INIT_RESOURCE must run outside any
// namespace.
static void initTextsResource()
{
    Q_INIT_RESOURCE(texts);
}

namespace norvik {

const QString TextTable::ResourcePath = QStringLiteral(":/texts/texts.txt");

QString TextTable::Entry::text(int language) const
{
    switch (language) {
    case 1:
        return polish;
    case 2:
        return english;
    default:
        return {};
    }
}

TextTable TextTable::fromBytes(const QByteArray &bytes)
{
    TextTable table;
    Section *current = nullptr;

    // The views below point into bytes and copy nothing; text is copied only where it is decoded
    // to a QString.
    QByteArrayView rest(bytes);
    // A UTF-8 byte order mark would otherwise stick to the first section name.
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);

    while (!rest.isEmpty()) {
        const qsizetype lf = rest.indexOf('\n');
        QByteArrayView line = lf < 0 ? rest : rest.first(lf);
        rest = lf < 0 ? QByteArrayView() : rest.sliced(lf + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;

        const qsizetype firstDelimiter = line.indexOf(Delimiter);
        if (firstDelimiter < 0) {
            const QString name = QString::fromUtf8(line).trimmed();
            if (name.isEmpty())
                continue;
            // A section name that occurs again reopens the earlier section, and its further
            // entries are added at the end.
            current = table.sectionNamed(name);
            if (!current) {
                table.m_sections.append(Section{name, {}, {}});
                // Appending may move the sections in memory, so the pointer is taken afresh from
                // the list.
                current = &table.m_sections.last();
            }
            continue;
        }
        if (!current)
            continue; // an entry outside any section belongs nowhere

        // 0x01 never occurs inside a UTF-8 sequence, so splitting the bytes
        // before decoding is safe.
        QByteArrayView fields[3];
        // For key 0x01 polish 0x01 english 0x01 with one-letter fields, start is 0, 2 and 4. The
        // loop ends after three fields, so whatever follows the third delimiter is ignored. A line
        // that ends early leaves the remaining fields empty.
        qsizetype start = 0;
        for (int i = 0; i < 3 && start <= line.size(); ++i) {
            const qsizetype end = line.indexOf(Delimiter, start);
            fields[i] = line.sliced(start, (end < 0 ? line.size() : end) - start);
            if (end < 0)
                break;
            start = end + 1;
        }
        Entry entry{QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]), QString::fromUtf8(fields[2])};
        if (entry.key.isEmpty())
            continue;
        if (current->index.contains(entry.key))
            continue;
        // The size before the append is the position the new entry will get. The key must be used
        // before the entry is moved from.
        current->index.insert(entry.key, current->entries.size());
        current->entries.append(std::move(entry));
    }
    return table;
}

TextTable TextTable::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromBytes(file.readAll());
}

TextTable TextTable::fromResource()
{
    // Must come before the file is opened: without the registration the path might not exist, and
    // the table would come back empty.
    initTextsResource();
    return fromFile(ResourcePath);
}

QStringList TextTable::sectionNames() const
{
    QStringList names;
    names.reserve(m_sections.size());
    for (const Section &s : m_sections)
        names.append(s.name);
    return names;
}

bool TextTable::hasSection(const QString &section) const
{
    return sectionNamed(section) != nullptr;
}

const QList<TextTable::Entry> &TextTable::entries(const QString &section) const
{
    // Static, so that the reference returned for an unknown section stays valid after the call.
    static const QList<Entry> none;
    const Section *s = sectionNamed(section);
    return s ? s->entries : none;
}

const TextTable::Entry *TextTable::find(const QString &section, const QString &key) const
{
    const Section *s = sectionNamed(section);
    if (!s)
        return nullptr;
    const auto it = s->index.constFind(key);
    // The pointer leads into the table's own list, so it must not be kept longer than the table.
    return it == s->index.constEnd() ? nullptr : &s->entries.at(*it);
}

QString TextTable::text(const QString &section, const QString &key, int language) const
{
    const Entry *entry = find(section, key);
    return entry ? entry->text(language) : QString();
}

TextTable::Section *TextTable::sectionNamed(const QString &name)
{
    for (Section &s : m_sections) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

const TextTable::Section *TextTable::sectionNamed(const QString &name) const
{
    for (const Section &s : m_sections) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

QStringList TextTable::splitCommaText(const QString &text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < n && text.at(i) <= QLatin1Char(' '))
            ++i;
    };

    skipBlanks();
    // The text one, "two, three" four, gives four items: one / two, three / four / and an empty
    // one for the last comma. Each round moves on: an unquoted item can only be empty when it
    // stands at a comma, which is then consumed below. Two commas in a row therefore enclose an
    // empty item.
    while (i < n) {
        QString item;
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text.at(i) == QLatin1Char('"')) {
                    // A doubled quote is one quote within the item; a single one closes it. If the
                    // closing quote is missing, the item runs to the end of the text.
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        item.append(QLatin1Char('"'));
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item.append(text.at(i++));
            }
        } else {
            const qsizetype start = i;
            while (i < n && text.at(i) > QLatin1Char(' ') && text.at(i) != QLatin1Char(','))
                ++i;
            item = text.mid(start, i - start);
        }
        items.append(item);
        skipBlanks();
        if (i < n && text.at(i) == QLatin1Char(',')) {
            ++i;
            skipBlanks();
            // A trailing comma still stands for one more (empty) item.
            if (i == n)
                items.append(QString());
        }
    }
    return items;
}

QString TextTable::joinCommaText(const QStringList &items)
{
    QStringList parts;
    parts.reserve(items.size());
    for (const QString &item : items) {
        // An empty item needs its quotes: a list holding only that item would otherwise become an
        // empty text, which splits into no items at all.
        bool quote = item.isEmpty();
        for (const QChar c : item) {
            if (c <= QLatin1Char(' ') || c == QLatin1Char('"') || c == QLatin1Char(',')) {
                quote = true;
                break;
            }
        }
        if (quote) {
            // The item a "b" is written as "a ""b""", which splitCommaText turns back into the
            // same item.
            QString escaped = item;
            escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            parts.append(QLatin1Char('"') + escaped + QLatin1Char('"'));
        } else {
            parts.append(item);
        }
    }
    return parts.join(QLatin1Char(','));
}

} // namespace norvik
