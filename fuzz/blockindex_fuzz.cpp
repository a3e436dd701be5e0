// Fuzzes the block index reader: Check must accept or refuse any bytes without
// reading outside them, and an accepted index must hold what the format says
// (every entry readable, names valid and strictly sorted, each entry deciding
// for its own name by its rule). Lookups of names taken from the entries and
// from the input then run on the index, and again after the bytes under the
// view are overwritten (a file rewritten in place under the module's mapping):
// answers may be anything then, but every read must stay inside the bytes.
//
// Input: a control byte, then the file. Bit 0 of the control byte rewrites the
// checksum field to match the file, so that the structural checks behind it
// are reached; the other bits seed the overwriting.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/nss/BlockIndex.h"

using namespace blinket;

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

std::string Forward(const TIndexEntry& entry) {
    std::string name(entry.Length, '\0');
    ReverseLabels(entry.Name, entry.Length, name.data());
    return name;
}

void Judge(const TBlockIndex& index, const std::string& name) { (void)index.Judge(name.data(), name.size()); }

// What the format promises of an accepted index.
void Hold(const TBlockIndex& index) {
    std::string previous;
    for (std::uint32_t i = 0; i < index.Count(); ++i) {
        TIndexEntry entry;
        Require(index.Entry(i, entry));
        Require(TIndexName::IsReversedName(entry.Name, entry.Length));
        const std::string stored(entry.Name, entry.Length);
        Require(i == 0 || previous < stored);
        previous = stored;

        const std::string name = Forward(entry);
        TIndexName parsed;
        Require(parsed.Parse(name.data(), name.size()));
        Require(std::memcmp(parsed.Reversed(), entry.Name, entry.Length) == 0);
        const TIndexVerdict verdict = index.Judge(parsed);
        if (parsed.IsLocalhost() || (parsed.IsSignalName() && (index.Flags() & kIndexNoSignal) == 0)) continue;
        Require(verdict.Entry == i);
        switch (entry.Rule) {
            case TIndexRule::Subtree: Require(verdict.Reason == TIndexReason::Subtree); break;
            case TIndexRule::Exact: Require(verdict.Reason == TIndexReason::Exact); break;
            case TIndexRule::Allowed: Require(verdict.Reason == TIndexReason::Allowed); break;
        }
        Judge(index, "x." + name);
        const std::size_t dot = name.find('.');
        if (dot != std::string::npos) Judge(index, name.substr(dot + 1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned control = data[0];
    // A buffer of exactly the file's size, so that the sanitizer sees any read past it.
    std::vector<unsigned char> bytes(data + 1, data + size);
    if ((control & 1) != 0 && bytes.size() >= kIndexHeaderBytes)
        StoreIndexU32(bytes.data() + kIndexChecksumAt, IndexChecksum(bytes.data(), bytes.size()));

    TBlockIndex index;
    const TIndexProblem problem = TBlockIndex::Check(bytes.data(), bytes.size(), index);
    Require(TBlockIndex::ProblemText(problem) != nullptr);
    if (problem != TIndexProblem::None) {
        Require(index.Empty());
        return 0;
    }
    Hold(index);
    // Names from the tail of the input, in pieces of up to 255 bytes.
    const std::string tail(reinterpret_cast<const char*>(data + 1), size - 1);
    for (std::size_t at = 0; at < tail.size(); at += 255) Judge(index, tail.substr(at, 255));

    // The bytes change under the view: offsets, lengths and rules may now be anything.
    std::uint32_t state = control | 0x9e3779b9u;
    for (std::size_t i = kIndexHeaderBytes; i < bytes.size(); ++i) {
        state = state * 1103515245u + 12345u;
        if ((state >> 28) < 5) bytes[i] = static_cast<unsigned char>(state >> 20);
    }
    for (std::uint32_t i = 0; i < index.Count(); ++i) {
        TIndexEntry entry;
        if (index.Entry(i, entry)) Judge(index, std::string(entry.Name, entry.Length));
    }
    for (std::size_t at = 0; at < tail.size(); at += 255) Judge(index, tail.substr(at, 255));
    return 0;
}
