// ASCII text helpers for every layer: trimming, case and comparison of 8-bit
// text where only the 26 ASCII letters have a case and bytes above 127 are
// left as they are (no locale); a count in words. Public; pure functions, any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace blinket {

// A blank is any byte with code 32 or less (controls and space).
bool AsciiIsBlank(char c);
char AsciiUpper(char c);
char AsciiLower(char c);

// Views into text without the leading and/or trailing blanks.
std::string_view AsciiTrimLeft(std::string_view text);
std::string_view AsciiTrimRight(std::string_view text);
std::string_view AsciiTrim(std::string_view text);

std::string AsciiUpperCase(std::string_view text);
std::string AsciiLowerCase(std::string_view text);

// Orders ignoring ASCII case: negative, 0 or positive as a is before, equal
// to or after b; a proper prefix comes first.
int AsciiCompareText(std::string_view a, std::string_view b);
// Equal ignoring ASCII case. Inline: most comparisons end at the lengths.
inline bool AsciiSameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && AsciiCompareText(a, b) == 0;
}
bool AsciiStartsText(std::string_view prefix, std::string_view text);
// Position of needle in text at or after from, ignoring ASCII case; npos when
// absent. An empty needle is found at from (npos past the end).
std::size_t AsciiFindText(std::string_view text, std::string_view needle, std::size_t from = 0);

// count with a comma between each three digits: "90,531".
std::string Grouped(long long count);
// The count, grouped, with its words: "1 host", "0 hosts", "90,531 domains are".
std::string Plural(long long count, std::string_view one, std::string_view many);

}  // namespace blinket
