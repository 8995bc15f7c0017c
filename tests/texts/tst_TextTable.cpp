/*
 * Checks TextTable both against the text resource built into the program and against small byte
 * strings written out in the tests. initTestCase() loads the resource once into m_table, which the
 * resource tests and unknownLookups() then read, while the parse tests build tables of their own
 * with fromBytes(). A table is a list of named sections holding entries in file order; an entry
 * has a key, a Polish text (language 1) and an English text (language 2), with byte 0x01 ending
 * each field. Lists of items are kept inside a single text as comma text, so splitCommaText() and
 * joinCommaText() are tested here as well.
 */
#include "texts/TextTable.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTest>

using norvik::TextTable;

namespace {

// The order in which the headings stand in the resource. resourceSections() compares the parsed
// names with it and resourceStorageForm() steps through it along the raw lines, so adding,
// removing or moving a section in the resource means changing this list too.
const QStringList SectionOrder{
    QStringLiteral("stCaptions"),    QStringLiteral("stHints"),        QStringLiteral("stDisplayLabels"),
    QStringLiteral("stFonts"),       QStringLiteral("stMultiLines"),   QStringLiteral("stDlgsCaptions"),
    QStringLiteral("stStrings"),     QStringLiteral("stOtherStrings"), QStringLiteral("stLocales"),
    QStringLiteral("stCollections"), QStringLiteral("stCharSets")};

// Both ends are included: numbers(0, 9) gives the ten strings "0" to "9". A last below first gives
// an empty list.
QStringList numbers(int first, int last)
{
    QStringList list;
    for (int i = first; i <= last; ++i)
        list.append(QString::number(i));
    return list;
}

} // namespace

// Qt Test runs initTestCase() before the other slots. A slot whose name ends in _data fills the
// rows for the slot it is named after, which then runs once per row.
class tst_TextTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void resourceSections();
    void resourceCounts_data();
    void resourceCounts();
    void resourceTexts_data();
    void resourceTexts();
    void resourceStorageForm();
    void resourceFontsAndCharSets();
    void resourceItemLists_data();
    void resourceItemLists();

    void parseLineEnds_data();
    void parseLineEnds();
    void parseMalformedLines();
    void parseOrderAndRepeatedKeys();
    void parseAnyBytes();
    void unknownLookups();

    void commaText_data();
    void commaText();

private:
    // Filled in initTestCase() and only read afterwards, so the tests that use it do not depend on
    // their order.
    TextTable m_table;
};

// When a check fails here Qt Test runs none of the test functions, so a resource that does not
// load shows up as one failure and not as a long list of wrong texts.
void tst_TextTable::initTestCase()
{
    m_table = TextTable::fromResource();
    QVERIFY(!m_table.isEmpty());
}

// Compares the whole list, so order and number count. Sections without entries, such as
// stDisplayLabels and stLocales, must be listed too.
void tst_TextTable::resourceSections()
{
    QCOMPARE(m_table.sectionNames(), SectionOrder);
}

void tst_TextTable::resourceCounts_data()
{
    // clang-format off
    QTest::addColumn<QString>("section");
    QTest::addColumn<int>("count");

    // stCaptions, stFonts and stCharSets hold every control whose texts or
    // font the window description gives; stStrings leaves out the eight
    // identifiers nothing shows.
    QTest::newRow("captions") << "stCaptions" << 83;
    QTest::newRow("hints") << "stHints" << 15;
    QTest::newRow("display labels") << "stDisplayLabels" << 0;
    QTest::newRow("fonts") << "stFonts" << 50;
    QTest::newRow("item lists") << "stMultiLines" << 10;
    QTest::newRow("dialog captions") << "stDlgsCaptions" << 15;
    QTest::newRow("strings") << "stStrings" << 13;
    QTest::newRow("other strings") << "stOtherStrings" << 23;
    QTest::newRow("locales") << "stLocales" << 0;
    QTest::newRow("collections") << "stCollections" << 4;
    QTest::newRow("character sets") << "stCharSets" << 50;
    // clang-format on
}

// Counts are exact, so an entry added to or taken from the resource needs its row above changed.
void tst_TextTable::resourceCounts()
{
    QFETCH(QString, section);
    QFETCH(int, count);
    // Asked first because entries() gives an empty list for an unknown section as well: a count of
    // 0 alone could not tell an empty stLocales from a missing one.
    QVERIFY(m_table.hasSection(section));
    QCOMPARE(m_table.entries(section).size(), count);
}

