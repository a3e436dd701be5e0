// What blocking remembers in the config folder (blocking.conf beside
// blinket.conf), so that the block can be rebuilt and its state told without
// a rebuild: the sources with their counts, when each was last read and the
// validators of a downloaded list; the hosts the user allowed and those the
// user blocked; and what was
// written last (the route, the digest of the bytes, what they block) and the
// digest the sources gave at their last read. "name=value" lines; a "source="
// line opens a source and the source's own names after it describe it.
// Parsing and text do no I/O. Any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace blinket {

// Where a block goes. System: the index that the name-service module reads
// (every program that looks names up through glibc); Hosts: a marked block in
// /etc/hosts (exact names only).
enum class TBlockRoute { None, Hosts, System };

// "hosts", "system", or "" for None.
const char* RouteName(TBlockRoute route);

struct TBlockSource {  // value type
    std::string Source;        // file path, http(s) URL, or an offered list's name
    int Domains = 0;           // at the last read: "||name^" names (and everything under them)
    int Names = 0;             // exact names
    int Exceptions = 0;        // "@@||name^" names taken out
    std::string LastRead;      // "2026-12-15 21:30 UTC", empty when never read
    std::string ETag;          // of a downloaded list, for the next request
    std::string LastModified;  // the same
    bool operator==(const TBlockSource&) const = default;
};

// The block Blinket wrote last. Value type.
struct TWrittenBlock {
    TBlockRoute Route = TBlockRoute::None;  // None: none written, or taken out since
    std::string Digest;                     // of the bytes (see BlockDigest.h)
    int Domains = 0;                        // what it blocks: names with everything under them
    int Names = 0;                          // names alone
    bool operator==(const TWrittenBlock&) const = default;
};

struct TBlockingState {  // value type
    std::vector<TBlockSource> Sources;
    std::vector<std::string> Allowed;  // host names, lower case, in the order allowed
    // The user's own blocked hosts, each with everything under it: host names
    // in lower case, none a system name, none allowed too, in the order blocked.
    std::vector<std::string> Blocked;
    TWrittenBlock Written;
    // The digest of the block the sources gave at their last read (an
    // update reads them without writing); Written.Digest when written since.
    std::string Built;
    bool operator==(const TBlockingState&) const = default;
};

// The state of text; nothing, with the reason in problem, when a line is not
// name=value, a source detail comes before any source, a number is bad, or a
// blocked host is no host name or a system name (the helper would refuse the
// whole block for it).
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
