/*
 * Validates a block index held in memory and answers lookups from it without copying the names.
 * Check must succeed first: it walks the records in order and only then fills the view that Judge,
 * Find and Entry read. Judge tries a name and then its parents, Find locates each by binary
 * search, and Entry decodes one record. Because the mapped bytes may change after Check, Entry
 * tests the bounds again on each read, and a record that fails counts as no match.
 */
#include "app/nss/BlockIndex.h"

#include <cstring>

namespace blinket {

namespace {

// Order of reversed names: as bytes, a name before every longer name it starts.
int CompareNames(const char* a, std::size_t aLength, const char* b, std::size_t bLength) {
    // memcmp compares bytes as unsigned. "-" sorts before ".", so "com.example-x" comes between
    // "com.example" and "com.example.ads": the names below a domain need not follow it directly.
    const int order = std::memcmp(a, b, aLength < bLength ? aLength : bLength);
    if (order != 0) return order;
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

// One read of a byte that the bounds checks depend on, so that the compiler
// cannot read it again after the check (the mapped file may change under us).
unsigned ReadOnce(const unsigned char* p) { return *static_cast<const volatile unsigned char*>(p); }

// Four separate reads, so a file changing meanwhile can give a mix of old and new bytes; the
// caller must check the bounds of the value it got.
std::uint32_t ReadOnceU32(const unsigned char* p) {
    return std::uint32_t(ReadOnce(p)) | std::uint32_t(ReadOnce(p + 1)) << 8 | std::uint32_t(ReadOnce(p + 2)) << 16 |
           std::uint32_t(ReadOnce(p + 3)) << 24;
}

// Tested before a byte is cast to TIndexRule, so the switch in Judge meets only the three known
// rules.
bool IsRule(unsigned rule) {
    return rule == unsigned(TIndexRule::Subtree) || rule == unsigned(TIndexRule::Exact) ||
           rule == unsigned(TIndexRule::Allowed);
}

}  // namespace

TIndexProblem TBlockIndex::Check(const void* data, std::size_t size, TBlockIndex& index) {
    // Emptied first, so that every early return leaves no view behind.
    index = TBlockIndex();
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || size < kIndexHeaderBytes) return TIndexProblem::Short;
    if (std::memcmp(bytes, kIndexMagic, sizeof kIndexMagic) != 0) return TIndexProblem::Magic;
    if (LoadIndexU32(bytes + kIndexVersionAt) != kIndexVersion) return TIndexProblem::Version;
    const std::uint32_t flags = LoadIndexU32(bytes + kIndexFlagsAt);
    if ((flags & ~kIndexKnownFlags) != 0) return TIndexProblem::Flags;
    const std::uint32_t count = LoadIndexU32(bytes + kIndexCountAt);
    const std::uint32_t namesBytes = LoadIndexU32(bytes + kIndexNamesBytesAt);
    if (count > kMaxIndexEntries || size > kMaxIndexBytes) return TIndexProblem::Size;
    // Summed in 64 bits, because namesBytes comes from the file and could wrap a 32-bit sum. Two
    // entries with 30 bytes of names need 32 + 8 + 30 = 70 bytes.
    if (kIndexHeaderBytes + 4 * std::uint64_t(count) + namesBytes != size) return TIndexProblem::Size;
    if (IndexChecksum(bytes, size) != LoadIndexU32(bytes + kIndexChecksumAt)) return TIndexProblem::Checksum;

    const unsigned char* offsets = bytes + kIndexHeaderBytes;
    const unsigned char* names = offsets + 4 * std::size_t(count);
    std::size_t at = 0;
    const char* previous = nullptr;
    std::size_t previousLength = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each offset must equal the running position, which rules out gaps and overlaps. A first
        // record for "com.example.ads" takes 2 + 15 bytes, so the second offset must be 17.
        if (LoadIndexU32(offsets + 4 * std::size_t(i)) != at) return TIndexProblem::Record;
        // at never passes namesBytes, since each length is checked against what is left, so this
        // subtraction cannot wrap.
        if (namesBytes - at < kIndexRecordHead) return TIndexProblem::Record;
        const std::size_t length = names[at];
        if (length == 0 || length > kMaxIndexName || namesBytes - at - kIndexRecordHead < length ||
            !IsRule(names[at + 1]))
            return TIndexProblem::Record;
        const char* name = reinterpret_cast<const char*>(names + at + kIndexRecordHead);
        if (!TIndexName::IsReversedName(name, length)) return TIndexProblem::Name;
        // Equality fails too: a name listed twice could carry two different rules.
        if (previous != nullptr && CompareNames(previous, previousLength, name, length) >= 0)
            return TIndexProblem::Order;
        previous = name;
        previousLength = length;
        at += kIndexRecordHead + length;
    }
    // Refuses bytes left over after the last record.
    if (at != namesBytes) return TIndexProblem::Record;

    index.FData = bytes;
    index.FNames = names;
    index.FNamesBytes = namesBytes;
    index.FCount = count;
    index.FFlags = flags;
    // The address is copied, so later changes to the mapped bytes do not reach it.
    std::memcpy(index.FAddress, bytes + kIndexAddressAt, sizeof index.FAddress);
    return TIndexProblem::None;
}