// The expected strings repeat the stored texts character by character, including their spelling
// and the blanks at either end. Changing one here without changing the resource makes its row
// fail.
void tst_TextTable::resourceTexts_data()
{
    // clang-format off
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("polish");
    QTest::addColumn<QString>("english");

    QTest::newRow("window") << "stCaptions" << "TForm1" << "NORVIK-PC" << "";
    QTest::newRow("page") << "stCaptions" << "TabSheet_Configuration" << "Ustawienia" << "Settings";
    QTest::newRow("label with quotes") << "stCaptions" << "Label28"
                                       << "Etykieta wyswietlacza \"Prędkosć\""
                                       << "Display label \"Speed\"";
    // The Polish text ends in a blank and the English one does not, so a parser that trimmed its
    // fields would fail on this row and the two after it.
    QTest::newRow("trailing blank") << "stCaptions" << "Label_PKMode" << "Tryb pracy "
                                    << "Operating mode";
    QTest::newRow("offset blank") << "stCaptions" << "Label1" << "Offset " << "Offset";
    QTest::newRow("leading blanks") << "stCaptions" << "Button_FactorSettings"
                                    << "   Ustawienia fabryczne" << "Factory settings";
    QTest::newRow("ogonki") << "stCaptions" << "Label20" << "Pamięć licznika" << "Counter memory";
    QTest::newRow("slash caption") << "stCaptions" << "Checkbox_CntMem" << "Wł/Wył" << "On/Off";
    QTest::newRow("same in both") << "stCaptions" << "Label14" << "13. RS2" << "13. RS2";
    QTest::newRow("recording path button") << "stCaptions" << "Button_SaveFilePath"
                                           << "Scieżka zapisu" << "Savefile path";
    QTest::newRow("hint with blank") << "stHints" << "RealCntDisplay" << "Licznik impulsów "
                                     << "Pulse counter display";
    QTest::newRow("hint filter") << "stHints" << "ChekBox_Filter"
                                 << "Filtracja włączona - maksymalna częstotlwosc sygnalu "
                                    "wejsciowego 100Khz"
                                 << "Display result = Counter/Divider + Offset";
    QTest::newRow("hint rate") << "stHints" << "ComboBox_AcquistionTime"
                               << "Prędkosć zapisu pomiarow do pliku. Maksymalnie 100 "
                                  "pomiarow/sekunde, minimalnie 1/godzine."
                               << "Measurements speed record to a file. Maks 100 "
                                  "measurements / second, min 1/hour.";
    QTest::newRow("IDS_72") << "stStrings" << "IDS_72" << "Brak polaczenia" << "No connection";
    QTest::newRow("IDS_78") << "stStrings" << "IDS_78" << "Konfiguracja przekaźników zapisana"
                            << "Relay settings saved";
    // Quotes and commas have a meaning for splitCommaText() but none for the line parser: text()
    // must hand them back as they are.
    QTest::newRow("IDS_87") << "stStrings" << "IDS_87"
                            << "Zbyt duza/mala wartosc parametru lub użyto niewlasciwego "
                               "znaku przecinka"
                            << "Wrong character or improper uses a comma (try \",\" instead "
                               "of \".\")";
    QTest::newRow("IDS_97") << "stStrings" << "IDS_97" << "Przywrócić ustawienia fabryczne?"
                            << "Restore factory settings?";
    QTest::newRow("status field") << "stOtherStrings" << "USBCOM_Status.Text"
                                  << "Brak połączenia" << "No connection";
    QTest::newRow("speed label edit") << "stOtherStrings" << "Edit_LabelDispSpeed.Text"
                                      << "Prędkosc" << "Speed";
    QTest::newRow("filter") << "stOtherStrings" << "SaveDialog.Filter" << "CSV files|*.csv"
                            << "CSV files|*.csv";
    QTest::newRow("version") << "stOtherStrings" << "JvHidDeviceController1.Version"
                             << "1.0.35" << "1.0.35";
    // The key contains blanks and is matched whole. The ampersand belongs to the text; in a
    // caption it marks the shortcut letter.
    QTest::newRow("dialog") << "stDlgsCaptions" << "No To All" << "N&o to All" << "N&o to All";
    QTest::newRow("collection") << "stCollections"
                                << "siLangCombo1.LanguageInfos[1].LanguageName" << "English"
                                << "";
    // clang-format on
}

