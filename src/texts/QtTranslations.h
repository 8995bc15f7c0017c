#pragma once

#include <QString>
#include <memory>

class QTranslator;

namespace norvik {

// Qt's own texts (the file dialogs, the message boxes' buttons, the edit
// fields' context menus) in the program's language, from Qt's translation
// catalogues (qtbase_<lang>.qm).

// The folder that holds them, the first that has the Polish catalogue: Qt's
// own translations folder (QLibraryInfo's, Debian's qt6-translations-l10n),
// then "translations" beside the executable (a build that carries its own).
// Empty when neither has it: Qt's texts then stay in English.
QString QtTranslationsFolder(const QString &executableDir);
// The same with Qt's folder given, for tests.
QString QtTranslationsFolder(const QString &executableDir, const QString &qtFolder);

class QtTranslations
{
public:
    explicit QtTranslations(QString folder);
    ~QtTranslations();
    QtTranslations(const QtTranslations &) = delete;
    QtTranslations &operator=(const QtTranslations &) = delete;

    // 1 Polish: Qt's Polish catalogue installed in the application; 2
    // English: Qt's own texts. False when the catalogue cannot be loaded.
    bool setLanguage(int language);

private:
    QString m_folder;
    std::unique_ptr<QTranslator> m_translator;
    bool m_installed = false;
};

} // namespace norvik
