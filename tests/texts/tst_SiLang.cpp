/*
 * Tests the language switch on a window built by hand from the real control names. A typical test
 * creates a Window, binds a SiLang to its root, calls setActiveLanguage with 1 for Polish or 2 for
 * English, and then reads captions, lists, tooltips or fonts back from the widgets. Signal spies
 * attached at the end of the Window constructor show whether a switch would have run program
 * handlers. Some tests feed a small table written as bytes, to reach cases such as an empty
 * English text or a shortened list.
 */
#include "texts/SiLang.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <vector>

using norvik::SiLang;
using norvik::TextTable;

namespace {

// Our header strips are QLabel subclasses; the switch must reach them too.
class HeaderStrip : public QLabel
{
public:
    using QLabel::QLabel;
};

// A cut-down window with the real control names and their Polish design
// texts, as the forms create them.
struct Window
{
    QWidget root;
    QTabWidget *pages = nullptr;
    QComboBox *language = nullptr;
    QComboBox *inMode = nullptr;
    QComboBox *resetMode = nullptr;
    QComboBox *rate = nullptr;
    QComboBox *modbus = nullptr;
    // Declared after root, so the spies are destroyed before the widgets they watch.
    std::vector<std::unique_ptr<QSignalSpy>> spies;

    // The new widget belongs to its parent, root by default, and is deleted with it. The object
    // name is the key by which find() reaches it.
    template<typename T>
    T *add(const char *name, QWidget *parent = nullptr)
    {
        auto *w = new T(parent ? parent : &root);
        w->setObjectName(QLatin1String(name));
        return w;
    }

    // Filling an empty combo box selects its first item, so the wanted index is set after the
    // items.
    QComboBox *combo(const char *name, const QStringList &items, int selected)
    {
        auto *c = add<QComboBox>(name);
        c->addItems(items);
        c->setCurrentIndex(selected);
        return c;
    }