void tst_TextTable::resourceTexts()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, polish);
    QFETCH(QString, english);
    // Checked before the texts because text() returns an empty string for an unknown key, which
    // looks just like an empty field such as the English text of TForm1. The message names the
    // missing key.
    QVERIFY2(m_table.find(section, key), qPrintable(key));
    QCOMPARE(m_table.text(section, key, 1), polish);
    QCOMPARE(m_table.text(section, key, 2), english);
}

// Looks at the raw bytes and not at the parsed table, because fromBytes() also accepts looser
// input. A bare LF, a blank line or a missing field would still parse, but is refused in the
// resource.
void tst_TextTable::resourceStorageForm()
{
    QFile file(TextTable::ResourcePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    QStringDecoder decoder(QStringDecoder::Utf8);
    // decoder(bytes) returns a proxy that decodes when it is turned into a QString, so this
    // assignment is what sets the state hasError() reads. Dropping the variable as unneeded would
    // leave the check with nothing to report.
    const QString decoded = decoder(bytes);
    QVERIFY2(!decoder.hasError(), "the table is not valid UTF-8");

    // With a line end at the very end, split('\n') leaves one empty last piece, which removeLast()
    // drops. Without this check an unterminated last line would be thrown away unexamined.
    QVERIFY(bytes.endsWith("\r\n"));
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast(); // after the final line end
    qsizetype sectionIndex = 0;
    for (const QByteArray &line : lines) {
        // Splitting at LF leaves the CR on each line. It is required here and chopped off, and a
        // further CR inside the line is refused.
        QVERIFY2(line.endsWith('\r'), line.constData());
        const QByteArray body = line.chopped(1);
        QVERIFY(!body.contains('\r'));
        // A line without 0x01 is a heading and must be the next name in SectionOrder. The bound is
        // checked first because at() must not be called past the end.
        if (!body.contains('\x01')) {
            QVERIFY2(sectionIndex < SectionOrder.size(), body.constData());
            QCOMPARE(QString::fromUtf8(body), SectionOrder.at(sectionIndex++));
            continue;
        }
        // Three separators with the last one closing the line make exactly three fields: key,
        // Polish, English. An empty English text still keeps its separator, so the line then ends
        // in two of them.
        QCOMPARE(body.count('\x01'), 3);
        QVERIFY2(body.endsWith('\x01'), body.constData());
    }
    // The loop only proves that the headings found are in order; this catches headings missing
    // from the end.
    QCOMPARE(sectionIndex, SectionOrder.size());
}

// The two sections run in parallel: entry i of stFonts and entry i of stCharSets belong to the
// same control and carry the same key.
void tst_TextTable::resourceFontsAndCharSets()
{
    const QList<TextTable::Entry> &fonts = m_table.entries(QStringLiteral("stFonts"));
    const QList<TextTable::Entry> &charSets = m_table.entries(QStringLiteral("stCharSets"));
    // Must come before the loop, which uses an index bounded by fonts.size() on charSets as well.
    QCOMPARE(fonts.size(), charSets.size());

    const QStringList families{QStringLiteral("MS Sans Serif"), QStringLiteral("Tahoma"), QStringLiteral("Arial")};
    for (qsizetype i = 0; i < fonts.size(); ++i) {
        const TextTable::Entry &font = fonts.at(i);
        const TextTable::Entry &charSet = charSets.at(i);
        QCOMPARE(charSet.key, font.key);
        QCOMPARE(font.english, font.polish);
        QVERIFY2(families.contains(font.polish), qPrintable(font.key));
        // Comparing the two conditions checks both directions: TForm1 must have MS Sans Serif, and
        // no other key may have it.
        QCOMPARE(font.polish == QLatin1String("MS Sans Serif"), font.key == QLatin1String("TForm1"));
        QCOMPARE(charSet.polish, QStringLiteral("EASTEUROPE_CHARSET"));
        QCOMPARE(charSet.english,
                 font.key == QLatin1String("PageControl1") ? QStringLiteral("EASTEUROPE_CHARSET")
                                                           : QStringLiteral("DEFAULT_CHARSET"));
    }
    // The loop would also pass if PageControl1 were absent, as its exception would then never be
    // taken. This makes sure that the entry exists.
    QVERIFY(m_table.find(QStringLiteral("stCharSets"), QStringLiteral("PageControl1")));
}

void tst_TextTable::resourceItemLists_data()
{
    // clang-format off
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("items");

    // The same list is expected in both languages. Items hold blanks, as in "100 / s.", so they
    // have to be quoted in the stored text, or splitCommaText() would cut them at each blank.
    const QStringList rates{"100 / s.", "50 / s.", "20 / s.", "10 / s.", "1 / s.",
                            "10 / min.", "1 / min", "10 / h.", "1 / h."};
    QTest::newRow("rates pl") << "ComboBox_AcquistionTime.Items" << 1 << rates;
    QTest::newRow("rates en") << "ComboBox_AcquistionTime.Items" << 2 << rates;
    QTest::newRow("modbus pl") << "ComboBoxModbusAddress.Items" << 1 << numbers(1, 99);
    QTest::newRow("modbus en") << "ComboBoxModbusAddress.Items" << 2 << numbers(1, 99);
    QTest::newRow("brightness") << "ComboBoxDisplay.Items" << 2 << numbers(0, 9);
    QTest::newRow("baud") << "ComboBoxBaudrate.Items" << 1
                          << QStringList{"9600", "19200", "38400", "57600", "115200"};
    QTest::newRow("input mode pl") << "ComboBoxInMode.Items" << 1
                                   << QStringList{"A-B (kwadratura)", "U-D (góra-dół)",
                                                  "D-C (kierunek-krok)"};
    // Blanks at the end of an item and runs of blanks inside it must survive the split, as in the
    // second, fourth and fifth items.
    QTest::newRow("reset mode pl")
        << "ComboBoxResetMode.Items" << 1
        << QStringList{"OFF - wyłączony", "RIS-impuls dodatni (0 ->+24V) ",
                       "FAL-impuls ujemny (+24 -> 0V)", "HI-stan wysoki  (+24V)",
                       "LO-stan niski     (0V)"};
    QTest::newRow("reset mode en")
        << "ComboBoxResetMode.Items" << 2
        << QStringList{"OFF - off", "RIS-risinge edge (0 ->+24V)", "FAL-falling edge (+24 ->0V)",
                       "HI   - high (+24V)", "LO  - low  (0V)"};
    QTest::newRow("speed unit en") << "ComboBoxSpeedUnit.Items" << 2
                                   << QStringList{"X/Sek", "X/Min", "X/Hour"};
    QTest::newRow("default display pl")
        << "ComboBoxDefaultDisp.Items" << 1
        << QStringList{"POS - licznik impulsow", "SPEED - prędkość", "CYCLE - licznik cykli"};
    // clang-format on
}

// Covers the stored text and the split together. commaText() tests the split alone, so a failure
// here while that one passes points to the resource.
void tst_TextTable::resourceItemLists()
{
    QFETCH(QString, key);
    QFETCH(int, language);
    QFETCH(QStringList, items);
    QCOMPARE(TextTable::splitCommaText(m_table.text(QStringLiteral("stMultiLines"), key, language)), items);
}

// Every row spells the same two entries, A with both texts and B with English only, so that one
// set of expectations serves them all.
void tst_TextTable::parseLineEnds_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("bytes");
    // The literal is broken before "En" because a hex escape takes in every hex digit that
    // follows: "\x01En" would read the E as part of the number. The split literals further down
    // are broken for the same reason.
    QTest::newRow("CR LF") << QByteArray("stCaptions\r\nA\x01Pl\x01" "En\x01\r\nB\x01\x01X\x01\r\n");
    QTest::newRow("LF") << QByteArray("stCaptions\nA\x01Pl\x01" "En\x01\nB\x01\x01X\x01\n");
    QTest::newRow("no final line end") << QByteArray("stCaptions\r\nA\x01Pl\x01" "En\x01\r\nB\x01\x01X\x01");
    // The mark must not become part of the first heading, and a blank line must not open a section
    // with an empty name; either would show in sectionNames().
    QTest::newRow("byte order mark, blank lines")
        << QByteArray("\xEF\xBB\xBFstCaptions\r\n\r\nA\x01Pl\x01" "En\x01\r\n\nB\x01\x01X\x01\r\n");
    // clang-format on
}

