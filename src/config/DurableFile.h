#pragma once

#include <QByteArray>
#include <QString>

namespace norvik {

// Whole-file reads and replacements that a crash, a full disk or a refused
// write never leave half done: the settings file's way to the disk.
class DurableFile
{
public:
    // The whole content; empty when the file is missing or cannot be read.
    static QByteArray Read(const QString& path);

    // Puts bytes in place of the file at path, or creates it (and its folder).
    // The bytes go into a temporary beside the file, every write checked, then
    // fsync, then a rename over the file: on any failure the old file stays
    // as it was, the temporary is removed, and false comes back. The file keeps
    // its permission bits; a path that is a link stays a link, the file behind
    // it replaced. A file without any write permission is read-only, for root
    // as well, and is not replaced.
    static bool Replace(const QString& path, const QByteArray& bytes);

private:
    // The system's part of Replace: the temporary, its way to the disk and
    // the rename over target (an absolute path, links resolved).
    static bool WriteAndRename(const QString& target, const QByteArray& bytes);
};

} // namespace norvik
