// Parses a blocklist into the names it blocks and the exceptions it makes. Formats are told apart line by line: hosts lines, bare names, and
// adblock-style rules, of which the domain rules ("||name^", with or without
// "$" options) block a name, "@@||name^" exceptions take one out, and every
// other rule is skipped and counted (a hosts line cannot express a path, a
// wildcard or a cosmetic rule). Text in, text out, no I/O. Any thread.
#pragma once

#include <string>
#include <vector>

#include "app/hosts/HostsFile.h"

namespace blinket {

// A line, or a name on it, that was left out, with the reason.
struct THostsRejected {  // value type
    int Line = 0;        // 1-based
    std::string Text;    // the name or address as written
    std::string Reason;
};

struct THostsList {  // value type
    std::vector<std::string> Names;  // lower case, without a final dot, in first-seen order
    std::vector<std::string> Exceptions;  // names of "@@||name^" rules, same form
    std::vector<THostsRejected> Rejected;
    int Duplicates = 0;   // names (and exceptions) given again
    int Skipped = 0;  // adblock rules that are not whole-host rules
};

// Hosts lines count only when their address blocks (0.0.0.0, 127.0.0.1, ::,
// ::1 or the browser address); lines of any other address keep their own
// mapping and are left out. The system's own names (localhost and its kin)
// are skipped quietly; "#" starts a comment anywhere except in a cosmetic
// rule ("site##.banner"), and "!" or "[" starts an adblock comment line. In
// a list with adblock rules (an "[Adblock" header, a line starting "||" or
// "@@") a bare word is a piece of an address and is skipped, not a host.
THostsList ParseHostsList(const std::string& text);

// The block of the list's names for the browser address.
std::string HostsBlock(const THostsList& list);

}  // namespace blinket
