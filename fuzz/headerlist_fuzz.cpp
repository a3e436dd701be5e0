// Fuzzes the header list: a header block from the wire (lookups, continuation
// lines joined) and a value written back with folding at a fuzzed width.
// Input: first byte = fold width, then "name\0value\0" and the header block.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Lib/Protocols/BkHeaderList.h"
#include "platform/rtl/Strings.h"

using namespace blinket;

namespace {

std::string_view TakeUntilNul(std::string_view& rest) {
    const std::size_t at = rest.find('\0');
    const std::string_view piece = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    return piece;
}

// A header name as HTTP writes them (letters, digits, "-" and the like).
bool IsToken(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || std::string_view("!#$%&*+-.^_|~").find(static_cast<char>(c)) != std::string_view::npos))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const int width = data[0] % 128 + 1;
    const std::string name(TakeUntilNul(rest));
    const std::string value(TakeUntilNul(rest));

    TBkHeaderList headers;
    headers.SetText(std::string(rest));
    for (const char* wanted : {"Host", "Content-Length", "Cookie", "Authorization", "Connection"})
        (void)headers.HeaderValue(wanted);
    for (int i = 0; i < headers.Count(); ++i) (void)headers.HeaderNameAt(i);
    for (int i = -1; i <= headers.Count(); ++i) (void)headers.HeaderValueAt(i);
    TStringList values;
    headers.CollectValues(name, &values);

    // Writing: folded at the fuzzed width, then read back through the lookup.
    headers.FoldWidth = width;
    headers.SetHeaderValue(name, value);
    // A written header is found again, however narrow the folding.
    if (!value.empty() && IsToken(name) && headers.IndexOfHeader(name) < 0) __builtin_trap();
    (void)headers.HeaderValue(name);
    headers.SetHeaderValue(name, "");

    const auto folded = headers.FoldLine(value);
    (void)folded;
    headers.JoinContinuations = false;
    headers.FoldOnWrite = false;
    headers.SetHeaderValue(name, value);
    return 0;
}
