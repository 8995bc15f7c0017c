/*
 * Answers reads from the document held in memory, loaded once by the constructor, so a later
 * change to the file from elsewhere is not seen and is overwritten by the next store. A single
 * write alters a copy and hands it to Store, which replaces the file first and the member second.
 */
#include "config/IniFile.h"

#include "config/DurableFile.h"
#include "config/IniWriteError.h"

#include <QFileInfo>

namespace norvik {

// m_path has to stay declared before m_document: members are initialised in declaration order, and
// the read uses m_path.
IniFile::IniFile(const QString& path)
    : m_path(QFileInfo(path).absoluteFilePath())
    // Missing or unreadable: an empty file, as the profile functions see it.
    , m_document(IniDocument::FromBytes(DurableFile::Read(m_path)))
{}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    return m_document.ReadString(section, key, defaultValue);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    return m_document.ReadInteger(section, key, defaultValue);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    return m_document.ReadBool(section, key, defaultValue);
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    IniDocument changed = m_document;
    changed.WriteString(section, key, value);
    Store(changed);
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    IniDocument changed = m_document;
    changed.WriteInteger(section, key, value);
    Store(changed);
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    IniDocument changed = m_document;
    changed.WriteBool(section, key, value);
    Store(changed);
}

void IniFile::Store(const IniDocument& document)
{
    if (!DurableFile::Replace(m_path, document.ToBytes()))
        throw IniWriteError(m_path);
    // Reached only after the replacement succeeded, so after a throw reads still give the old
    // values.
    m_document = document;
}

} // namespace norvik
