// The `blinket hosts FILE` command: reads a blocklist and prints the block of
// hosts lines for the browser address on `out`, notes on `err`. It never writes
// /etc/hosts and starts neither the server nor a front. Main thread.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace blinket {

// `arguments` are those after "hosts". Returns the exit status: 0 with the
// block printed, 1 when the file cannot be read or holds no host name, 2 for
// a wrong command line.
int HostsCommand(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

}  // namespace blinket
