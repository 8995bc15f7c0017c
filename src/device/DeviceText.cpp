/*
 * Rewrites text one code point at a time, so that what a terminal would obey or hide becomes
 * visible ASCII escapes. Named escapes come first, then the Unicode category decides between
 * copying and a hex escape.
 */
#include "device/DeviceText.h"

namespace norvik {

QString EscapedDeviceText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Whole code points, so an astral format character is one escape and
        // a lone surrogate is escaped rather than passed on broken.
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text[i + 1]);
            // Skips the low half, which is already part of code.
            ++i;
        }
        switch (code) {
        case U'\\':
            out += QStringLiteral("\\\\");
            // Here continue moves on to the next character of the for loop, past the category test
            // below.
            continue;
        case U'\n':
            out += QStringLiteral("\\n");
            continue;
        case U'\r':
            out += QStringLiteral("\\r");
            continue;
        case U'\t':
            out += QStringLiteral("\\t");
            continue;
        default:
            break;
        }
        const auto category = QChar::category(code);
        const bool hidden = category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Other_Surrogate || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph;
        if (!hidden) {
            if (QChar::requiresSurrogates(code)) {
                out += QChar(QChar::highSurrogate(code));
                out += QChar(QChar::lowSurrogate(code));
            } else {
                out += QChar(char16_t(code));
            }
        } else if (code < 0x100) {
            // Two digits suffice below 0x100: 0x1b gives \x1b.
            out += QStringLiteral("\\x%1").arg(uint(code), 2, 16, QLatin1Char('0'));
        } else {
            out += QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

} // namespace norvik
