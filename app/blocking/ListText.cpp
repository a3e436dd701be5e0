/*
 * Turns the raw bytes of a list into UTF-8 text, going by the byte order mark. UTF-16 of either
 * order is decoded, a UTF-8 mark is dropped, and bytes without a mark pass unchanged. Malformed
 * UTF-16 does not fail but yields replacement characters.
 */
#include "app/blocking/ListText.h"

#include <cstdint>

namespace blinket {

namespace {

// U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUTF8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

std::string FromUTF16(const std::string& bytes, bool bigEndian) {
    const auto unit = [&bytes, bigEndian](std::size_t at) -> std::uint32_t {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return bigEndian ? (first << 8) | second : (second << 8) | first;
    };
    std::string out;
    out.reserve(bytes.size() / 2);
    std::size_t at = 2;  // after the mark
    while (at + 1 < bytes.size()) {
        const std::uint32_t code = unit(at);
        at += 2;
        // A high and a low surrogate form one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200
        // = U+1F600. Without its low half, the high one is replaced and the next unit is read
        // again by itself.
        if (code >= 0xD800 && code <= 0xDBFF && at + 1 < bytes.size()) {
            const std::uint32_t low = unit(at);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                at += 2;
                AppendUTF8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        AppendUTF8(out, code >= 0xD800 && code <= 0xDFFF ? kReplacement : code);
    }
    // An odd byte at the end is half a unit.
    if (at < bytes.size()) AppendUTF8(out, kReplacement);
    return out;
}

}  // namespace

std::string ListText(std::string bytes) {
    if (bytes.starts_with("\xFF\xFE")) return FromUTF16(bytes, false);
    if (bytes.starts_with("\xFE\xFF")) return FromUTF16(bytes, true);
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    return bytes;
}

}  // namespace blinket
