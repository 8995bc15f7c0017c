#pragma once

#include "texts/TextTable.h"
#include "core/MessageLookup.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QObject;

namespace norvik {

// The translation component siLang1: holds the text table and the active
// language, answers message look-ups and applies the table to the window's
// controls, found by objectName, when the language changes.
class SiLang : public MessageLookup
{
public:
    // Uses the table built into the program.
    explicit SiLang(QWidget *root = nullptr);
    SiLang(TextTable table, QWidget *root);

    // The window whose controls the table names.
    void setRoot(QWidget *root) { m_root = root; }
    QWidget *root() const { return m_root; }

    const TextTable &table() const { return m_table; }

    // 1 = Polski, 2 = English; 1 at load, the design texts being Polish.
    int ActiveLanguage() const { return m_activeLanguage; }

    // Nothing happens when n is already active. Outside 1..2 throws
    // std::runtime_error and keeps the active language. Otherwise applies
    // the table. startUp is true only for the switch made while the window
    // starts: only that one gives the data fields (recording path,
    // connection status, parameter values) their first texts.
    void setActiveLanguage(int n, bool startUp = false);

    // The stStrings text in the active language, the Polish text when that
    // is empty, "" for an unknown identifier.
    QString GetTextOrDefault(const QString &identifier) const override;

    // The window's class name used in the out-of-range error.
    static const QString WindowClassName;

private:
    void applyTable(bool startUp);
    void applyWindowCaption();
    void applyCaptions();
    void applyHints();
    void applyFonts();
    void applyItemLists();
    void applyOtherStrings(bool startUp);
    void applyCollections();

    QObject *control(const QString &name) const;
    QString textOf(const TextTable::Entry &entry) const { return entry.text(m_activeLanguage); }

    TextTable m_table;
    QPointer<QWidget> m_root;
    int m_activeLanguage = 1;
};

} // namespace norvik
