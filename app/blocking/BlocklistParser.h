// Parses a blocklist into what it blocks, with the meaning DNS blockers give
// adblock lists. Formats are told apart line by line:
//   - hosts lines ("0.0.0.0 name") and bare names block the name alone (such
//     lists name every subdomain they block);
//   - "||name^" blocks the name and everything under it, when it has no
//     options or only options that limit neither the sites nor the request
//     types (third-party/3p, important, all, document/doc);
//   - "@@||name^" under the same rule takes the name and everything under it
//     out;
//   - every other rule is skipped and counted by kind: limited to some sites
//     ("$domain=", "$~third-party"), to some request types ("$popup",
//     "$script"), cosmetic ("site##.banner"), or other (paths, wildcards,
//     regular expressions, modifiers such as "$redirect=").
// Text in, text out, no I/O. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace blinket {

// A line, or a name on it, that was left out, with the reason.
struct THostsRejected {  // value type
    int Line = 0;        // 1-based
    std::string Text;    // the name or address as written
    std::string Reason;
};

// A name with the line that gave it. Value type.
struct TListName {
    std::string Name;  // lower case, without a final dot
    int Line = 0;      // 1-based
    bool operator==(const TListName&) const = default;
};

// Rules skipped, by why a name cannot carry them. Value type.
struct TSkippedRules {
    int SiteLimited = 0;  // apply on some sites only (domain=, ~third-party, 1p, denyallow=, …)
    int TypeLimited = 0;  // apply to some request types only (popup, script, image, ~media, …)
    int Cosmetic = 0;     // element hiding, scriptlets, and exceptions that only lift those
    int Other = 0;        // paths, wildcards, regular expressions, modifiers, unknown options
    int Total() const { return SiteLimited + TypeLimited + Cosmetic + Other; }
    bool operator==(const TSkippedRules&) const = default;
};

// How many of a list's left-out lines are kept to be shown; the rest are
// counted, so that a list of nothing else is not held whole either.
inline constexpr std::size_t kKeptRejects = 1000;

struct THostsList {  // value type
    std::vector<TListName> Domains;     // "||name^": the name and everything under it, first-seen order
    std::vector<TListName> Names;       // hosts lines and bare names: the name alone, the same
    std::vector<TListName> Exceptions;  // "@@||name^": the name and everything under it taken out
    std::vector<THostsRejected> Rejected;  // the first kKeptRejects of them
    int RejectedCount = 0;                 // all of them
    int Duplicates = 0;  // a name given again with the same meaning
    TSkippedRules Skipped;
    // The line of the first name past the cap, where reading stopped (what
    // comes after it is not counted either); 0: the list is read whole.
    int PastCapAt = 0;
    bool PastCapExceptions = false;  // the exceptions passed it, not the domains and names
};

// Hosts lines count only when their address blocks (0.0.0.0, 127.0.0.1, ::,
// ::1 or the browser address); lines of any other address keep their own
// mapping and are left out. The system's own names (localhost and its kin)
// are skipped quietly, and so is a domain rule over one ("||localdomain^",
// the parent of the machine's host name); "#" starts a comment anywhere except in a cosmetic
// rule ("site##.banner"), and "!" or "[" starts an adblock comment line. In
// a list with adblock rules (an "[Adblock" header, a line starting "||" or
// "@@") a bare word is a piece of an address and is skipped, not a host.
// cap bounds the domains and names taken together, and the exceptions:
// reading stops at the first one past it (PastCapAt), so that a list far
// beyond what a block holds is never held whole.
THostsList ParseHostsList(const std::string& text, std::size_t cap = SIZE_MAX);

}  // namespace blinket