    Window()
    {
        root.setObjectName(QStringLiteral("Form1"));
        root.setWindowTitle(QStringLiteral("NORVIK-PC v1.01"));

        pages = add<QTabWidget>("PageControl1");
        const char *pageNames[] = {"TabSheet_Measure", "TabSheet_Configuration", "Program", "TabSheet_Info"};
        const char *pageTexts[] = {"Pomiary", "Ustawienia", "Program", "Info"};
        for (int i = 0; i < 4; ++i) {
            auto *page = new QWidget;
            page->setObjectName(QLatin1String(pageNames[i]));
            // The page has no parent until addTab takes it over, which also makes it reachable
            // from root. Its caption lives in the tab, at the index it is added under:
            // TabSheet_Configuration is tab 1.
            pages->addTab(page, QString::fromUtf8(pageTexts[i]));
        }

        auto *header = add<HeaderStrip>("Label_ActualVal");
        header->setText(QStringLiteral("Pozycja"));
        // fontFamilyOnly() expects the switch to replace the family and to leave these 16 pixels
        // and the bold weight alone.
        QFont headerFont(QStringLiteral("DejaVu Sans"));
        headerFont.setPixelSize(16);
        headerFont.setBold(true);
        header->setFont(headerFont);
        header->setGeometry(8, 4, 545, 25);

        auto *speed = add<QLabel>("Label_Speed");
        speed->setText(QStringLiteral("Prędkosć"));
        speed->setToolTip(QStringLiteral("Licznik prędkosci (czestotliwosci impulsow)"));

        auto *mode = add<QLabel>("Label_PKMode");
        mode->setText(QStringLiteral("Tryb pracy "));
        mode->setGeometry(63, 176, 60, 13);

        add<QLabel>("Label2")->setText(QStringLiteral("1. P1"));

        auto *filter = add<QCheckBox>("ChekBox_Filter");
        filter->setText(QStringLiteral("Filtracja"));
        filter->setChecked(true);
        filter->setToolTip(QStringLiteral("Filtracja włączona - maksymalna częstotlwosc sygnalu wejsciowego 100Khz"));

        add<QPushButton>("Button_FactorSettings")->setText(QStringLiteral("   Ustawienia fabryczne"));
        add<QGroupBox>("Label_DataAcqParam")->setTitle(QStringLiteral("Rejestruj do pliku:"));

        language = combo("siLangCombo1", {"Polski", "English"}, 0);
        // The selections in this list and the next ones are away from the first entry (2, 1, 5 and
        // 41), so a switch that refills a list and falls back to index 0 is noticed.
        inMode = combo("ComboBoxInMode", {"A-B (kwadratura)", "U-D (góra-dół)", "D-C (kierunek-krok)"}, 2);
        resetMode = combo("ComboBoxResetMode",
                          {"OFF - wyłączony", "RIS-impuls dodatni (0 ->+24V) ", "FAL-impuls ujemny (+24 -> 0V)",
                           "HI-stan wysoki  (+24V)", "LO-stan niski     (0V)"},
                          1);
        resetMode->setToolTip(QStringLiteral("Reakcja na sygnał resetu RST "));
        rate = combo(
            "ComboBox_AcquistionTime",
            {"100 / s.", "50 / s.", "20 / s.", "10 / s.", "1 / s.", "10 / min.", "1 / min", "10 / h.", "1 / h."}, 5);
        rate->setToolTip(QStringLiteral("Prędkosć zapisu pomiarow do pliku. Maksymalnie 100 "
                                        "pomiarow/sekunde, minimalnie 1/godzine."));
        QStringList addresses;
        for (int i = 1; i <= 99; ++i)
            addresses.append(QString::number(i));
        // Items count from 0 and addresses from 1, so index 41 selects the address 42.
        modbus = combo("ComboBoxModbusAddress", addresses, 41);

        // The label edit holds a user's own text; the table's wins at a switch.
        add<QLineEdit>("Edit_LabelDispPosition")->setText(QStringLiteral("Moja pozycja"));
        // Data fields, as they look with a counter attached and recording on.
        add<QLineEdit>("Edit_FileName")->setText(QStringLiteral("/home/jan/pomiary.csv"));
        add<QLineEdit>("USBCOM_Status")->setText(QStringLiteral("Połączono z NORVIK ver.1,01"));
        add<QLineEdit>("Edit_P1")->setText(QStringLiteral("12,50"));
        auto *divider = add<QLineEdit>("Edit_DIV");
        divider->setText(QStringLiteral("10"));
        divider->setToolTip(QStringLiteral("Wartosc wskazywana = impulsy zliczone / Dzielnik "));

        // Last, because it spies on the widgets that exist by now, and so that the texts set above
        // are not counted as signals.
        watchSignals();
    }

    // Every signal through which a program handler could run.
    void watchSignals()
    {
        const auto spy = [this](auto *object, auto signal) {
            spies.push_back(std::make_unique<QSignalSpy>(object, signal));
        };
        spy(&root, &QWidget::windowTitleChanged);
        spy(pages, &QTabWidget::currentChanged);
        for (QComboBox *c : root.findChildren<QComboBox *>()) {
            spy(c, &QComboBox::currentIndexChanged);
            spy(c, &QComboBox::currentTextChanged);
            spy(c, &QComboBox::activated);
        }
        for (QLineEdit *e : root.findChildren<QLineEdit *>()) {
            spy(e, &QLineEdit::textChanged);
            spy(e, &QLineEdit::textEdited);
        }
        for (QAbstractButton *b : root.findChildren<QAbstractButton *>()) {
            spy(b, &QAbstractButton::clicked);
            spy(b, &QAbstractButton::toggled);
        }
    }

    // For tests that change widgets themselves before the switch, whose own signals must not count
    // against it.
    void forgetSignals()
    {
        for (const auto &s : spies)
            s->clear();
    }

    // Adds up the emissions over the spies; 0 after a switch means that none of the watched
    // signals got out.
    qsizetype signalsSeen() const
    {
        qsizetype n = 0;
        for (const auto &s : spies)
            n += s->count();
        return n;
    }

