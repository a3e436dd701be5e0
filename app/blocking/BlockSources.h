// The kinds of blocklist source: the lists Debian's uBlock Origin packages
// ship, offered by name, and http(s) addresses (anything else is a file).
// Any thread.
#pragma once

#include <string>
#include <vector>

namespace blinket {

// A list installed by a Debian package, under the name the user picks it by.
struct TOfferedList {  // value type
    std::string Name;  // "easylist", "easyprivacy"
    std::string Path;
};

// The uBlock Origin lists installed now, found through dpkg's file lists in
// dpkgInfo (no fixed extension folder), each name once.
std::vector<TOfferedList> OfferedLists(const std::string& dpkgInfo = "/var/lib/dpkg/info");

// Whether the source is an http:// or https:// address (else a file or an offered name).
bool IsURLSource(const std::string& source);

}  // namespace blinket
