// Fuzzes the ClientHello reader with bytes that arrive in fuzzed pieces and
// holds it to its contract: the verdict and the server name do not depend on
// how the bytes were cut, nor does the length of a whole hello; no more than the bound is read; a name is only ever
// made of host-name characters.
//
// Input: one byte that seeds the piece sizes, then the bytes of the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "io/BkTLSClientHello.h"

using namespace blinket;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::uint32_t seed = data[0] | 1u;
    ++data;
    --size;

    TBkTLSClientHelloReader whole;
    whole.Append(data, size);

    TBkTLSClientHelloReader pieces;
    for (std::size_t pos = 0; pos < size;) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t n = std::min<std::size_t>(size - pos, 1 + (seed >> 16) % 64);
        pieces.Append(data + pos, n);
        pos += n;
    }

    Check(whole.State() == pieces.State());
    Check(whole.ServerName() == pieces.ServerName());
    if (whole.State() == TBkTLSClientHelloReader::TState::Complete) Check(whole.BytesTaken() == pieces.BytesTaken());
    Check(whole.BytesTaken() <= TBkTLSClientHelloReader::MaxHelloBytes);
    if (whole.State() != TBkTLSClientHelloReader::TState::Complete) Check(whole.ServerName().empty());
    for (const char c : whole.ServerName())
        Check((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.');
    return 0;
}
