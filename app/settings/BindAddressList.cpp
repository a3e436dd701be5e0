/*
 * Turns the text of an address list into values and back. The list parser cuts at commas, trims
 * each piece and gives it to the entry parser, which splits IP from port and has inet_pton check
 * the IP. One bad entry rejects the whole list, so callers never get a partial one.
 */
#include "app/settings/BindAddressList.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "platform/rtl/AsciiText.h"

namespace blinket {

namespace {

std::optional<std::int32_t> ParsePort(const std::string& text) {
    // The limit of five digits keeps std::stoi from throwing: 99999 still converts and is then
    // refused as above 65535.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return std::nullopt;
    const std::int32_t port = std::stoi(text);
    if (port > 65535) return std::nullopt;
    return port;
}

std::optional<TBindAddress> ParseEntry(const std::string& entry) {
    TBindAddress address;
    std::size_t portStart;
    if (!entry.empty() && entry.front() == '[') {
        const std::size_t close = entry.find(']');
        if (close == std::string::npos || close + 1 >= entry.size() || entry[close + 1] != ':')
            return std::nullopt;
        // For "[::1]:80" close is 4, so the IP is the three characters from 1 and the port starts
        // at 6.
        address.IP = entry.substr(1, close - 1);
        address.IPv6 = true;
        portStart = close + 2;
        in6_addr probe{};
        if (inet_pton(AF_INET6, address.IP.c_str(), &probe) != 1) return std::nullopt;
    } else {
        const std::size_t colon = entry.find(':');
        // A second colon means IPv6 without brackets, where "::1:80" would not tell address from
        // port.
        if (colon == std::string::npos || entry.find(':', colon + 1) != std::string::npos) return std::nullopt;
        address.IP = entry.substr(0, colon);
        portStart = colon + 1;
        in_addr probe{};
        if (inet_pton(AF_INET, address.IP.c_str(), &probe) != 1) return std::nullopt;
    }
    const std::optional<std::int32_t> port = ParsePort(entry.substr(portStart));
    if (!port) return std::nullopt;
    address.Port = *port;
    return address;
}

}  // namespace

std::optional<std::vector<TBindAddress>> ParseBindAddressList(const std::string& text) {
    std::vector<TBindAddress> addresses;
    std::size_t start = 0;
    // Empty text counts as one empty entry and gives no list; a trailing comma fails the same way.
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view entry = std::string_view(text).substr(start, comma == std::string::npos ? comma : comma - start);
        const std::optional<TBindAddress> address = ParseEntry(std::string(AsciiTrim(entry)));
        if (!address) return std::nullopt;
        // Port 0 may repeat, since each such bind gets a free port of its own.
        if (address->Port != 0 && std::find(addresses.begin(), addresses.end(), *address) != addresses.end())
            return std::nullopt;
        addresses.push_back(*address);
        if (comma == std::string::npos) return addresses;
        start = comma + 1;
    }
}

std::string BindAddressText(const std::string& ip, std::int32_t port, bool ipv6) {
    return (ipv6 ? "[" + ip + "]" : ip) + ":" + std::to_string(port);
}

std::string BindAddressText(const TBindAddress& address) {
    return BindAddressText(address.IP, address.Port, address.IPv6);
}

}  // namespace blinket
