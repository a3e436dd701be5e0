// Building the block index (format in app/nss/BlockIndexFormat.h) from a list
// of entries: each name checked and made canonical by the same rules the
// reader applies, duplicates merged, sorted, laid out and checksummed. The
// root helper builds the file it writes with it; the tests and the benchmarks
// build theirs. Bytes out, no I/O. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/hosts/EBlocklist.h"
#include "app/nss/BlockIndexFormat.h"

namespace blinket {

// A name and what the index does to it (and, but for Exact, to the names
// below it). Value type.
struct TBlockEntry {
    std::string Name;  // a host name; any case, one final dot allowed
    TIndexRule Rule = TIndexRule::Subtree;
};

// Value type.
struct TBlockIndexOptions {
    std::string Address = "192.0.2.80";  // the IPv4 address blocked names get
    bool AnswerSignalName = true;        // use-application-dns.net answered "no such name"
};

// Value type.
struct TBuiltBlockIndex {
    std::string Bytes;           // the file
    std::size_t Entries = 0;     // entries in it
    std::size_t Duplicates = 0;  // names given more than once, merged
    std::size_t Localhost = 0;   // localhost and names below it, left out (never answered)
};

// The index of entries. A name given more than once keeps one entry, the
// strongest of its rules: Allowed, then Subtree, then Exact. EBlocklist for a
// name that is not a host name (its 1-based position in entries is named), an
// address that is not IPv4, or more entries than the format takes.
TBuiltBlockIndex BuildBlockIndex(const std::vector<TBlockEntry>& entries,
                                 const TBlockIndexOptions& options = TBlockIndexOptions());

}  // namespace blinket
