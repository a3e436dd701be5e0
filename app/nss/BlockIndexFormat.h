// The block index: one file that holds the set of blocked and allowed domains,
// written by the root helper to kBlockIndexPath and read in place by the
// name-service module (libnss_blinket.so.2) in every process that looks up a
// host name. Shared by the writer (app/hosts/BlockIndexWriter) and the reader
// (TBlockIndex); header only, no state, any thread.
//
// Version 1, every integer little-endian:
//
//   offset  bytes  field
//        0      8  magic "BLKTINDX"
//        8      4  version: 1
//       12      4  flags: bit 0 kIndexNoSignal (see below); every other bit 0
//       16      4  the IPv4 address a blocked name gets, as its 4 bytes a b c d
//       20      4  N, the number of entries (at most kMaxIndexEntries)
//       24      4  M, the bytes of the names area
//       28      4  checksum of the whole file, read with these 4 bytes as 0
//                  (IndexChecksum)
//       32    4*N  offsets: entry i's record starts at byte offsets[i] of the
//                  names area
//   32+4*N      M  names area: N records back to back in entry order, each
//                    1 byte   L, the length of the name (1 to 253)
//                    1 byte   the rule (TIndexRule: 1 subtree, 2 exact, 3 allowed)
//                    L bytes  the name with its labels in reverse order:
//                             "com.example.ads" for ads.example.com
//
// The file is exactly 32 + 4*N + M bytes, at most kMaxIndexBytes; each offset
// is where the record before it ends (the first is 0). Names are host names in
// lower case: labels of 1 to 63 letters, digits, "-" and "_", no label starting
// or ending with "-", 253 characters at most, the top label not all digits
// (TIndexName); punycode labels ("xn--…") are plain ASCII. Entries are sorted
// by their reversed names compared as bytes (a name before every longer name
// it starts), each name once. A domain of 20 characters costs 26 bytes.
//
// A name is judged by its most specific entry: the name itself, then each
// parent up to the top label; the first entry found decides, except that an
// exact entry decides only for its own name. subtree blocks the name and every
// name below it, exact blocks only the name, allowed lets the name and every
// name below it pass. A name without a deciding entry passes. localhost and
// the names below it always pass. use-application-dns.net (browsers turn
// DNS-over-HTTPS off when it does not exist) is answered "no such name"
// unless the flag kIndexNoSignal is set.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace blinket {

// Where the helper writes the index and the module reads it: outside the
// service's own state folder, which systemd hands to its dynamic user.
inline constexpr const char* kBlockIndexPath = "/var/lib/blinket-nss/blocked.index";

inline constexpr char kIndexMagic[8] = {'B', 'L', 'K', 'T', 'I', 'N', 'D', 'X'};
inline constexpr std::uint32_t kIndexVersion = 1;
inline constexpr std::size_t kIndexHeaderBytes = 32;
inline constexpr std::size_t kIndexRecordHead = 2;  // length and rule before each name
inline constexpr std::uint32_t kMaxIndexEntries = 8u << 20;
inline constexpr std::size_t kMaxIndexBytes = 512u << 20;

// Header flags.
inline constexpr std::uint32_t kIndexNoSignal = 1;  // answer use-application-dns.net like any name
inline constexpr std::uint32_t kIndexKnownFlags = kIndexNoSignal;

// Where each header field starts.
inline constexpr std::size_t kIndexVersionAt = 8;
inline constexpr std::size_t kIndexFlagsAt = 12;
inline constexpr std::size_t kIndexAddressAt = 16;
inline constexpr std::size_t kIndexCountAt = 20;
inline constexpr std::size_t kIndexNamesBytesAt = 24;
inline constexpr std::size_t kIndexChecksumAt = 28;

// What an entry does to its name (and, but for Exact, the names below it).
enum class TIndexRule : std::uint8_t { Subtree = 1, Exact = 2, Allowed = 3 };

inline std::uint32_t LoadIndexU32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline void StoreIndexU32(unsigned char* p, std::uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

// The checksum of the size bytes of an index: the bytes taken as 64-bit
// little-endian words (the last one filled up with zeros, the checksum field
// as zeros); word i mixed into lane i % 4 by a xor, a multiplication and a
// rotation; then lanes 1 to 3 and the size mixed into lane 0 the same way,
// folded to 32 bits. Each step is one-to-one, so a change of any one word
// changes the 64-bit result; four lanes let the processor mix four words at
// once. Catches damage that keeps the structure valid (a changed address,
// rule or letter) at a fraction of the cost of the structural check.
inline std::uint32_t IndexChecksum(const unsigned char* data, std::size_t size) {
    constexpr std::uint64_t kOdd = 0x9e3779b97f4a7c15u;
    const auto mix = [](std::uint64_t state, std::uint64_t word) {
        state = (state ^ word) * kOdd;
        return state << 27 | state >> 37;
    };
    const auto word = [data, size](std::size_t at) {
        std::uint64_t value = 0;
        if (at + 8 <= size && std::endian::native == std::endian::little) {
            std::memcpy(&value, data + at, 8);
        } else {
            for (std::size_t i = 0; at + i < size && i < 8; ++i) value |= std::uint64_t(data[at + i]) << (8 * i);
        }
        // The checksum field (bytes 28 to 31) is the upper half of the fourth word.
        return at == 24 ? value & 0xffffffffu : value;
    };
    std::uint64_t lanes[4] = {0x6a09e667f3bcc909u, 0xbb67ae8584caa73bu, 0x3c6ef372fe94f82bu, 0xa54ff53a5f1d36f1u};
    std::size_t at = 0;
    for (; at + 32 <= size; at += 32)
        for (std::size_t lane = 0; lane < 4; ++lane) lanes[lane] = mix(lanes[lane], word(at + 8 * lane));
    for (std::size_t lane = 0; at < size; at += 8, ++lane) lanes[lane] = mix(lanes[lane], word(at));
    std::uint64_t state = lanes[0];
    for (std::size_t lane = 1; lane < 4; ++lane) state = mix(state, lanes[lane]);
    state = mix(state, size);
    return static_cast<std::uint32_t>(state ^ state >> 32);
}

}  // namespace blinket
