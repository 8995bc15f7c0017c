/*
 * Writes the texts of the active language into a window's controls. A change of language runs a
 * series of passes over the sections of the table; each takes an entry's text, finds the target by
 * its objectName and writes only where the text shown differs. An empty text is skipped, so the
 * control keeps what it shows. The signals of the written object are blocked meanwhile, so slots
 * connected to it do not run because of a language switch. Message look-ups go straight to the
 * table and need no window.
 */
#include "texts/SiLang.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>

#include <stdexcept>

namespace norvik {

namespace {

// These names must match the section lines of the table letter for letter. A name the table does
// not hold gives an empty list of entries, so its pass does nothing and reports nothing.
const QString Captions = QStringLiteral("stCaptions");
const QString Hints = QStringLiteral("stHints");
const QString Fonts = QStringLiteral("stFonts");
const QString MultiLines = QStringLiteral("stMultiLines");
const QString Strings = QStringLiteral("stStrings");
const QString OtherStrings = QStringLiteral("stOtherStrings");
const QString Collections = QStringLiteral("stCollections");

// Fields that hold the program's data rather than a label: only the switch
// made at start-up writes them, so a later switch keeps the recording path,
// the connection state and the counter's values.
bool isDataField(const QString &name)
{
    static const QStringList fields{QStringLiteral("Edit_FileName"), QStringLiteral("USBCOM_Status"),
                                    QStringLiteral("Edit_P1"),       QStringLiteral("Edit_P2"),
                                    QStringLiteral("Edit_Ptim"),     QStringLiteral("Edit_OFFS"),
                                    QStringLiteral("Edit_DIV")};
    return fields.contains(name);
}

// "Control.Property" -> {Control, Property}; the property is empty when the
// key holds no dot.
std::pair<QString, QString> splitKey(const QString &key)
{
    // The last dot counts, so "A.B.Text" gives {"A.B", "Text"}.
    const qsizetype dot = key.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {key, QString()};
    return {key.left(dot), key.mid(dot + 1)};
}

// Writes a string property found by name ("Text" also matches Qt's "text").
// False when the object has no such writable string property.
bool writeStringProperty(QObject *object, const QString &name, const QString &text)
{
    if (name.isEmpty())
        return false;
    const QMetaObject *meta = object->metaObject();
    QString lowered = name;
    // The empty name was turned away above, so there is a first character to lower: "Filter" is
    // tried first as it stands, then as "filter".
    lowered[0] = lowered.at(0).toLower();
    for (const QString &candidate : {name, lowered}) {
        const int index = meta->indexOfProperty(candidate.toLatin1().constData());
        if (index < 0)
            continue;
        const QMetaProperty property = meta->property(index);
        // The first spelling that names a property decides. If that one is read-only or not a
        // string, the other spelling is not tried.
        if (!property.isWritable() || property.metaType().id() != QMetaType::QString)
            return false;
        // A text that is already there counts as success without a write.
        if (property.read(object).toString() != text) {
            const QSignalBlocker blocker(object);
            property.write(object, text);
        }
        return true;
    }
    return false;
}

// QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
// grandparent. For a widget that is not such a page the result is nullptr.
QTabWidget *tabWidgetOfPage(QWidget *page)
{
    auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget());
    return stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
}

void setCaption(QObject *object, const QString &text)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget) {
        // An object that is no widget, such as a QAction, has no geometry to keep, so its text
        // property is written directly.
        writeStringProperty(object, QStringLiteral("text"), text);
        return;
    }
    // Tab pages are tested before the widget types below, because the caption of a page stands on
    // its tab and belongs to the QTabWidget, not to the page.
    if (QTabWidget *tabs = tabWidgetOfPage(widget)) {
        const int index = tabs->indexOf(widget);
        if (index >= 0 && tabs->tabText(index) != text) {
            const QSignalBlocker blocker(tabs);
            tabs->setTabText(index, text);
        }
        return;
    }

    // The forms are laid out by hand: a new caption never moves or resizes.
    const QRect geometry = widget->geometry();
    {
        const QSignalBlocker blocker(widget);
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            if (label->text() != text)
                label->setText(text);
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            if (button->text() != text)
                button->setText(text);
        } else if (auto *group = qobject_cast<QGroupBox *>(widget)) {
            if (group->title() != text)
                group->setTitle(text);
        } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            if (edit->text() != text)
                edit->setText(text);
        } else if (!writeStringProperty(widget, QStringLiteral("text"), text)) {
            // "title" is tried only when the widget has no writable string property "text".
            writeStringProperty(widget, QStringLiteral("title"), text);
        }
    }
    if (widget->geometry() != geometry)
        widget->setGeometry(geometry);
}

