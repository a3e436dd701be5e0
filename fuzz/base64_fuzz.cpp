// Fuzzes the Base64 decoder that opens Basic credentials, and checks that
// encoding then decoding gives back the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Lib/Protocols/BkCoder3to4.h"
#include "platform/rtl/Exception.h"

using namespace blinket;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    bool outOfRange = false;
    for (unsigned char c : text.substr(0, size / 4 * 4))
        if (c == 0 || c > 127) outOfRange = true;
    try {
        const std::string decoded = TBkDecoderMIME::DecodeText(text);
        if (decoded.size() > size / 4 * 3) __builtin_trap();
        if (outOfRange) {
            // Allowed only when a fill character ended decoding before the bad byte.
            if (text.find('=') == std::string_view::npos) __builtin_trap();
        }
    } catch (const ERangeError&) {
        if (!outOfRange) __builtin_trap();  // only bytes 0 and above 127 may raise
    }

    const std::string encoded = TBkEncoderMIME::EncodeText(text);
    if (encoded.size() != (size + 2) / 3 * 4) __builtin_trap();
    if (TBkDecoderMIME::DecodeText(encoded) != text) __builtin_trap();
    return 0;
}
