// The `blinket hosts` commands, for headless machines and scripts; no server
// and no front start. Main thread.
//   blinket hosts FILE              prints FILE's block as hosts lines, an export
//                                   (never writes /etc/hosts)
//   blinket hosts apply [SOURCE…]   writes the block of the sources (remembered;
//                                   without any, the remembered ones) by the
//                                   route there is: the index of the name-service
//                                   module, else /etc/hosts
//   blinket hosts remove            takes the block out
//   blinket hosts status            sources, counts, dates, the route and what the
//                                   block blocks, allowed and blocked hosts, whether it is up to date
//   blinket hosts allow NAME        lets NAME and everything under it through (written again)
//   blinket hosts disallow NAME     lets the lists block NAME again
//   blinket hosts block NAME        blocks NAME and everything under it, whatever the lists say
//   blinket hosts unblock NAME      leaves NAME to the lists again
//   blinket hosts check NAME        blocked or not, and by which rule of which source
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
