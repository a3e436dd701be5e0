// The text form of listening addresses: a comma-separated list of IP:PORT,
// IPv6 in brackets ("127.0.0.1:80,[::1]:80"), port 0 for any free port. Parses
// text only (no I/O), so every list-valued address setting can share it. Any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace blinket {

// One address to listen on. Value type.
struct TBindAddress {
    std::string IP;  // numeric, without brackets
    std::int32_t Port = 0;
    bool IPv6 = false;

    bool operator==(const TBindAddress&) const = default;
};

// The addresses of text, in order; nothing when any entry is not a numeric
// IPv4 address or a bracketed IPv6 address with a port 0..65535, when an entry
// is empty, or when one address and non-zero port appears twice (the second
// bind could only fail). Blanks around entries are allowed.
std::optional<std::vector<TBindAddress>> ParseBindAddressList(const std::string& text);

// "IP:PORT", IPv6 as "[IP]:PORT".
std::string BindAddressText(const std::string& ip, std::int32_t port, bool ipv6);
std::string BindAddressText(const TBindAddress& address);

}  // namespace blinket
