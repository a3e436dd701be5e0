// The `blinket hosts` commands, for headless machines and scripts; no server
// and no front start. Main thread.
//   blinket hosts FILE              prints the block for FILE (never writes /etc/hosts)
//   blinket hosts apply [SOURCE…]   writes the block of the sources (remembered;
//                                   without any, the remembered ones) into /etc/hosts
//   blinket hosts remove            takes the block out of /etc/hosts
//   blinket hosts status            sources, counts, dates, hosts in the block,
//                                   allowed hosts, whether the block is up to date
//   blinket hosts allow NAME        keeps NAME out of the block (written again)
//   blinket hosts disallow NAME     lets the lists block NAME again
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/settings/Settings.h"

namespace blinket {

// `arguments` are those after "hosts". Returns the exit status: 0 done, 1 a
// failure (its reason on err), 2 a wrong command line.
int HostsCommand(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);
// The same with the settings given (tests).
int HostsCommand(const std::vector<std::string>& arguments, const TSettings& settings, std::FILE* out, std::FILE* err);

}  // namespace blinket