void tst_TextTable::parseLineEnds()
{
    QFETCH(QByteArray, bytes);
    const TextTable table = TextTable::fromBytes(bytes);
    QCOMPARE(table.sectionNames(), QStringList{"stCaptions"});
    QCOMPARE(table.entries("stCaptions").size(), 2);
    QCOMPARE(table.text("stCaptions", "A", 1), QStringLiteral("Pl"));
    QCOMPARE(table.text("stCaptions", "A", 2), QStringLiteral("En"));
    // B has two separators in a row. The empty field must keep its place: a split that skipped
    // empty parts would move "X" into the Polish text.
    QCOMPARE(table.text("stCaptions", "B", 1), QString());
    QCOMPARE(table.text("stCaptions", "B", 2), QStringLiteral("X"));
}

// An entry before the first heading and an entry with an empty key are dropped. Missing fields
// read as empty, a last field without its separator is still taken, and fields after the English
// one are ignored.
void tst_TextTable::parseMalformedLines()
{
    const QByteArray bytes("Orphan\x01"
                           "before any section\x01\x01\r\n"
                           "stHints\r\n"
                           "OnlyKey\x01\r\n"
                           "OnePolish\x01Tylko\r\n"
                           "\x01no key\x01\x01\r\n"
                           "Extra\x01P\x01"
                           "E\x01"
                           "ignored\x01\r\n"
                           "Bad\x01\xC3\x01\xFF\xFE\x01\r\n");
    const TextTable table = TextTable::fromBytes(bytes);
    // The orphan line must not create a section of its own either.
    QCOMPARE(table.sectionNames(), QStringList{"stHints"});
    QStringList keys;
    for (const TextTable::Entry &e : table.entries("stHints"))
        keys.append(e.key);
    QCOMPARE(keys, (QStringList{"OnlyKey", "OnePolish", "Extra", "Bad"}));
    QCOMPARE(table.text("stHints", "OnlyKey", 1), QString());
    QCOMPARE(table.text("stHints", "OnePolish", 1), QStringLiteral("Tylko"));
    QCOMPARE(table.text("stHints", "OnePolish", 2), QString());
    QCOMPARE(table.text("stHints", "Extra", 2), QStringLiteral("E"));
    // Invalid UTF-8 is replaced, not dropped, and does not bleed into the
    // next field.
    QCOMPARE(table.text("stHints", "Bad", 1), QString(QChar::ReplacementCharacter));
    // Asks only for some text, leaving open how many replacement characters two invalid bytes turn
    // into.
    QVERIFY(!table.text("stHints", "Bad", 2).isEmpty());
}

