// Fuzzes the tolerant HTTP date reader ("Date", "Expires", "Last-Modified" and
// cookie expiry dates come from the peer) and checks that a date it reads is
// written and read back to the same instant.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Lib/Protocols/BkHTTPDate.h"

using namespace blinket;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Never raises for bad text.
    const TDateTime parsed = ParseHTTPDate(text);
    TDateTime checked = 0;
    const bool readable = TryParseHTTPDate(text, checked);
    if (readable && checked != parsed) __builtin_trap();

    // Round trip for instants the fixed form can hold, years 1901 to 9999 (the
    // reader takes a year 1900 as the mark of the asctime form, where the time
    // comes before the year, so that year does not come back whole).
    const TDateTime offset = LocalTimeOffset();
    if (readable && parsed >= 367 && parsed < 2958465) {
        const std::string written = FormatHTTPDate(parsed);
        const TDateTime again = ParseHTTPDate(written) - offset;
        // The form has whole seconds: allow one second and rounding.
        if (std::fabs(again - parsed) > 1.5 / 86400) __builtin_trap();
    }
    return 0;
}
