#pragma once

#include <QString>

#include <stdexcept>

namespace norvik {

// A settings write the system refused (read-only file or folder, full disk).
// what() is the text the error display shows: "Unable to write to <path>".
class IniWriteError : public std::runtime_error
{
public:
    explicit IniWriteError(const QString& path)
        : std::runtime_error(QStringLiteral("Unable to write to %1").arg(path).toStdString())
        , m_path(path)
    {}

    const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace norvik