    // Returns null when no widget of that type has the name. Several tests use the result
    // unchecked, so their names must match the constructor's.
    template<typename T = QWidget>
    T *find(const QString &name)
    {
        return root.findChild<T *>(name);
    }

    // Everything the switch may touch, by control.
    QMap<QString, QString> snapshot()
    {
        // Two snapshots can be compared with ==: one string per object name, made of tooltip, font
        // and the content that the widget's class has.
        QMap<QString, QString> s;
        s.insert(QStringLiteral("title"), root.windowTitle());
        for (int i = 0; i < pages->count(); ++i)
            s.insert(pages->widget(i)->objectName(), pages->tabText(i));
        for (QWidget *w : root.findChildren<QWidget *>()) {
            // Unnamed widgets would share one key, and names starting with qt_ belong to Qt's own
            // inner parts.
            const QString name = w->objectName();
            if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
                continue;
            QString value = w->toolTip() + QLatin1Char('|') + w->font().family() + QLatin1Char('|')
                + QString::number(w->font().pixelSize());
            // Buttons add their state after the caption, so the ticked filter box ends in
            // Filtracja1 and a lost tick would change the value.
            if (auto *l = qobject_cast<QLabel *>(w))
                value += l->text();
            else if (auto *b = qobject_cast<QAbstractButton *>(w))
                value += b->text() + QString::number(b->isChecked());
            else if (auto *g = qobject_cast<QGroupBox *>(w))
                value += g->title();
            else if (auto *e = qobject_cast<QLineEdit *>(w))
                value += e->text();
            else if (auto *c = qobject_cast<QComboBox *>(w)) {
                // The comma after an item keeps the borders visible, and the index at the end
                // catches a moved selection: items x and y with x selected give x,y,0.
                for (int i = 0; i < c->count(); ++i)
                    value += c->itemText(i) + QLatin1Char(',');
                value += QString::number(c->currentIndex());
            }
            s.insert(name, value);
        }
        return s;
    }
};

// Reads the visible text of a control, whichever of the handled classes it has. A wrong name gives
// a marker text, so the comparison in the test fails readably instead of using a null pointer.
QString captionOf(Window &window, const QString &name)
{
    QWidget *w = window.find(name);
    if (!w)
        return QStringLiteral("<missing>");
    // A page is a plain QWidget without text of its own, so the tabs are asked first; indexOf
    // gives -1 for what is not a page.
    const int tab = window.pages->indexOf(w);
    if (tab >= 0)
        return window.pages->tabText(tab);
    // HeaderStrip has no meta object of its own, and the cast accepts it as the QLabel it derives
    // from.
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->title();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    return QStringLiteral("<no caption>");
}

QStringList itemsOf(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

} // namespace

// Qt Test calls a function ending in _data first and then runs its partner once per row. The tests
// build their widgets and their SiLang locally, so a language or text left by one row does not
// reach the next.
class tst_SiLang : public QObject
{
    Q_OBJECT

private slots:
    void startsInPolish();
    void englishTexts_data();
    void englishTexts();
    void englishAndBackRestores();
    void dataFieldsOnlyAtStartUp_data();
    void dataFieldsOnlyAtStartUp();
    void windowCaption();
    void fontFamilyOnly();
    void languageSelectorNames();
    void hiddenAndRemovedPages();
    void emptyAndEqualTextsLeaveProperties();
    void outOfRange_data();
    void outOfRange();
    void unchangedLanguageDoesNothing();
    void messageLookup_data();
    void messageLookup();
};

// No window is bound here: the starting language and the message lookup work without one.
void tst_SiLang::startsInPolish()
{
    SiLang lang;
    QCOMPARE(lang.ActiveLanguage(), 1);
    QVERIFY(!lang.table().isEmpty());
    QCOMPARE(lang.GetTextOrDefault(QStringLiteral("IDS_73")), QStringLiteral("Połączony"));
}

// The rows go through the widget kinds one by one and include two texts that read the same in both
// languages.
void tst_SiLang::englishTexts_data()
{
    // clang-format off
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("english");

    QTest::newRow("page") << "TabSheet_Measure" << "Measurement";
    QTest::newRow("page same") << "Program" << "Program";
    QTest::newRow("header strip") << "Label_ActualVal" << "Positions";
    QTest::newRow("label") << "Label_Speed" << "Speed";
    QTest::newRow("same in both") << "Label2" << "1. P1";
    QTest::newRow("check box") << "ChekBox_Filter" << "Filter";
    QTest::newRow("button") << "Button_FactorSettings" << "Factory settings";
    QTest::newRow("group box") << "Label_DataAcqParam" << "Save to file";
    QTest::newRow("label edit") << "Edit_LabelDispPosition" << "Position";
    // clang-format on
}

void tst_SiLang::englishTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, english);
    Window window;
    SiLang lang(&window.root);
    lang.setActiveLanguage(2);
    QCOMPARE(lang.ActiveLanguage(), 2);
    QCOMPARE(captionOf(window, name), english);
}

