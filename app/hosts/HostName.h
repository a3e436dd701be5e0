// The rules for host names that both sides of blocking apply (the program's
// parser and the root helper, which checks every name again), and making
// outside text safe to print. Text only, but for the machine's host name,
// asked once. Any thread.
#pragma once

#include <string>

namespace blinket {

// Lower case letters, digits, "-" and "_" in labels of 1 to 63 characters,
// 253 at most in all, the last label not all digits.
bool IsHostName(const std::string& name);

// Whether name (in lower case) is one the system gives itself, which a block
// must never take: the loopback and local names (localhost, localhost4,
// localhost6, their .localdomain forms, ip6-localhost, ip6-loopback,
// broadcasthost, ...), any name under localhost ("foo.localhost"), and this
// machine's host name with and without its domain, as it was at the first
// call. Blocking one sends the machine's own names elsewhere.
bool IsSystemName(const std::string& name);

// The first of the system's own names that a block of domain and everything
// under it would take: domain itself when it is one, else one below it
// ("localdomain" covers "localhost.localdomain", "lan" the machine's
// "box.lan"); empty when there is none.
std::string SystemNameUnder(const std::string& domain);

// text made safe to print on a terminal: bytes outside printable ASCII (and
// the backslash) written as \xNN, so that a list cannot send control codes.
std::string TerminalSafe(const std::string& text);

// The host of a Host header's value: "ads.example:8080" gives "ads.example";
// a value without a port (or an IPv6 address) is given back as it is.
std::string HostOfHeader(const std::string& value);

// The host of a Host header's value (or of a counted host) as a block takes
// it, in lower case without a final dot; empty when a block could not take
// it (an address, no host name, a system name).
std::string BlockableHostOf(const std::string& value);

}  // namespace blinket
