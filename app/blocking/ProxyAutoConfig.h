// The proxy auto-config (PAC) that sends browsers' requests for blocked hosts
// to Blinket: FindProxyForURL(url, host) answers "PROXY address" for a blocked
// host or any host under a blocked domain (the most specific entry wins: an
// allowed name passes with everything under it), and otherwise DIRECT, or the
// proxy the user had before. The set is kept as fingerprints of the reversed
// names, Golomb-Rice coded and decoded once when the browser loads the file,
// so that 200,000 domains stay under Chromium's silent limit of 1 MiB and a
// lookup is a few set probes. Fingerprints are wide enough that at most one
// in a million hosts that are not blocked is sent to Blinket. Text in, text
// out, no I/O. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"

namespace blinket {

// Chromium refuses a larger PAC without a word and goes DIRECT.
inline constexpr std::size_t kMaxProxyAutoConfigBytes = 1048576;

// A block that would not fit into a PAC; Message says by how much.
class EProxyAutoConfig : public Exception {
public:
    using Exception::Exception;
};

// What the PAC blocks. Names are lower case, without a final dot. Value type.
struct TProxyAutoConfigSet {
    std::vector<std::string> Domains;  // the name and everything under it
    std::vector<std::string> Exact;    // the name alone
    std::vector<std::string> Allowed;  // pass, with everything under them
};

struct TProxyAutoConfigOptions {  // value type
    // Where blocked hosts go: Blinket's own address and port ("127.0.0.1:3128").
    std::string Proxy;
    // What every other host gets: "DIRECT", or the user's own proxy rule
    // ("PROXY proxy.example:8080; DIRECT").
    std::string Otherwise = "DIRECT";
};

// The PAC's text. EProxyAutoConfig when it would pass kMaxProxyAutoConfigBytes.
std::string ProxyAutoConfig(const TProxyAutoConfigSet& set, const TProxyAutoConfigOptions& options);

}  // namespace blinket
