/*
 * Finds the folder that holds Qt's Polish catalogue and puts that catalogue into the running
 * application or takes it out again. The m_installed flag records whether the translator is
 * registered at the moment, and both a change of language and the destructor rely on it to decide
 * whether there is anything to remove.
 */
#include "texts/QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace norvik {

namespace {
const QString Catalogue = QStringLiteral("qtbase_pl.qm");
} // namespace

QString QtTranslationsFolder(const QString &executableDir)
{
    return QtTranslationsFolder(executableDir, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

QString QtTranslationsFolder(const QString &executableDir, const QString &qtFolder)
{
    for (const QString &folder : {qtFolder, QDir(executableDir).filePath(QStringLiteral("translations"))})
        if (!folder.isEmpty() && QFileInfo(QDir(folder).filePath(Catalogue)).isFile())
            return QDir::cleanPath(folder);
    return {};
}

QtTranslations::QtTranslations(QString folder)
    : m_folder(std::move(folder))
    , m_translator(std::make_unique<QTranslator>())
{}

QtTranslations::~QtTranslations()
{
    if (m_installed)
        QCoreApplication::removeTranslator(m_translator.get());
}

bool QtTranslations::setLanguage(int language)
{
    // The old translator comes out before anything is loaded, so a failed load leaves the
    // application without one.
    if (m_installed) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_installed = false;
    }
    if (language != 1)
        return true;
    if (m_folder.isEmpty() || !m_translator->load(QStringLiteral("qtbase_pl"), m_folder))
        return false;
    m_installed = QCoreApplication::installTranslator(m_translator.get());
    return m_installed;
}

} // namespace norvik
