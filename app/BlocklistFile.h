// Reading a blocklist source from disk with bounds, and the lists Debian's
// uBlock Origin packages ship, offered by name. A list over the size cap, a
// device that never ends (/dev/zero) or a FIFO that stops sending gives an
// EBlocklist with the reason, never unbounded memory or a hang. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"

namespace blinket {

// A source that cannot be read or used; Message says why.
class EBlocklist : public Exception {
public:
    using Exception::Exception;
};

// The largest list taken: well above the longest public lists (a few MiB).
inline constexpr std::size_t kMaxListBytes = 64u << 20;
// How long a pipe or device may stay silent before the read gives up.
inline constexpr int kListIdleSeconds = 30;

// The file's bytes. EBlocklist when it cannot be read, is a folder, or is
// larger than maxBytes.
std::string ReadListFile(const std::string& path, std::size_t maxBytes = kMaxListBytes,
                         int idleSeconds = kListIdleSeconds);

// The same for an open descriptor (the helper's standard input); name is
// for the messages. The descriptor is switched to non-blocking.
std::string ReadListDescriptor(int fd, const std::string& name, std::size_t maxBytes = kMaxListBytes,
                               int idleSeconds = kListIdleSeconds);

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
