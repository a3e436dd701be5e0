/*
 * Decodes 8-bit model text into QString, choosing the encoding for the string as a whole: a single
 * malformed sequence makes all of it Latin-1. The line-break and menu variants start from that
 * decoded result and then edit it, so they work on characters, not bytes.
 */
#include "platform/ui/qt/QtText.h"

namespace blinket {

namespace {

// The lead byte gives the number of continuation bytes and the top bits of the code point; each
// continuation byte adds six bits. Empty text counts as valid.
bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        char32_t code;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end fails here: a two-byte lead at index 2 of a 3-byte text
        // gives 2 + 1 >= 3.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // E2 82 AC runs 0x2, then 0x82, then 0x20AC, the euro sign.
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, below the 0x80 that one extra byte requires, so it is refused.
        if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

QString ToQString(std::string_view text) {
    const auto size = static_cast<qsizetype>(text.size());
    return IsUtf8(text) ? QString::fromUtf8(text.data(), size) : QString::fromLatin1(text.data(), size);
}

QString ToQStringLines(std::string_view text) {
    QString result = ToQString(text);
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.remove(QLatin1Char('\r'));
    return result;
}

QString ToMenuText(std::string_view caption) {
    QString result = ToQString(caption);
    result.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return result;
}

}  // namespace blinket
