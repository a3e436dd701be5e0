// What blocking remembers in the config folder (blocking.conf beside
// blinket.conf), so that the block can be rebuilt: the sources with their
// counts, when each was last read and the validators of a downloaded list,
// and the hosts the user allowed. "name=value" lines; a "source=" line opens
// a source and the lines after it describe it. Parsing and text do no I/O.
// Any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace blinket {

struct TBlockSource {  // value type
    std::string Source;        // file path, http(s) URL, or an offered list's name
    int Hosts = 0;             // names taken at the last read
    std::string LastRead;      // "2026-12-15 21:30 UTC", empty when never read
    std::string ETag;          // of a downloaded list, for the next request
    std::string LastModified;  // the same
    bool operator==(const TBlockSource&) const = default;
};

struct TBlockingState {  // value type
    std::vector<TBlockSource> Sources;
    std::vector<std::string> Allowed;  // host names, lower case, in the order allowed
    bool operator==(const TBlockingState&) const = default;
};

// The state of text; nothing, with the reason in problem, when a line is not
// name=value, a source detail comes before any source, or a number is bad.
std::optional<TBlockingState> ParseBlockingState(const std::string& text, std::string& problem);
std::string BlockingStateText(const TBlockingState& state);

// The file's state; empty when it does not exist. EBlocklist when it cannot
// be read or is bad (blocking then stops rather than forget the user's lists).
TBlockingState ReadBlockingState(const std::string& path);
// Written through a temporary file and a rename. EOSError when it cannot.
void WriteBlockingState(const std::string& path, const TBlockingState& state);

// Now, in the form of LastRead.
std::string UTCStamp();

}  // namespace blinket
