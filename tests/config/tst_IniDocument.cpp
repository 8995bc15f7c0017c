// The settings file's content in memory: bytes in, bytes out, no file. The
// reading and layout rules are shown through a real file in tst_IniFile; here
// what the bytes themselves decide: the encoding of the whole file, and that
// a document read and written unchanged gives back its bytes.

#include "config/IniDocument.h"
#include "config/SystemCodePage.h"

#include <QtTest>

using norvik::IniDocument;

class TestIniDocument : public QObject
{
    Q_OBJECT

private slots:
    void unchangedDocumentWritesItsBytesBack_data();
    void unchangedDocumentWritesItsBytesBack();
    void encodingOfTheWholeFile_data();
    void encodingOfTheWholeFile();
    void writesStayInTheDocument();
    void writtenInTheSystemCodePage();
};

void TestIniDocument::unchangedDocumentWritesItsBytesBack_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("CR LF") << QByteArray("[Options]\r\nLanguage=1\r\n");
    QTest::newRow("LF, blanks and comments") << QByteArray("; c\n  [ A ]  \n k = v \n\n;x=1\n");
    QTest::newRow("CR alone and mixed ends") << QByteArray("[A]\rk=1\nj=2\r\n\r\r\n");
    QTest::newRow("no final line end") << QByteArray("[A]\r\nk=1");
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[A]\r\nk=\xC4\x85\r\n");
    QTest::newRow("stray lines") << QByteArray("no section\n[broken\n=\n]\n[A]x\n\x1A");
    QTest::newRow("NUL and control bytes") << QByteArray("[A]\nk=a\0b\x01\x7F\n", 12);
    QTest::newRow("four-byte UTF-8") << QByteArray("[A]\nk=\xF0\x9F\x98\x80\n");
    // U+FEFF is a byte order mark only at the very start; anywhere else,
    // a second mark included, it is part of the text and stays.
    QTest::newRow("U+FEFF inside a value") << QByteArray("[A]\nk=a\xEF\xBB\xBF" "b\n");
    QTest::newRow("a second byte order mark") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[A]\r\nk=1\r\n");
    // clang-format on
}

void TestIniDocument::unchangedDocumentWritesItsBytesBack()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(IniDocument::FromBytes(bytes).ToBytes(), bytes);
}

void TestIniDocument::encodingOfTheWholeFile_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("value"); // the bytes after "[S]\r\nK="
    QTest::addColumn<QString>("read");

    QTest::newRow("UTF-8") << QByteArray("Pr\xC4\x99" "dko\xC5\x9B\xC4\x87") << QStringLiteral("Prędkość");
    QTest::newRow("Windows-1250") << QByteArray("Pr\xEA" "dko\x9C\xE6") << QStringLiteral("Prędkość");
    // One byte that is no UTF-8 makes the whole file Windows-1250, so a
    // UTF-8 sequence elsewhere in it reads as two Windows-1250 letters.
    QTest::newRow("one stray byte decides") << QByteArray("\xC4\x85 \xB9") << QStringLiteral("Ä… ą");
    QTest::newRow("overlong form is no UTF-8") << QByteArray("\xC0\xAF") << QStringLiteral("ŔŻ");
    QTest::newRow("surrogate is no UTF-8") << QByteArray("\xED\xA0\x80") << QStringLiteral("í\u00A0€");
    QTest::newRow("beyond U+10FFFF is no UTF-8") << QByteArray("\xF4\x90\x80\x80") << QStringLiteral("ô\u0090€€");
    QTest::newRow("cut sequence at the end") << QByteArray("a\xC4") << QStringLiteral("aÄ");
    QTest::newRow("unassigned Windows-1250 bytes kept") << QByteArray("\x81\x98") << QStringLiteral("\u0081\u0098");
    QTest::newRow("U+FEFF is a character") << QByteArray("a\xEF\xBB\xBF" "b") << QStringLiteral("a\uFEFFb");
    // clang-format on
}

// Read as the start reads it, then written back: UTF-8 afterwards on Linux
// (in the system's code page on Windows: writtenInTheSystemCodePage).
void TestIniDocument::encodingOfTheWholeFile()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, read);

    IniDocument document = IniDocument::FromBytes("[S]\r\nK=" + value + "\r\n");
    QCOMPARE(document.ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()), read);
    document.WriteInteger(QStringLiteral("S"), QStringLiteral("N"), 1);
    const QByteArray written = document.ToBytes();
    if (!norvik::EncodeSystemCodePage(u"K"))
        QCOMPARE(written, "[S]\r\nK=" + read.toUtf8() + "\r\nN=1\r\n");
    QCOMPARE(IniDocument::FromBytes(written).ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()), read);
}

// Several writes change the document one after the other, as the same writes
// through the file did, and are in the bytes only when asked for.
void TestIniDocument::writesStayInTheDocument()
{
    const QByteArray before = "[B]\nx=1";
    IniDocument document = IniDocument::FromBytes(before);
    const IniDocument untouched = document;
    document.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
    document.WriteBool(QStringLiteral("b"), QStringLiteral("X"), false);
    document.WriteInteger(QStringLiteral("A"), QStringLiteral("K"), -1);
    document.WriteString(QStringLiteral("B"), QStringLiteral("y"), QStringLiteral("\"q\""));

    QCOMPARE(document.ToBytes(), QByteArray("[B]\nx=0\ny=\"q\"\n[A]\nk=-1\n"));
    QCOMPARE(document.ReadString(QStringLiteral("b"), QStringLiteral("Y"), QString()), QStringLiteral("q"));
    QCOMPARE(untouched.ToBytes(), before); // a copy is a document of its own
}

// On a Polish Windows (code page 1250) the file is written in Windows-1250,
// as the counter's older software reads it: a file from our Linux build too.
// Text that the code page cannot hold is written as UTF-8, not lost; a file
// that began with a byte order mark stays UTF-8.
void TestIniDocument::writtenInTheSystemCodePage()
{
    if (norvik::EncodeSystemCodePage(u"\u0119") != QByteArray("\xEA"))
        QSKIP("the system has no Windows-1250 code page (Linux, or another Windows locale)");

    IniDocument fromLinux = IniDocument::FromBytes("[S]\r\nK=Pr\xC4\x99"
                                                   "dko\xC5\x9B\xC4\x87\r\n");
    fromLinux.WriteInteger(QStringLiteral("S"), QStringLiteral("N"), 1);
    QCOMPARE(fromLinux.ToBytes(),
             QByteArray("[S]\r\nK=Pr\xEA"
                        "dko\x9C\xE6\r\nN=1\r\n"));

    IniDocument beyond = IniDocument::FromBytes("[S]\r\nK=a\r\n");
    beyond.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("\u0119 \u263A"));
    QCOMPARE(beyond.ToBytes(), QByteArray("[S]\r\nK=\xC4\x99 \xE2\x98\xBA\r\n"));

    const QByteArray marked = "\xEF\xBB\xBF[S]\r\nK=\xC4\x99\r\n";
    QCOMPARE(IniDocument::FromBytes(marked).ToBytes(), marked);
}

QTEST_GUILESS_MAIN(TestIniDocument)
#include "tst_IniDocument.moc"
