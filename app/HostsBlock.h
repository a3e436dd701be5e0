// Turns a blocklist (hosts-file lines or one host name per line) into a marked
// block of hosts lines that send those names to the browser address. Text in,
// text out: the `blinket hosts` command reads the file and prints the block.
// Any thread.
#pragma once

#include <string>
#include <vector>

namespace blinket {

// A line, or a name on it, that was left out, with the reason.
struct THostsRejected {  // value type
    int Line = 0;        // 1-based
    std::string Text;    // the name or address as written
    std::string Reason;
};

struct THostsList {  // value type
    std::vector<std::string> Names;  // lower case, without a final dot, in first-seen order
    std::vector<THostsRejected> Rejected;
    int Duplicates = 0;
};

// Hosts lines count only when their address blocks (0.0.0.0, 127.0.0.1, ::,
// ::1 or the browser address); lines of any other address keep their own
// mapping and are left out. The system's own names (localhost and its kin)
// are skipped quietly; "#" starts a comment anywhere.
THostsList ParseHostsList(const std::string& text);

// The block to append to /etc/hosts: a BEGIN line, one line per name, an END line.
std::string HostsBlock(const THostsList& list);

}  // namespace blinket
