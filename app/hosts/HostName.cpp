#include "app/hosts/HostName.h"

#include <unistd.h>

#include <climits>
#include <string_view>
#include <unordered_set>

#include "platform/rtl/AsciiText.h"

namespace blinket {

// Labels of letters, digits, "-" and "_" (which real ad hosts use), no label
// starting or ending with "-", and a last label that is not a number (which
// would make the name an address).
bool IsHostName(const std::string& name) {
    if (name.empty() || name.size() > 253) return false;
    std::size_t start = 0;
    bool lastAllDigits = true;
    while (start <= name.size()) {
        std::size_t end = name.find('.', start);
        if (end == std::string::npos) end = name.size();
        const std::string_view label(name.data() + start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        lastAllDigits = true;
        for (char c : label) {
            const bool digit = c >= '0' && c <= '9';
            if (!digit && !(c >= 'a' && c <= 'z') && c != '-' && c != '_') return false;
            lastAllDigits = lastAllDigits && digit;
        }
        start = end + 1;
    }
    return !lastAllDigits;
}

namespace {

// This machine's host name in lower case, and its first label: a renamed
// machine is seen by the next process.
struct TMachineName {
    std::string Full;
    std::string Short;

    TMachineName() {
        char name[HOST_NAME_MAX + 1] = {};
        // Without a name there is none to keep out of the block.
        if (::gethostname(name, sizeof name - 1) != 0) return;
        Full = AsciiLowerCase(name);
        Short = Full.substr(0, Full.find('.'));
    }
};

const std::unordered_set<std::string>& LocalNames() {
    static const std::unordered_set<std::string> kNames = {
        "localhost",     "localhost.localdomain",   "localhost4",   "localhost4.localdomain4",
        "localhost6",    "localhost6.localdomain6", "local",        "broadcasthost",
        "ip6-localhost", "ip6-loopback",            "ip6-localnet", "ip6-mcastprefix",
        "ip6-allnodes",  "ip6-allrouters",          "ip6-allhosts",
    };
    return kNames;
}

const TMachineName& Machine() {
    static const TMachineName machine;
    return machine;
}

}  // namespace

bool IsSystemName(const std::string& name) {
    const TMachineName& machine = Machine();
    if (LocalNames().count(name) != 0 || name.ends_with(".localhost")) return true;
    return !machine.Full.empty() && (name == machine.Full || name == machine.Short);
}

std::string SystemNameUnder(const std::string& domain) {
    if (IsSystemName(domain)) return domain;
    // Every name under localhost is a system name already, so only the
    // listed ones and the machine's full name can lie below another name.
    const std::string below = "." + domain;
    for (const std::string& name : LocalNames())
        if (name.ends_with(below)) return name;
    if (Machine().Full.ends_with(below)) return Machine().Full;
    return {};
}

std::string TerminalSafe(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            safe += c;
        } else {
            safe += "\\x";
            safe += kHex[byte >> 4];
            safe += kHex[byte & 15];
        }
    }
    return safe;
}

std::string HostOfHeader(const std::string& value) {
    std::string host = value;
    // One colon followed by digits only is a port; an address with more colons is IPv6.
    if (const auto colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon &&
                                            colon + 1 < host.size() &&
                                            host.find_first_not_of("0123456789", colon + 1) == std::string::npos)
        host.resize(colon);
    return host;
}

std::string BlockableHostOf(const std::string& value) {
    std::string host = AsciiLowerCase(HostOfHeader(value));
    if (!host.empty() && host.back() == '.') host.pop_back();
    return IsHostName(host) && !IsSystemName(host) ? host : std::string();
}

}  // namespace blinket