void tst_SiLang::englishAndBackRestores()
{
    Window window;
    // The constructor's Moja pozycja would not survive the switch, so the field starts from the
    // Polish text that the table puts back.
    window.find<QLineEdit>(QStringLiteral("Edit_LabelDispPosition"))->setText(QStringLiteral("Pozycja"));
    // Font names read the same in both languages; start from the table's.
    QWidget *header = window.find(QStringLiteral("Label_ActualVal"));
    QFont headerFont = header->font();
    headerFont.setFamily(QStringLiteral("Arial"));
    header->setFont(headerFont);
    // The setText above has already emitted textChanged, which must not count against the switch.
    window.forgetSignals();
    const QMap<QString, QString> polish = window.snapshot();
    const QRect modeGeometry = window.find(QStringLiteral("Label_PKMode"))->geometry();
    SiLang lang(&window.root);

    lang.setActiveLanguage(2);
    QCOMPARE(window.find(QStringLiteral("Label_Speed"))->toolTip(),
             QStringLiteral("Speed display (frequency of pulses)"));
    QCOMPARE(window.rate->toolTip(),
             QStringLiteral("Measurements speed record to a file. Maks 100 measurements / second, "
                            "min 1/hour."));
    QCOMPARE(itemsOf(window.inMode), (QStringList{"A-B (quadrature)", "U-D (up-down)", "D-C (dir-step)"}));
    QCOMPARE(window.resetMode->itemText(3), QStringLiteral("HI   - high (+24V)"));
    // Each list keeps its selected entry.
    QCOMPARE(window.inMode->currentIndex(), 2);
    QCOMPARE(window.resetMode->currentIndex(), 1);
    QCOMPARE(window.rate->currentIndex(), 5);
    QCOMPARE(window.modbus->currentIndex(), 41);
    QCOMPARE(window.modbus->count(), 99);
    // The check box state is data: only its caption changes.
    QVERIFY(window.find<QCheckBox>(QStringLiteral("ChekBox_Filter"))->isChecked());
    // A longer caption does not resize a hand-placed label.
    QCOMPARE(captionOf(window, QStringLiteral("Label_PKMode")), QStringLiteral("Operating mode"));
    QCOMPARE(window.find(QStringLiteral("Label_PKMode"))->geometry(), modeGeometry);

    lang.setActiveLanguage(1);
    QMap<QString, QString> back = window.snapshot();
    // The window caption is the one text that does not come back: the
    // Polish entry is the bare program name.
    QCOMPARE(back.take(QStringLiteral("title")), QStringLiteral("NORVIK-PC"));
    QMap<QString, QString> expected = polish;
    expected.remove(QStringLiteral("title"));
    // Going through the controls singly lets a failure name the control. Comparing the sizes
    // afterwards catches a control that exists only in the new snapshot.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(back.value(it.key()) == it.value(),
                 qPrintable(it.key() + QStringLiteral(": ") + back.value(it.key())));
    QCOMPARE(back.size(), expected.size());
    // The title did change and list items were rewritten, so a count of 0 means the switch holds
    // signals back, not that there was nothing to report.
    QCOMPARE(window.signalsSeen(), 0);
}

