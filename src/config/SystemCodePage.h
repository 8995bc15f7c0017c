#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <optional>

namespace norvik {

// The system's ANSI code page, where the system has one: on Windows the
// settings file is read and written in it (Windows-1250 on a Polish system),
// as the counter's older software reads it. Linux has none: nothing comes
// back, and the settings file is UTF-8 (read as Windows-1250 when it is not).

// The text of bytes that are not UTF-8, in the system's code page.
std::optional<QString> DecodeSystemCodePage(QByteArrayView bytes);
// The text in the system's code page, when every character has a place in it
// (else the caller writes UTF-8, so that nothing is lost).
std::optional<QByteArray> EncodeSystemCodePage(QStringView text);

} // namespace norvik
