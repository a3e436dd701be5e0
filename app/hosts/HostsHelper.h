// The privileged helper that writes Blinket's block, run as root through
// pkexec (or directly by root). It trusts nothing it is given:
//   blinket-hosts-helper apply ADDRESS   the block of /etc/hosts: names on
//                                        standard input, one a line; the index
//                                        is taken away
//   blinket-hosts-helper index ADDRESS   the index of the name-service module:
//                                        "subtree NAME", "exact NAME" or
//                                        "allowed NAME" lines on standard
//                                        input; a block in /etc/hosts is taken out
//   blinket-hosts-helper move            the block of /etc/hosts (an older
//                                        Blinket's) into the index, its names
//                                        exact, sent to its address, and out of
//                                        /etc/hosts; nothing without a block
//   blinket-hosts-helper remove          both taken out
// ADDRESS must be the browser address or 127.0.0.1; every name must be a
// valid host name in lower case and none of the system's own (IsSystemName)
// unless allowed, and no subtree may hold one of them (SystemNameUnder); the input and the count are bounded. It builds the block and
// the index itself and never takes a path. Exit 0 done (what was done in one
// line on err), 1 refused or failed (the reason on err), 2 wrong command line.
// Main thread.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "app/hosts/BlockIndexWriter.h"
#include "app/hosts/HostsFileWriter.h"

namespace blinket {

// Bounds of what the helper takes.
inline constexpr std::size_t kMaxBlockHosts = 1000000;
inline constexpr std::size_t kMaxHelperInput = 64u << 20;

// The entries of index's input. EBlocklist at the first line that is not a
// rule word, one space and a host name in lower case, or past the cap.
std::vector<TBlockEntry> ParseIndexEntries(const std::string& text);

// arguments are those after the program name; in is read for apply and index.
int HostsHelperMain(const std::vector<std::string>& arguments, int in, std::FILE* err,
                    const THostsPaths& paths = THostsPaths());

}  // namespace blinket
