#pragma once

#include "config/IniDocument.h"

#include <QString>

namespace norvik {

// config.ini on the disk: the document is read from the file once, when the
// object is made, and a store replaces the whole file at once (DurableFile), so
// a refused write (a read-only file, a full disk) leaves the old file as it was.
//
// The single writes store at once. Several keys at a time (a close) go into a
// copy of document() and reach the disk with one Store().
class IniFile
{
public:
    // Longest text a read returns (the profile functions' 2048-character buffer).
    static constexpr int MaxTextLength = IniDocument::MaxTextLength;

    explicit IniFile(const QString& path);

    const QString& path() const { return m_path; }
    const IniDocument& document() const { return m_document; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // Each throws IniWriteError when the file cannot be written; the file is then unchanged.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);

    // Replaces the file with document in one write. Throws IniWriteError when
    // the file cannot be written; the file and this object are then unchanged.
    void Store(const IniDocument& document);

    static int ParseInteger(const QString& text, int defaultValue)
    {
        return IniDocument::ParseInteger(text, defaultValue);
    }

private:
    QString m_path;
    IniDocument m_document;
};

} // namespace norvik
