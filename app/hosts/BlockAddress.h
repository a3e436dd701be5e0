// The addresses a block sends its names to: the browser address 192.0.2.80 (a
// documentation range that is never routed, put on the loopback interface by
// the administrator; browsers that refuse public pages' requests to loopback
// count it as public) or 127.0.0.1. Any thread.
#pragma once

#include <string>

namespace blinket {

inline constexpr const char* kBrowserAddress = "192.0.2.80";

// Whether address is one a block may send names to.
inline bool IsBlockAddress(const std::string& address) { return address == kBrowserAddress || address == "127.0.0.1"; }

}  // namespace blinket