// Entries keep file order and are not sorted, so IDS_9 stays before IDS_1. The first of two equal
// keys in a section wins: IDS_9 gives "nine", and the later "repeat" is not listed. A heading that
// comes again continues its section, so IDS_5 joins stStrings, which keeps its first place. The
// same key in another section is a separate entry.
void tst_TextTable::parseOrderAndRepeatedKeys()
{
    const QByteArray bytes("stStrings\r\n"
                           "IDS_9\x01"
                           "dziewiec\x01nine\x01\r\n"
                           "IDS_1\x01jeden\x01one\x01\r\n"
                           "IDS_9\x01powtorka\x01repeat\x01\r\n"
                           "stCaptions\r\n"
                           "IDS_1\x01podpis\x01"
                           "caption\x01\r\n"
                           "stStrings\r\n"
                           "IDS_5\x01piec\x01"
                           "five\x01\r\n");
    const TextTable table = TextTable::fromBytes(bytes);
    QCOMPARE(table.sectionNames(), (QStringList{"stStrings", "stCaptions"}));
    QStringList keys;
    for (const TextTable::Entry &e : table.entries("stStrings"))
        keys.append(e.key);
    QCOMPARE(keys, (QStringList{"IDS_9", "IDS_1", "IDS_5"}));
    QCOMPARE(table.text("stStrings", "IDS_9", 2), QStringLiteral("nine"));
    QCOMPARE(table.text("stStrings", "IDS_1", 1), QStringLiteral("jeden"));
    QCOMPARE(table.text("stCaptions", "IDS_1", 1), QStringLiteral("podpis"));
}