// Replaces the entry texts in place, so item data and icons stay and the
// selected index is kept.
void setComboItems(QComboBox *combo, const QStringList &items)
{
    QStringList present;
    present.reserve(combo->count());
    for (int i = 0; i < combo->count(); ++i)
        present.append(combo->itemText(i));
    if (present == items)
        return;

    const QSignalBlocker blocker(combo);
    const int selected = combo->currentIndex();
    // With 3 entries present and 5 wanted, entries 0 to 2 are rewritten and two are added. With 5
    // present and 3 wanted, the last two are removed.
    const int common = static_cast<int>(std::min<qsizetype>(present.size(), items.size()));
    for (int i = 0; i < common; ++i)
        combo->setItemText(i, items.at(i));
    while (combo->count() > items.size())
        combo->removeItem(combo->count() - 1);
    for (qsizetype i = common; i < items.size(); ++i)
        combo->addItem(items.at(i));
    // If the selected entry was removed, nothing is selected: index 4 with 3 entries left becomes
    // -1. The call also undoes the selection Qt makes by itself when the first entry goes into an
    // empty list.
    combo->setCurrentIndex(selected < combo->count() ? selected : -1);
}

// "CSV files|*.csv|All|*.*" -> {"CSV files (*.csv)", "All (*.*)"}
QStringList fileDialogFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts are taken in pairs of description and pattern. A last description without a pattern is
    // dropped: "CSV files|*.csv|All" gives only "CSV files (*.csv)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters.append(parts.at(i) + QStringLiteral(" (") + parts.at(i + 1) + QLatin1Char(')'));
    return filters;
}

} // namespace

const QString SiLang::WindowClassName = QStringLiteral("TForm1");

SiLang::SiLang(QWidget *root)
    : SiLang(TextTable::fromResource(), root)
{}

SiLang::SiLang(TextTable table, QWidget *root)
    : m_table(std::move(table))
    , m_root(root)
{}

void SiLang::setActiveLanguage(int n, bool startUp)
{
    // The active language starts at 1, so a first call with 1 applies nothing, even with startUp
    // set. Returning before the range check hides no bad number, because only checked numbers are
    // ever stored.
    if (n == m_activeLanguage)
        return;
    if (n < 1 || n > TextTable::LanguageCount) {
        const QString message = QStringLiteral("%1: %2 - is not a valid property value!\n"
                                               "Value must be within [1..%3]!")
                                    .arg(WindowClassName)
                                    .arg(n)
                                    .arg(TextTable::LanguageCount);
        throw std::runtime_error(message.toStdString());
    }
    // Stored before the passes run, because textOf reads the language from here.
    m_activeLanguage = n;
    applyTable(startUp);
}

QString SiLang::GetTextOrDefault(const QString &identifier) const
{
    const TextTable::Entry *entry = m_table.find(Strings, identifier);
    if (!entry)
        return {};
    const QString text = textOf(*entry);
    // Only messages fall back to Polish; the passes over the controls skip an empty text instead.
    return text.isEmpty() ? entry->polish : text;
}

void SiLang::applyTable(bool startUp)
{
    // The QPointer turns null when the window is destroyed. The new language is stored all the
    // same, so look-ups use it, but a window given later by setRoot is not written until the
    // language changes again.
    if (!m_root)
        return;
    // Where two passes reach the same text, the later one wins: an edit field named in both
    // sections ends with its text from stOtherStrings. The collections must follow the item lists,
    // because they only rename entries that already exist.
    applyWindowCaption();
    applyCaptions();
    applyHints();
    applyFonts();
    applyItemLists();
    applyOtherStrings(startUp);
    applyCollections();
}

void SiLang::applyWindowCaption()
{
    // The window's own caption is stored under its class name, which need not be its objectName,
    // so it is written to m_root without a search by name.
    const TextTable::Entry *entry = m_table.find(Captions, WindowClassName);
    if (!entry)
        return;
    const QString text = textOf(*entry);
    if (text.isEmpty() || m_root->windowTitle() == text)
        return;
    const QSignalBlocker blocker(m_root.data());
    m_root->setWindowTitle(text);
}

void SiLang::applyCaptions()
{
    for (const TextTable::Entry &entry : m_table.entries(Captions)) {
        // applyWindowCaption has dealt with this entry.
        if (entry.key == WindowClassName)
            continue;
        const QString text = textOf(entry);
        if (text.isEmpty())
            continue;
        if (QObject *object = control(entry.key))
            setCaption(object, text);
    }
}

void SiLang::applyHints()
{
    for (const TextTable::Entry &entry : m_table.entries(Hints)) {
        const QString text = textOf(entry);
        if (text.isEmpty())
            continue;
        // The cast gives nullptr both for an unknown name and for an object that is no widget, and
        // either way the entry is passed over.
        auto *widget = qobject_cast<QWidget *>(control(entry.key));
        if (!widget || widget->toolTip() == text)
            continue;
        const QSignalBlocker blocker(widget);
        widget->setToolTip(text);
    }
}

