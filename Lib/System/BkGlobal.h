// Helpers shared by the server machinery: the millisecond tick counter, text and
// byte conversions (one byte per character), trimming, ASCII case, decimal
// parsing and cutting text at a delimiter. Trimming, case and comparison forward
// to platform/rtl/AsciiText.h under the server machinery's names. Public; pure
// functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/AsciiText.h"
#include "platform/rtl/CriticalSection.h"
#include "platform/rtl/Stream.h"

namespace blinket {

using TBkBytes = TBytes;
using TBkCriticalSection = TCriticalSection;

// Milliseconds of a monotonic clock, truncated to 32 bits (wraps after ~49.7 days).
std::uint32_t BkTickCount();
// Elapsed ticks from older to newer: newer - older, or across a wrap
// (4294967295 - older) + newer.
std::uint32_t BkTickDiff(std::uint32_t older, std::uint32_t newer);
// BkTickDiff(start, BkTickCount()).
std::uint32_t BkTicksSince(std::uint32_t start);

TBkBytes ToBytes(std::string_view text);
// count -1: to the end. Bounds are clamped to the block.
std::string BytesToString(const TBkBytes& bytes, std::size_t start = 0, std::int64_t count = -1);

// Trimming drops every character with code 32 or less.
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string Trim(std::string_view text);

std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
inline bool SameText(std::string_view a, std::string_view b) { return AsciiSameText(a, b); }
bool StartsText(std::string_view prefix, std::string_view text);
// Position of needle in text ignoring ASCII case, npos when absent.
std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from = 0);

// Optional sign and decimal digits, the whole text; anything else (also an
// out-of-range number) gives the default.
std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue);
std::int64_t StrToInt64Def(std::string_view text, std::int64_t defaultValue);

// Returns the text before the first delimiter and removes it, with the
// delimiter, from text; without a delimiter returns all of text and empties it.
std::string Fetch(std::string& text, std::string_view delimiter);
// Like Fetch, but leaves text as it is.
std::string TextBefore(std::string_view text, std::string_view delimiter);
// The text after the first delimiter; empty without one.
std::string TextAfter(std::string_view text, std::string_view delimiter);

}  // namespace blinket