// Has no expected texts: it checks that parsing and splitting get through arbitrary input and that
// what the table lists can also be found. The seed is fixed, so a failing round comes back on the
// next run.
void tst_TextTable::parseAnyBytes()
{
    // Random bytes weighted towards the characters the parser looks at.
    QRandomGenerator random(20130307);
    // A plain char array without a closing terminator, so sizeof gives the number of choices. The
    // '\0' at the end is one of them on purpose.
    const char alphabet[] = {'\x01', '\r', '\n', '"', ',', ' ', 'a', 's', 't', '\xC5', '\x82', '\xFF', '\0'};
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 199, as bounded() excludes its limit. The bytes may start
        // uninitialized because the loop writes each one before parsing.
        QByteArray bytes(random.bounded(200), Qt::Uninitialized);
        for (char &c : bytes)
            c = random.bounded(3) == 0 ? char(random.bounded(256)) : alphabet[random.bounded(int(sizeof alphabet))];
        const TextTable table = TextTable::fromBytes(bytes);
        for (const QString &section : table.sectionNames()) {
            for (const TextTable::Entry &e : table.entries(section)) {
                QVERIFY(!e.key.isEmpty());
                QVERIFY(table.find(section, e.key));
                // The results are dropped; the calls only have to return for whatever text came
                // out, unclosed quotes included.
                TextTable::splitCommaText(e.polish);
                TextTable::splitCommaText(e.english);
            }
        }
    }
    // Empty input and a file that cannot be opened both give an empty table, so callers can test
    // isEmpty() in either case.
    QVERIFY(TextTable::fromBytes(QByteArray()).isEmpty());
    QVERIFY(TextTable::fromFile(QStringLiteral("/nonexistent/texts.txt")).isEmpty());
}

// Tries an unknown key, an unknown section and an unknown language in turn. QCOMPARE takes a null
// and an empty QString as equal, so these lines ask for no text, not for a null string.
void tst_TextTable::unknownLookups()
{
    QCOMPARE(m_table.text("stStrings", "IDS_71", 1), QString());
    QCOMPARE(m_table.text("stNothing", "IDS_70", 1), QString());
    QVERIFY(m_table.entries("stNothing").isEmpty());
    QVERIFY(!m_table.find("stStrings", "IDS_113"));
    // Only languages 1 and 2 exist.
    QCOMPARE(m_table.text("stStrings", "IDS_70", 0), QString());
    QCOMPARE(m_table.text("stStrings", "IDS_70", 3), QString());
}

void tst_TextTable::commaText_data()
{
    // clang-format off
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("roundTrip"); // joinCommaText(items) gives text back

    QTest::newRow("plain") << "0,1,2" << QStringList{"0", "1", "2"} << true;
    QTest::newRow("quoted blanks") << "\"Mode 0\",\"Mode 1\"" << QStringList{"Mode 0", "Mode 1"} << true;
    QTest::newRow("mixed") << "X/Sek,\"A B\",Y" << QStringList{"X/Sek", "A B", "Y"} << true;
    // Inside a quoted item a doubled quote stands for one quote, so the pair around hi does not
    // end the item.
    QTest::newRow("inner quote") << "\"say \"\"hi\"\"\",x" << QStringList{"say \"hi\"", "x"} << true;
    QTest::newRow("comma inside") << "\"A,B input\"" << QStringList{"A,B input"} << true;
    QTest::newRow("edge blanks") << "\" lead\",\"trail \"" << QStringList{" lead", "trail "} << true;
    QTest::newRow("empty item") << "a,\"\",b" << QStringList{"a", "", "b"} << true;
    // An empty text is a list of no items. A single empty item has to be written as two quotes, as
    // in the row above.
    QTest::newRow("empty text") << "" << QStringList{} << true;
    QTest::newRow("unquoted blank splits") << "a b,c" << QStringList{"a", "b", "c"} << false;
    // The comma announces one more item, which is empty. Joining writes it as a,"" and so does not
    // give the original text back; the rows around it differ from the joined form in a similar
    // way.
    QTest::newRow("trailing comma") << "a," << QStringList{"a", ""} << false;
    QTest::newRow("unterminated quote") << "\"abc" << QStringList{"abc"} << false;
    // clang-format on
}

void tst_TextTable::commaText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QFETCH(bool, roundTrip);
    QCOMPARE(TextTable::splitCommaText(text), items);
    if (roundTrip)
        QCOMPARE(TextTable::joinCommaText(items), text);
    // Holds for each row, also those without a round trip: "a," splits into "a" and "", joins to
    // a,"" and splits into the same two items again.
    QCOMPARE(TextTable::splitCommaText(TextTable::joinCommaText(items)), items);
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_TextTable)
#include "tst_TextTable.moc"
