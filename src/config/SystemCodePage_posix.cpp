/*
 * Answers both conversions with nothing, so the caller falls back to its own encoding.
 */
#include "config/SystemCodePage.h"

#include <QString>

namespace norvik {

std::optional<QString> DecodeSystemCodePage(QByteArrayView)
{
    return std::nullopt;
}

std::optional<QByteArray> EncodeSystemCodePage(QStringView)
{
    return std::nullopt;
}

} // namespace norvik
