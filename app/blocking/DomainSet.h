// TDomainSet: the block as a set of domains, merged from the lists of every
// source and the names the user allowed. Each name holds one entry: allowed
// (the user allowed it, or an "@@||name^" exception of some list), else a
// domain (a "||name^" rule: the name and everything under it), else an exact
// name (a hosts line or a bare name). A name is judged by its most specific
// entry: its own, then each parent's up to the top label; an exact entry
// decides for its own name only. So an allowed ads.example.com under a
// blocked example.com passes, and x.ads.example.com under it is blocked again
// only when a list names it. Every entry remembers the first rule behind it
// (the source and the line), for `blinket hosts check`. No I/O. One thread at
// a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/blocking/BlocklistParser.h"

namespace blinket {

// What an entry does to its name (and, but for Exact, the names below it);
// the numbers are those of the block index.
enum class TDomainRule : std::uint8_t { Subtree = 1, Exact = 2, Allowed = 3 };

struct TDomainEntry {  // value type
    std::string Name;
    TDomainRule Rule = TDomainRule::Subtree;
    bool operator==(const TDomainEntry&) const = default;
};

// The rule behind an entry: a line of a source, or the user. Value type.
struct TRuleOrigin {
    static constexpr int kUser = -1;
    int Source = kUser;  // the source's number as added
    int Line = 0;        // 1-based, 0 for the user
    bool operator==(const TRuleOrigin&) const = default;
};

// How a name is judged, and why. Value type.
struct TDomainVerdict {
    bool Blocked = false;
    bool Listed = false;      // some entry decides; else no list names the name or a parent
    std::string Entry;        // the deciding entry's name (the name or a parent)
    TDomainRule Rule = TDomainRule::Allowed;
    TRuleOrigin By;           // the first rule behind that entry
    // An allowed name's block that it lifts: the block of its own entry or
    // of the nearest parent that would decide without it.
    bool Lifts = false;
    std::string Over;
    TDomainRule OverRule = TDomainRule::Subtree;
    TRuleOrigin OverBy;
};

class TDomainSet {
public:
    TDomainSet() = default;
    TDomainSet(const TDomainSet&) = delete;
    TDomainSet& operator=(const TDomainSet&) = delete;
    TDomainSet(TDomainSet&&) = default;
    TDomainSet& operator=(TDomainSet&&) = default;

    // Takes the list's entries as those of source number source; a list's
    // exceptions take names out of every list's block, not only its own.
    void Add(const THostsList& list, int source);
    // The user allows name (a valid host name in lower case) and everything under it.
    void Allow(const std::string& name);
    // The user blocks name (a valid host name in lower case, not a system
    // name) and everything under it, as a "||name^" rule would.
    void Block(const std::string& name);

    // The entries that decide something, ordered by their labels from the
    // top (example.com before ads.example.com): an entry that judges its
    // names as the entries above it already do is left out (a domain under a
    // blocked domain, an allowed name under nothing blocked).
    std::vector<TDomainEntry> Entries() const;
    // Every name whose own entry blocks it, in the order first seen: the
    // block as exact names (a hosts file cannot say "and everything under
    // it"). domains, when given, is set to how many of them are domains.
    std::vector<std::string> ExactNames(std::size_t* domains = nullptr) const;
    // The verdict for name (lower case, without a final dot).
    TDomainVerdict Judge(const std::string& name) const;

private:
    struct TNode {
        // Source kNone: no rule of that kind.
        static constexpr int kNone = -2;
        TRuleOrigin Domain{kNone, 0}, Exact{kNone, 0}, Exception{kNone, 0}, User{kNone, 0}, UserBlock{kNone, 0};
        TDomainRule Rule() const;
        // The rule behind Rule().
        const TRuleOrigin& Origin() const;
    };
    std::unordered_map<std::string, TNode> FNodes;
    std::vector<const std::string*> FOrder;  // keys of FNodes, first seen first

    TNode& Node(const std::string& name);
};

}  // namespace blinket