void SiLang::applyFonts()
{
    // Only the family changes; size and style stay as the form has them.
    // Character sets have no meaning here: Qt fonts cover every script.
    for (const TextTable::Entry &entry : m_table.entries(Fonts)) {
        const QString family = textOf(entry);
        if (family.isEmpty())
            continue;
        // As with the captions, the class name stands for the window itself.
        QWidget *widget = entry.key == WindowClassName ? m_root.data() : qobject_cast<QWidget *>(control(entry.key));
        // A widget without a font of its own follows its parent's.
        if (!widget || !widget->testAttribute(Qt::WA_SetFont))
            continue;
        QFont font = widget->font();
        if (font.family() == family)
            continue;
        font.setFamily(family);
        const QSignalBlocker blocker(widget);
        widget->setFont(font);
    }
}

void SiLang::applyItemLists()
{
    for (const TextTable::Entry &entry : m_table.entries(MultiLines)) {
        const QString text = textOf(entry);
        if (text.isEmpty())
            continue;
        const auto [name, property] = splitKey(entry.key);
        // A key such as "Box.Items" with the text "One two",Three (the quotes included) gives the
        // combo box named Box two entries. Keys for other properties are left alone.
        if (property != QLatin1String("Items"))
            continue;
        if (auto *combo = qobject_cast<QComboBox *>(control(name)))
            setComboItems(combo, TextTable::splitCommaText(text));
    }
}

void SiLang::applyOtherStrings(bool startUp)
{
    for (const TextTable::Entry &entry : m_table.entries(OtherStrings)) {
        const QString text = textOf(entry);
        if (text.isEmpty())
            continue;
        const auto [name, property] = splitKey(entry.key);
        // The test looks at the control's name alone, so after start-up this pass skips every
        // property of a data field, not just its text.
        if (isDataField(name) && !startUp)
            continue;
        QObject *object = control(name);
        if (!object)
            continue;
        // A list without an edit field keeps showing its selected entry.
        if (qobject_cast<QComboBox *>(object))
            continue;
        // Of a dialog's entries only Filter is used. The others end here and do not reach the
        // general property write at the end of the loop.
        if (auto *dialog = qobject_cast<QFileDialog *>(object)) {
            if (property == QLatin1String("Filter")) {
                const QStringList filters = fileDialogFilters(text);
                if (dialog->nameFilters() != filters) {
                    const QSignalBlocker blocker(dialog);
                    dialog->setNameFilters(filters);
                }
            }
            continue;
        }
        if (auto *edit = qobject_cast<QLineEdit *>(object)) {
            if (property == QLatin1String("Text") && edit->text() != text) {
                const QSignalBlocker blocker(edit);
                edit->setText(text);
            }
            continue;
        }
        // The result is not looked at: an entry naming a property the object lacks has no effect.
        writeStringProperty(object, property, text);
    }
}

void SiLang::applyCollections()
{
    // "Box.LanguageInfos[1].LanguageName" is captured as Box, LanguageInfos, 1 and LanguageName.
    // The anchors make the whole key fit, so a key with anything before or after is skipped.
    static const QRegularExpression pattern(QStringLiteral(R"(^(\w+)\.(\w+)\[(\d+)\]\.(\w+)$)"));
    for (const TextTable::Entry &entry : m_table.entries(Collections)) {
        const QString text = textOf(entry);
        if (text.isEmpty())
            continue;
        const QRegularExpressionMatch match = pattern.match(entry.key);
        if (!match.hasMatch() || match.captured(2) != QLatin1String("LanguageInfos"))
            continue;
        // The selector draws its names in its own font; only the names apply.
        if (match.captured(4) != QLatin1String("LanguageName"))
            continue;
        auto *combo = qobject_cast<QComboBox *>(control(match.captured(1)));
        bool ok = false;
        // The pattern admits digits only, so the index cannot be negative and just its upper end
        // is tested. A number too large for int clears ok.
        const int index = match.captured(3).toInt(&ok);
        if (!combo || !ok || index >= combo->count() || combo->itemText(index) == text)
            continue;
        const QSignalBlocker blocker(combo);
        combo->setItemText(index, text);
    }
}

QObject *SiLang::control(const QString &name) const
{
    if (!m_root || name.isEmpty())
        return nullptr;
    // findChild searches only below the root, so the root's own name is compared first. The search
    // is made afresh for each entry, so controls created since the last switch are found too.
    if (m_root->objectName() == name)
        return m_root.data();
    return m_root->findChild<QObject *>(name);
}

} // namespace norvik
