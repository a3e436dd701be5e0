/*
 * Small stateless helpers for ticks, bytes and text. The text functions return new strings and
 * leave their input alone, except Fetch, which shortens its argument so that repeated calls walk
 * through a delimited text.
 */
#include "Lib/System/BkGlobal.h"

#include <time.h>

#include <charconv>

#include "platform/rtl/AsciiText.h"

namespace blinket {

std::uint32_t BkTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Computed in 64 bits, so the multiplication cannot overflow; only the finished millisecond
    // count is cut to 32 bits.
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

std::uint32_t BkTickDiff(std::uint32_t older, std::uint32_t newer) {
    if (newer >= older) return newer - older;
    return (4294967295u - older) + newer;
}

std::uint32_t BkTicksSince(std::uint32_t start) { return BkTickDiff(start, BkTickCount()); }

TBkBytes ToBytes(std::string_view text) { return TBkBytes(text.begin(), text.end()); }

std::string BytesToString(const TBkBytes& bytes, std::size_t start, std::int64_t count) {
    if (start >= bytes.size()) return {};
    std::size_t n = bytes.size() - start;
    // Comparing count with the bytes left avoids adding it to start, which could overflow. With 10
    // bytes, start 8 and count 5, n stays 2. A negative count takes the rest.
    if (count >= 0 && static_cast<std::uint64_t>(count) < n) n = static_cast<std::size_t>(count);
    return std::string(reinterpret_cast<const char*>(bytes.data() + start), n);
}

namespace {
template <class T>
T ParseDecimal(std::string_view text, T defaultValue) {
    // std::from_chars accepts a leading "-" but no "+", so the plus is removed first. Without the
    // inner test "+-5" would then be read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return defaultValue;
    }
    if (text.empty()) return defaultValue;
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end must be reached, so "12a" gives the default, as does a number too large for T.
    // Spaces are not skipped: " 5" gives the default too.
    if (error != std::errc() || end != text.data() + text.size()) return defaultValue;
    return value;
}
}  // namespace

std::string TrimLeft(std::string_view text) { return std::string(AsciiTrimLeft(text)); }

std::string TrimRight(std::string_view text) { return std::string(AsciiTrimRight(text)); }

std::string Trim(std::string_view text) { return std::string(AsciiTrim(text)); }

std::string UpperCase(std::string_view text) { return AsciiUpperCase(text); }

std::string LowerCase(std::string_view text) { return AsciiLowerCase(text); }


bool StartsText(std::string_view prefix, std::string_view text) { return AsciiStartsText(prefix, text); }

std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from) {
    return AsciiFindText(text, needle, from);
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue) {
    return ParseDecimal<std::int32_t>(text, defaultValue);
}

std::int64_t StrToInt64Def(std::string_view text, std::int64_t defaultValue) {
    return ParseDecimal<std::int64_t>(text, defaultValue);
}

std::string Fetch(std::string& text, std::string_view delimiter) {
    // An empty delimiter counts as absent; find would match it at position 0 and Fetch would never
    // consume anything.
    const std::size_t at = delimiter.empty() ? std::string::npos : text.find(delimiter);
    if (at == std::string::npos) {
        std::string all;
        // Swapping hands over the whole text and leaves the caller's string empty, which is how
        // the last piece of a list comes out.
        all.swap(text);
        return all;
    }
    // The head is copied before the erase removes it: "a=b=c" cut at "=" returns "a" and leaves
    // "b=c".
    std::string head = text.substr(0, at);
    text.erase(0, at + delimiter.size());
    return head;
}

std::string TextBefore(std::string_view text, std::string_view delimiter) {
    const std::size_t at = delimiter.empty() ? std::string_view::npos : text.find(delimiter);
    return std::string(at == std::string_view::npos ? text : text.substr(0, at));
}

std::string TextAfter(std::string_view text, std::string_view delimiter) {
    const std::size_t at = delimiter.empty() ? std::string_view::npos : text.find(delimiter);
    return at == std::string_view::npos ? std::string() : std::string(text.substr(at + delimiter.size()));
}

}  // namespace blinket