const char* TBlockIndex::ProblemText(TIndexProblem problem) {
    switch (problem) {
        case TIndexProblem::None: return "a valid block index";
        case TIndexProblem::Short: return "shorter than a block index header";
        case TIndexProblem::Magic: return "not a block index";
        case TIndexProblem::Version: return "a block index of another version";
        case TIndexProblem::Flags: return "a block index with unknown flags";
        case TIndexProblem::Size: return "a block index whose counts do not match its size";
        case TIndexProblem::Checksum: return "a block index whose bytes changed after writing";
        case TIndexProblem::Record: return "a block index with a record out of place";
        case TIndexProblem::Name: return "a block index with an entry that is not a host name";
        case TIndexProblem::Order: return "a block index whose entries are out of order";
    }
    return "an unknown problem";
}

// The offset table ends where the names begin, so its start is found by stepping back 4 bytes per
// entry from FNames. Offset, length and rule are each read once into locals, and those same values
// are checked and used. On false, entry is left untouched.
bool TBlockIndex::Entry(std::uint32_t i, TIndexEntry& entry) const {
    if (i >= FCount) return false;
    const std::size_t at = ReadOnceU32(FNames - 4 * std::size_t(FCount) + 4 * std::size_t(i));
    if (at + kIndexRecordHead > FNamesBytes) return false;
    const std::size_t length = ReadOnce(FNames + at);
    const unsigned rule = ReadOnce(FNames + at + 1);
    if (length > FNamesBytes - at - kIndexRecordHead || !IsRule(rule)) return false;
    entry.Name = reinterpret_cast<const char*>(FNames + at + kIndexRecordHead);
    entry.Length = length;
    entry.Rule = static_cast<TIndexRule>(rule);
    return true;
}

// Finds the first entry not below key, then tests it for equality. With "com.example",
// "com.example.ads" and "net.tracker", the key "com.example.ads" gives below 1 and returns 1; the
// key "com" gives below 0 and returns FCount, here 3.
std::uint32_t TBlockIndex::Find(const char* key, std::size_t length, std::uint32_t end, std::uint32_t& below) const {
    std::uint32_t low = 0;
    std::uint32_t high = end;
    TIndexEntry entry;
    while (low < high) {
        // The range shrinks on every pass, so the loop ends even if the bytes change and the order
        // is lost.
        const std::uint32_t middle = low + (high - low) / 2;
        // A record that no longer fits (the file changed under the view) ends the search.
        if (!Entry(middle, entry)) break;
        if (CompareNames(entry.Name, entry.Length, key, length) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    below = low;
    if (low < end && Entry(low, entry) && CompareNames(entry.Name, entry.Length, key, length) == 0) return low;
    return FCount;
}

TIndexVerdict TBlockIndex::Judge(const char* name, std::size_t length) const {
    TIndexName parsed;
    if (!parsed.Parse(name, length)) return {TIndexAnswer::Pass, TIndexReason::NotAHostName, 0};
    return Judge(parsed);
}

// The fixed names come before any entry, so no entry can block localhost, and an allowed entry
// does not lift the signal name's answer; only the flag does.
TIndexVerdict TBlockIndex::Judge(const TIndexName& name) const {
    if (name.Length() == 0) return {TIndexAnswer::Pass, TIndexReason::NotAHostName, 0};
    if (name.IsLocalhost()) return {TIndexAnswer::Pass, TIndexReason::Localhost, 0};
    if (name.IsSignalName() && (FFlags & kIndexNoSignal) == 0)
        return {TIndexAnswer::NoSuchName, TIndexReason::SignalName, 0};
    // The name, then each parent: every parent is a prefix of the reversed
    // name at a label boundary, and sorts before the entries searched so far.
    const char* key = name.Reversed();
    std::size_t prefix = name.Length();
    std::uint32_t end = FCount;
    for (bool whole = true;; whole = false) {
        std::uint32_t below = 0;
        const std::uint32_t found = Find(key, prefix, end, below);
        TIndexEntry entry;
        // An exact entry found for a parent is skipped and the walk goes on upwards, so a subtree
        // entry higher up can still decide.
        if (found != FCount && Entry(found, entry) && (entry.Rule != TIndexRule::Exact || whole)) {
            switch (entry.Rule) {
                case TIndexRule::Allowed: return {TIndexAnswer::Pass, TIndexReason::Allowed, found};
                case TIndexRule::Subtree: return {TIndexAnswer::Block, TIndexReason::Subtree, found};
                case TIndexRule::Exact: return {TIndexAnswer::Block, TIndexReason::Exact, found};
            }
        }
        // A parent is shorter than the key it starts, so it can only lie among the entries below
        // that key.
        end = below;
        // Steps back to the last dot and drops it with the label after it: "com.example.ads" (15
        // bytes) becomes "com.example" (11), then "com" (3), where no dot is left and the loop
        // ends.
        std::size_t dot = prefix;
        while (dot > 0 && key[dot - 1] != '.') --dot;
        if (dot == 0) break;
        prefix = dot - 1;
    }
    return {TIndexAnswer::Pass, TIndexReason::Unlisted, 0};
}

}  // namespace blinket