void tst_SiLang::dataFieldsOnlyAtStartUp_data()
{
    // clang-format off
    QTest::addColumn<bool>("startUp");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("p1");
    QTest::addColumn<QString>("div");

    // The expected texts are those the Window constructor put in, so the fields must come through
    // untouched.
    QTest::newRow("user switch") << false << "/home/jan/pomiary.csv"
                                 << "Połączono z NORVIK ver.1,01" << "12,50" << "10";
    // Here the table's English entries replace the constructor's texts in the four fields.
    QTest::newRow("start-up switch") << true << "Savefile path" << "No connection" << "0" << "0";
    // clang-format on
}

void tst_SiLang::dataFieldsOnlyAtStartUp()
{
    QFETCH(bool, startUp);
    QFETCH(QString, fileName);
    QFETCH(QString, status);
    QFETCH(QString, p1);
    QFETCH(QString, div);

    Window window;
    SiLang lang(&window.root);
    lang.setActiveLanguage(2, startUp);
    QCOMPARE(window.find<QLineEdit>(QStringLiteral("Edit_FileName"))->text(), fileName);
    QCOMPARE(window.find<QLineEdit>(QStringLiteral("USBCOM_Status"))->text(), status);
    QCOMPARE(window.find<QLineEdit>(QStringLiteral("Edit_P1"))->text(), p1);
    QCOMPARE(window.find<QLineEdit>(QStringLiteral("Edit_DIV"))->text(), div);
    // The label edits follow the table at every switch, and a list's text
    // entry never moves its selection.
    QCOMPARE(window.find<QLineEdit>(QStringLiteral("Edit_LabelDispPosition"))->text(), QStringLiteral("Position"));
    QCOMPARE(window.rate->currentText(), QStringLiteral("10 / min."));
    // Holds for both rows, even though the start-up one rewrites four line edits that are watched
    // for textChanged.
    QCOMPARE(window.signalsSeen(), 0);
}

void tst_SiLang::windowCaption()
{
    Window window;
    SiLang lang(&window.root);
    lang.setActiveLanguage(2);
    // The English switch leaves the version in the title; the switch back to Polish is what cuts
    // it to the bare name.
    QCOMPARE(window.root.windowTitle(), QStringLiteral("NORVIK-PC v1.01"));
    lang.setActiveLanguage(1);
    QCOMPARE(window.root.windowTitle(), QStringLiteral("NORVIK-PC"));
}

void tst_SiLang::fontFamilyOnly()
{
    Window window;
    QWidget *label2 = window.find(QStringLiteral("Label2"));
    const QFont inherited = label2->font();
    SiLang lang(&window.root);
    lang.setActiveLanguage(2);

    // The constructor gave this label DejaVu Sans, so Arial can only come from the switch.
    const QFont font = window.find(QStringLiteral("Label_ActualVal"))->font();
    QCOMPARE(font.family(), QStringLiteral("Arial"));
    QCOMPARE(font.pixelSize(), 16);
    QVERIFY(font.bold());
    // A control that follows its parent's font keeps following it.
    QVERIFY(!label2->testAttribute(Qt::WA_SetFont));
    QCOMPARE(label2->font(), inherited);
}

void tst_SiLang::languageSelectorNames()
{
    Window window;
    // A text unlike Polski shows which switch writes the item: after English the mark is still
    // there, after Polish it has become Polski.
    window.language->setItemText(0, QStringLiteral("?"));
    window.forgetSignals();
    SiLang lang(&window.root);
    lang.setActiveLanguage(2);
    // The English names of the selector's items are empty: nothing changes.
    QCOMPARE(itemsOf(window.language), (QStringList{"?", "English"}));
    lang.setActiveLanguage(1);
    QCOMPARE(itemsOf(window.language), (QStringList{"Polski", "English"}));
    QCOMPARE(window.language->currentIndex(), 0);
    QCOMPARE(window.signalsSeen(), 0);
}

