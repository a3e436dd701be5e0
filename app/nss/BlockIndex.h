// TBlockIndex: the reader of the block index (format in BlockIndexFormat.h),
// a view of bytes that someone else keeps (the module's mapping of the file, a
// test's buffer). Check looks at every byte once and accepts only a complete,
// well-formed index; Judge then decides a name by binary searches in place,
// with no allocation. Shared by the name-service module, the tests, the fuzz
// target and `blinket hosts check`. No exceptions and no C++ runtime: it is
// linked into a module that runs in every process.
//
// Every read of Judge and Entry stays inside the bytes even when they change
// after Check (a file rewritten in place under a mapping): the answer may then
// be wrong, but nothing outside the view is touched.
//
// A checked view is a value that may be read by any number of threads at
// once, as long as its bytes live.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/nss/BlockIndexFormat.h"
#include "app/nss/IndexName.h"

namespace blinket {

// Why bytes are not an index.
enum class TIndexProblem : std::uint8_t {
    None,
    Short,     // fewer bytes than a header
    Magic,     // not a block index
    Version,   // a version this reader does not know
    Flags,     // flags this reader does not know
    Size,      // counts that do not add up to the file's size, or too large
    Checksum,  // bytes changed after writing
    Record,    // an offset or a record outside its place, or an unknown rule
    Name,      // an entry that is not a host name in lower case
    Order,     // entries not sorted, or a name twice
};

// What a lookup of a name should answer.
enum class TIndexAnswer : std::uint8_t {
    Pass,      // not the index's business: the next service decides
    Block,     // the index's address
    NoSuchName,  // that the name does not exist (the signal name)
};

// Why.
enum class TIndexReason : std::uint8_t {
    NotAHostName,
    Localhost,
    SignalName,
    Unlisted,  // no entry for the name or a parent
    Allowed,   // an allowed entry for the name or a parent
    Subtree,   // a subtree entry for the name or a parent
    Exact,     // an exact entry for the name
};

struct TIndexVerdict {  // value type
    TIndexAnswer Answer = TIndexAnswer::Pass;
    TIndexReason Reason = TIndexReason::Unlisted;
    std::uint32_t Entry = 0;  // the deciding entry, for Allowed, Subtree and Exact
};

// One entry; Name (not terminated) is in reversed form, inside the index.
struct TIndexEntry {  // value type
    const char* Name = nullptr;
    std::size_t Length = 0;
    TIndexRule Rule = TIndexRule::Subtree;
};

class TBlockIndex {
public:
    // Checks the size bytes at data completely: header, sizes, checksum,
    // every offset and record, every name, the order. On success index views
    // them and None is returned; else index is left empty.
    static TIndexProblem Check(const void* data, std::size_t size, TBlockIndex& index);
    static const char* ProblemText(TIndexProblem problem);

    // The verdict for name as looked up (any case, one final dot allowed).
    TIndexVerdict Judge(const char* name, std::size_t length) const;
    // The same for a name parsed already.
    TIndexVerdict Judge(const TIndexName& name) const;

    // Entry i (i < Count()); false when its record lies outside the bytes.
    bool Entry(std::uint32_t i, TIndexEntry& entry) const;

    std::uint32_t Count() const { return FCount; }
    std::uint32_t Flags() const { return FFlags; }
    const unsigned char* Address() const { return FAddress; }  // 4 bytes
    bool Empty() const { return FData == nullptr; }

private:
    // The index of the entry whose name is the length bytes at key, searched
    // among entries [0, end); Count() when there is none. below is set to the
    // number of entries that sort before key.
    std::uint32_t Find(const char* key, std::size_t length, std::uint32_t end, std::uint32_t& below) const;

    const unsigned char* FData = nullptr;
    const unsigned char* FNames = nullptr;
    std::size_t FNamesBytes = 0;
    std::uint32_t FCount = 0;
    std::uint32_t FFlags = 0;
    unsigned char FAddress[4] = {};
};

}  // namespace blinket
