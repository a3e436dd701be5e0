// The text of /etc/hosts around Blinket's block: finding the block (between a
// line starting "# BEGIN blinket" and the line "# END blinket"), taking it out
// and putting a new one in, so that every byte outside it stays as it was and
// taking a block out gives back the text from before it was put in. Text in,
// text out, no I/O. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace blinket {

// Value type.
struct THostsFileText {
    std::string Outside;              // the text without any block
    bool HasBlock = false;
    std::size_t BlockAt = 0;          // where in Outside the first block was
    std::vector<std::string> Blocked; // the names in the block(s), as written
    std::vector<std::string> Addresses; // the addresses they are sent to, each once, as written
};

// Splits text, the content of file (named in messages). EBlocklist when the
// markers do not pair up: a BEGIN line without its END line after it (before
// the next BEGIN or the end of the text), or an END line without its BEGIN
// line before it (the file was edited by hand, or written by an older
// Blinket; guessing where the block ends could eat lines). The message names
// the marker's line and says what to mend by hand.
THostsFileText SplitHostsFile(const std::string& text, const std::string& file = "/etc/hosts");

// The text with block (as made by HostsBlock) where the old block was, or at
// the end; an empty block gives the text without any.
std::string JoinHostsFile(const THostsFileText& parts, const std::string& block);

// The block for /etc/hosts: a BEGIN line, one line "address name" per name, an
// END line. address is the browser address or 127.0.0.1.
std::string HostsBlock(const std::vector<std::string>& names, const std::string& address);
}  // namespace blinket
