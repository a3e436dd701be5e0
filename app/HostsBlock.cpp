/*
 * Parses a blocklist in one pass and renders the names it accepts as hosts lines. ParseHostsList
 * cuts the text into numbered lines; TParser strips comments, decides whether a leading address
 * lets the line count, and normalises and checks each name. Names, rejects and the duplicate count
 * gather in one THostsList, which HostsBlock turns into text without checking it again.
 */
#include "app/HostsBlock.h"

#include <arpa/inet.h>

#include <string_view>
#include <unordered_set>

#include "Lib/System/BkGlobal.h"
#include "app/BrowserAddress.h"

namespace blinket {

namespace {

// "\r" counts as space so that lists with CR LF line ends parse too; "\n" is absent because
// ParseHostsList has already split on it.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string> Fields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsSpace(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsSpace(line[i])) ++i;
        if (i > start) fields.emplace_back(line.substr(start, i - start));
    }
    return fields;
}

// An IPv4 or IPv6 address; an IPv6 one may carry its zone ("fe80::1%lo0").
bool IsAddress(const std::string& text) {
    unsigned char buffer[16];
    // inet_pton takes no zone, so only the IPv6 attempt drops it: "fe80::1%lo0" is tried as
    // "fe80::1".
    const std::string address = text.substr(0, text.find('%'));
    return ::inet_pton(AF_INET, text.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

// The addresses blocklists send names to, so that nothing answers them.
bool IsBlockingAddress(const std::string& address) {
    return address == "0.0.0.0" || address == "127.0.0.1" || address == "::" || address == "::1" ||
           address == kBrowserAddress;
}

// Names every system maps for itself; blocklists carry them in their header.
bool IsSystemName(const std::string& name) {
    static const std::unordered_set<std::string> kNames = {
        "localhost",     "localhost.localdomain", "local",           "broadcasthost", "ip6-localhost",
        "ip6-loopback",  "ip6-localnet",          "ip6-mcastprefix", "ip6-allnodes",  "ip6-allrouters",
        "ip6-allhosts",
    };
    return kNames.count(name) != 0;
}

// Labels of letters, digits, "-" and "_" (which real ad hosts use), no label
// starting or ending with "-", and a last label that is not a number (which
// would make the name an address).
bool IsHostName(const std::string& name) {
    // 253 characters for a name and 63 for a label are the DNS limits.
    if (name.empty() || name.size() > 253) return false;
    std::size_t start = 0;
    bool lastAllDigits = true;
    // With "<=", a final dot yields one more, empty label: "a.com." fails on it, while "a.com"
    // ends the loop with start at 6.
    while (start <= name.size()) {
        std::size_t end = name.find('.', start);
        if (end == std::string::npos) end = name.size();
        const std::string_view label(name.data() + start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        // Reset per label, so after the loop it speaks of the last one: "4.example" passes,
        // "example.4" does not.
        lastAllDigits = true;
        for (char c : label) {
            const bool digit = c >= '0' && c <= '9';
            // Upper case is refused, so callers must lower the name first, as Name does.
            if (!digit && !(c >= 'a' && c <= 'z') && c != '-' && c != '_') return false;
            lastAllDigits = lastAllDigits && digit;
        }
        start = end + 1;
    }
    return !lastAllDigits;
}

class TParser {
public:
    THostsList List;

    void Line(int number, std::string_view line) {
        line = line.substr(0, line.find('#'));
        std::vector<std::string> fields = Fields(line);
        if (fields.empty()) return;
        std::size_t first = 0;
        if (IsAddress(fields[0])) {
            if (!IsBlockingAddress(fields[0])) {
                // One entry stands for the whole line; the names after the address are not looked
                // at.
                List.Rejected.push_back({number, fields[0], "keeps its own address"});
                return;
            }
            first = 1;
        }
        for (std::size_t i = first; i < fields.size(); ++i) Name(number, fields[i]);
    }

private:
    std::unordered_set<std::string> FSeen;

    void Name(int number, const std::string& written) {
        std::string name = LowerCase(written);
        // A lone "." is kept and then rejected as a name. Only one dot goes, so "a.com.." is
        // rejected too.
        if (name.size() > 1 && name.back() == '.') name.pop_back();
        // Must precede the host name check, which "localhost" would pass and so end up in the
        // block.
        if (IsSystemName(name)) return;
        if (!IsHostName(name)) {
            List.Rejected.push_back({number, written, IsAddress(name) ? "an address, not a host name" : "not a host name"});
            return;
        }
        // Compared after normalising, so "Ads.com." and "ads.com" are one name and a duplicate.
        if (!FSeen.insert(name).second) {
            ++List.Duplicates;
            return;
        }
        List.Names.push_back(std::move(name));
    }
};

}  // namespace

THostsList ParseHostsList(const std::string& text) {
    TParser parser;
    int number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        parser.Line(++number, std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
    // List is a member, not a local, so without the move it would be copied.
    return std::move(parser.List);
}

std::string HostsBlock(const THostsList& list) {
    std::string block = "# BEGIN blinket: " + std::to_string(list.Names.size()) +
                        " blocked hosts sent to the browser address " + kBrowserAddress + "\n";
    for (const std::string& name : list.Names) block += std::string(kBrowserAddress) + " " + name + "\n";
    block += "# END blinket\n";
    return block;
}

}  // namespace blinket