void tst_SiLang::hiddenAndRemovedPages()
{
    Window window;
    QWidget *settings = window.find(QStringLiteral("TabSheet_Configuration"));
    // Hiding keeps the page at index 1, while removeTab below takes Info out of the tabs and
    // leaves three.
    window.pages->setTabVisible(1, false);
    QWidget *info = window.find(QStringLiteral("TabSheet_Info"));
    window.pages->removeTab(window.pages->indexOf(info));

    SiLang lang(&window.root);
    lang.setActiveLanguage(2);
    // A hidden tab is translated too, so its caption is right when it is shown later.
    QCOMPARE(window.pages->tabText(1), QStringLiteral("Settings"));
    QVERIFY(!window.pages->isTabVisible(1));
    QCOMPARE(window.pages->count(), 3);
    QCOMPARE(window.pages->indexOf(info), -1);
    QCOMPARE(window.pages->widget(1), settings);
}

void tst_SiLang::emptyAndEqualTextsLeaveProperties()
{
    QWidget root;
    auto *label = new QLabel(QStringLiteral("etykieta"), &root);
    label->setObjectName(QStringLiteral("Label_A"));
    label->setToolTip(QStringLiteral("podpowiedz"));
    auto *edit = new QLineEdit(QStringLiteral("Same"), &root);
    edit->setObjectName(QStringLiteral("Edit_B"));
    edit->setModified(true);
    edit->setCursorPosition(2);
    auto *list = new QComboBox(&root);
    list->setObjectName(QStringLiteral("List_C"));
    list->addItems({"a", "b", "c"});
    // Index 2 is the last of three items; the English list has two, so nothing is left at that
    // index.
    list->setCurrentIndex(2);

    // Under a section heading, a line holds a name, the Polish and the English text, each closed
    // by the byte 1. The literals are split where the next letter is a hex digit: in \x01etykieta
    // the e would be read as part of the escape. Missing_Control names no widget, which the switch
    // must pass over without failing.
    const QByteArray bytes("stCaptions\r\n"
                           "Label_A\x01"
                           "etykieta\x01\x01\r\n"
                           "Edit_B\x01Same\x01Same\x01\r\n"
                           "Missing_Control\x01"
                           "brak\x01missing\x01\r\n"
                           "stHints\r\n"
                           "Label_A\x01podpowiedz\x01\x01\r\n"
                           "stMultiLines\r\n"
                           "List_C.Items\x01"
                           "a,b,c\x01x,y\x01\r\n"
                           "stOtherStrings\r\n"
                           "Edit_B.Text\x01Same\x01Same\x01\r\n");
    SiLang lang(TextTable::fromBytes(bytes), &root);
    lang.setActiveLanguage(2);
    QCOMPARE(label->text(), QStringLiteral("etykieta"));
    QCOMPARE(label->toolTip(), QStringLiteral("podpowiedz"));
    // Not set again: setText would clear the modified flag and move the cursor.
    QVERIFY(edit->isModified());
    QCOMPARE(edit->cursorPosition(), 2);
    // A shorter list cannot keep an index past its end.
    QCOMPARE(itemsOf(list), (QStringList{"x", "y"}));
    QCOMPARE(list->currentIndex(), -1);
    lang.setActiveLanguage(1);
    QCOMPARE(itemsOf(list), (QStringList{"a", "b", "c"}));
}

void tst_SiLang::outOfRange_data()
{
    // clang-format off
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("message");
    // 0 and 3 lie just outside the range on either side; the error text repeats the rejected
    // number.
    QTest::newRow("no selection") << 0
                                  << "TForm1: 0 - is not a valid property value!\n"
                                     "Value must be within [1..2]!";
    QTest::newRow("three") << 3
                           << "TForm1: 3 - is not a valid property value!\n"
                              "Value must be within [1..2]!";
    QTest::newRow("negative") << -5
                              << "TForm1: -5 - is not a valid property value!\n"
                                 "Value must be within [1..2]!";
    // clang-format on
}

