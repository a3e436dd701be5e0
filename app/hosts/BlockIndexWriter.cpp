/*
 * Turns block entries into the bytes of a sorted, checksummed index. Each name is parsed and its
 * reversed form appended to one shared buffer; small keys pointing into it are sorted and merged,
 * then laid out as header, offset table and records. The size is settled before the layout, since
 * the output is allocated once. Bad input throws, so no partial index is returned.
 */
#include "app/hosts/BlockIndexWriter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "app/nss/IndexName.h"

namespace blinket {

namespace {

// A name in reversed form, kept in one buffer of all names.
struct TKey {
    // An offset, not a pointer, since the buffer may move while names are being appended.
    std::size_t At;
    std::uint8_t Length;
    TIndexRule Rule;
};

// Which of two rules of one name is kept.
int Strength(TIndexRule rule) {
    switch (rule) {
        case TIndexRule::Allowed: return 3;
        case TIndexRule::Subtree: return 2;
        case TIndexRule::Exact: return 1;
    }
    // Reached only by a value outside the enumerators, which IsRule then reports as no rule.
    return 0;
}

bool IsRule(TIndexRule rule) { return Strength(rule) != 0; }

}  // namespace

TBuiltBlockIndex BuildBlockIndex(const std::vector<TBlockEntry>& entries, const TBlockIndexOptions& options) {
    unsigned char address[4];
    if (::inet_pton(AF_INET, options.Address.c_str(), address) != 1)
        throw EBlocklist("the index address " + options.Address + " is not an IPv4 address");

    TBuiltBlockIndex built;
    std::string names;
    names.reserve(entries.size() * 24);
    std::vector<TKey> keys;
    keys.reserve(entries.size());
    TIndexName parsed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TBlockEntry& entry = entries[i];
        if (!IsRule(entry.Rule)) throw EBlocklist("entry " + std::to_string(i + 1) + " has no rule");
        if (!parsed.Parse(entry.Name.data(), entry.Name.size()))
            throw EBlocklist("entry " + std::to_string(i + 1) + " is not a host name");
        // Dropped before a key exists, so these names enter neither Entries nor Duplicates.
        if (parsed.IsLocalhost()) {
            ++built.Localhost;
            continue;
        }
        keys.push_back({names.size(), static_cast<std::uint8_t>(parsed.Length()), entry.Rule});
        names.append(parsed.Reversed(), parsed.Length());
    }
    // Taken after the last append, which could have moved the buffer.
    const char* text = names.data();
    const auto compare = [text](const TKey& a, const TKey& b) {
        const int order = std::memcmp(text + a.At, text + b.At, std::min(a.Length, b.Length));
        // When one name begins the other, the shorter sorts first: lengths 7 and 9 give -2.
        return order != 0 ? order : int(a.Length) - int(b.Length);
    };
    // The strongest rule of a name first, so that it is the one kept.
    std::sort(keys.begin(), keys.end(), [&compare](const TKey& a, const TKey& b) {
        const int order = compare(a, b);
        return order != 0 ? order < 0 : Strength(a.Rule) > Strength(b.Rule);
    });
    // Equal names are now adjacent and the first stays: Exact, Allowed, Exact for one name leaves
    // Allowed and counts 2 duplicates.
    const auto last = std::unique(keys.begin(), keys.end(),
                                  [&compare](const TKey& a, const TKey& b) { return compare(a, b) == 0; });
    built.Duplicates = std::size_t(keys.end() - last);
    keys.erase(last, keys.end());
    // Checked after merging, so repeated names do not count towards the limit.
    if (keys.size() > kMaxIndexEntries)
        throw EBlocklist("more than " + std::to_string(kMaxIndexEntries) + " names for the index");

    std::size_t namesBytes = 0;
    for (const TKey& key : keys) namesBytes += kIndexRecordHead + key.Length;
    const std::size_t size = kIndexHeaderBytes + 4 * keys.size() + namesBytes;
    if (size > kMaxIndexBytes) throw EBlocklist("the index would be larger than its format allows");

    std::string& bytes = built.Bytes;
    bytes.assign(size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    std::memcpy(out, kIndexMagic, sizeof kIndexMagic);
    StoreIndexU32(out + kIndexVersionAt, kIndexVersion);
    StoreIndexU32(out + kIndexFlagsAt, options.AnswerSignalName ? 0 : kIndexNoSignal);
    std::memcpy(out + kIndexAddressAt, address, sizeof address);
    StoreIndexU32(out + kIndexCountAt, std::uint32_t(keys.size()));
    StoreIndexU32(out + kIndexNamesBytesAt, std::uint32_t(namesBytes));
    unsigned char* offsets = out + kIndexHeaderBytes;
    unsigned char* record = offsets + 4 * keys.size();
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Offsets count from the first record, not the file's start: after a 7-byte name the
        // second is kIndexRecordHead + 7.
        StoreIndexU32(offsets + 4 * i, at);
        record[0] = keys[i].Length;
        record[1] = static_cast<unsigned char>(keys[i].Rule);
        std::memcpy(record + kIndexRecordHead, text + keys[i].At, keys[i].Length);
        record += kIndexRecordHead + keys[i].Length;
        at += std::uint32_t(kIndexRecordHead + keys[i].Length);
    }
    // Comes last, when the other fields are filled and the checksum's own bytes are still zero
    // from assign.
    StoreIndexU32(out + kIndexChecksumAt, IndexChecksum(out, size));
    built.Entries = keys.size();
    return built;
}

}  // namespace blinket
