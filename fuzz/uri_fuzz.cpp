// Fuzzes the request-target splitter and the percent decoder with arbitrary
// bytes, as they arrive in a request line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Lib/Protocols/BkURI.h"

using namespace blinket;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Decoding never grows the text: each escape of three bytes gives at most one.
    const std::string decoded = UrlDecode(text);
    if (decoded.size() > text.size()) __builtin_trap();

    TBkURI uri(text);
    if (uri.FullText.size() != text.size()) __builtin_trap();
    // The parts are cut from the text, never invented.
    for (const std::string* part : {&uri.DocumentPart, &uri.PathPart, &uri.HostPart, &uri.ParamsPart,
                                    &uri.FragmentPart, &uri.PortPart, &uri.UserPart, &uri.PasswordPart})
        if (part->size() > text.size() + 1) __builtin_trap();

    // What the request loop makes of a target: decoded path and document.
    const std::string document = UrlDecode(uri.PathPart) + UrlDecode(uri.DocumentPart) + uri.ParamsPart;
    (void)document;

    // A parser object is reused for the next request.
    uri.ParseURI(decoded);
    return 0;
}