void tst_SiLang::outOfRange()
{
    QFETCH(int, language);
    QFETCH(QString, message);
    Window window;
    SiLang lang(&window.root);
    // Starting from 2 shows that a failed call keeps the language in use and does not fall back to
    // the initial 1.
    lang.setActiveLanguage(2);
    // A text of the user's own after the switch: applying the table again would replace it.
    window.find<QLabel>(QStringLiteral("Label_Speed"))->setText(QStringLiteral("własny"));
    const QMap<QString, QString> before = window.snapshot();
    try {
        lang.setActiveLanguage(language);
        // Reached only if the call returns normally; QFAIL then ends the test function.
        QFAIL("no error raised");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString::fromStdString(error.what()), message);
    }
    QCOMPARE(lang.ActiveLanguage(), 2);
    // Nothing was re-applied by the failed switch.
    QCOMPARE(captionOf(window, QStringLiteral("Label_Speed")), QStringLiteral("własny"));
    QCOMPARE(window.snapshot(), before);
}

void tst_SiLang::unchangedLanguageDoesNothing()
{
    Window window;
    auto *speed = window.find<QLabel>(QStringLiteral("Label_Speed"));
    SiLang lang(&window.root);

    speed->setText(QStringLiteral("własny"));
    // 1 is already the language after construction, so the call does nothing, and the start-up
    // flag does not force the data fields to be written either.
    lang.setActiveLanguage(1, true);
    QCOMPARE(speed->text(), QStringLiteral("własny"));
    QCOMPARE(window.find<QLineEdit>(QStringLiteral("Edit_FileName"))->text(), QStringLiteral("/home/jan/pomiary.csv"));

    lang.setActiveLanguage(2);
    speed->setText(QStringLiteral("own"));
    // Applying the table again would turn own back into Speed.
    lang.setActiveLanguage(2);
    QCOMPARE(speed->text(), QStringLiteral("own"));
    QCOMPARE(lang.ActiveLanguage(), 2);
}

void tst_SiLang::messageLookup_data()
{
    // clang-format off
    QTest::addColumn<bool>("realTable");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("text");

    QTest::newRow("polish") << true << 1 << "IDS_78" << "Konfiguracja przekaźników zapisana";
    QTest::newRow("english") << true << 2 << "IDS_78" << "Relay settings saved";
    QTest::newRow("english with quotes") << true << 2 << "IDS_87"
                                         << "Wrong character or improper uses a comma (try "
                                            "\",\" instead of \".\")";
    QTest::newRow("unknown") << true << 2 << "IDS_71" << "";
    QTest::newRow("unused, left out") << true << 1 << "IDS_113" << "";
    // Label_Speed is a name from the captions, and the message lookup must not find it.
    QTest::newRow("not a message") << true << 1 << "Label_Speed" << "";
    // IDS_1 has an empty English field in the bytes of messageLookup(), so the Polish text is
    // returned although language 2 is active.
    QTest::newRow("empty english falls back") << false << 2 << "IDS_1" << "tylko po polsku";
    QTest::newRow("english present") << false << 2 << "IDS_2" << "two";
    QTest::newRow("both empty") << false << 2 << "IDS_3" << "";
    // clang-format on
}

void tst_SiLang::messageLookup()
{
    QFETCH(bool, realTable);
    QFETCH(int, language);
    QFETCH(QString, identifier);
    QFETCH(QString, text);

    // Same layout as the byte table above; dwa is split off because d is a hex digit, while tylko
    // can follow the escape directly.
    const QByteArray bytes("stStrings\r\n"
                           "IDS_1\x01tylko po polsku\x01\x01\r\n"
                           "IDS_2\x01"
                           "dwa\x01two\x01\r\n"
                           "IDS_3\x01\x01\x01\r\n");
    // No window is passed: message texts come from the table alone.
    SiLang lang = realTable ? SiLang(nullptr) : SiLang(TextTable::fromBytes(bytes), nullptr);
    lang.setActiveLanguage(language);
    const norvik::MessageLookup &lookup = lang;
    QCOMPARE(lookup.GetTextOrDefault(identifier), text);
}

// Widgets need a full GUI application object, which this macro creates before the tests run.
QTEST_MAIN(tst_SiLang)
#include "tst_SiLang.moc"
