// Reading a list (a file, a device, a FIFO or the helper's standard input)
// with bounds: a list over the size cap, a device that never ends (/dev/zero)
// or a FIFO that stops sending gives an EBlocklist with the reason, never
// unbounded memory or a hang. Any thread.
#pragma once

#include <cstddef>
#include <string>

#include "app/hosts/EBlocklist.h"

namespace blinket {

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

}  // namespace blinket
