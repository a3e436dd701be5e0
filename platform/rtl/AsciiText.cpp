#include "platform/rtl/AsciiText.h"

namespace blinket {

// Where char is signed, bytes above 127 are negative; without the cast they would count as blanks.
bool AsciiIsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string_view AsciiTrimLeft(std::string_view text) {
    while (!text.empty() && AsciiIsBlank(text.front())) text.remove_prefix(1);
    return text;
}

std::string_view AsciiTrimRight(std::string_view text) {
    while (!text.empty() && AsciiIsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view AsciiTrim(std::string_view text) { return AsciiTrimRight(AsciiTrimLeft(text)); }

std::string AsciiUpperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = AsciiUpper(c);
    return result;
}

std::string AsciiLowerCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = AsciiLower(c);
    return result;
}

bool AsciiStartsText(std::string_view prefix, std::string_view text) {
    return text.size() >= prefix.size() && AsciiSameText(prefix, text.substr(0, prefix.size()));
}

std::size_t AsciiFindText(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
    // Adding on the left avoids text.size() - needle.size(), which would wrap for a needle longer
    // than text.
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i)
        if (AsciiSameText(text.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

int AsciiCompareText(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Folding to lower case fixes where punctuation sorts: '_' (95) comes before 'A', compared
        // as 'a' (97).
        const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
        const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string Grouped(long long count) {
    // The magnitude unsigned, so that the smallest count has one too.
    const unsigned long long magnitude = count < 0 ? 0ull - static_cast<unsigned long long>(count) : count;
    const std::string digits = std::to_string(magnitude);
    std::string grouped = count < 0 ? "-" : "";
    const std::size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    grouped.append(digits, 0, first);
    for (std::size_t at = first; at < digits.size(); at += 3) {
        grouped += ',';
        grouped.append(digits, at, 3);
    }
    return grouped;
}

std::string Plural(long long count, std::string_view one, std::string_view many) {
    std::string text = Grouped(count);
    text += ' ';
    text += count == 1 ? one : many;
    return text;
}

}  // namespace blinket
