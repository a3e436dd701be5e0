// The privileged helper that writes Blinket's block into /etc/hosts, run as
// root through pkexec (or directly by root). It trusts nothing it is given:
//   blinket-hosts-helper apply ADDRESS   names on standard input, one a line
//   blinket-hosts-helper remove
// ADDRESS must be the browser address or 127.0.0.1; every name must be a
// valid host name in lower case; the input and the count are bounded. It
// builds the block itself and never takes a path. Exit 0 done, 1 refused or
// failed (reason on err), 2 wrong command line. Main thread.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "app/hosts/HostsFileWriter.h"

namespace blinket {

// Bounds of what the helper takes.
inline constexpr std::size_t kMaxBlockHosts = 1000000;
inline constexpr std::size_t kMaxHelperInput = 64u << 20;

// arguments are those after the program name; in is read for apply.
int HostsHelperMain(const std::vector<std::string>& arguments, int in, std::FILE* err,
                    const THostsPaths& paths = THostsPaths());

}  // namespace blinket
