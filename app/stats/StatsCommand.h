// The `blinket stats [--days N] [--top N] [--csv]` command: prints the kept
// statistics of the data folder (top blocked hosts and referring sites, the
// totals) as text or CSV on `out`, notes on `err`. Reads the database beside a
// running instance without disturbing it; starts neither the server nor a
// front. Main thread.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace blinket {

// `arguments` are those after "stats". Returns the exit status: 0 with the
// figures printed, 1 when the database cannot be read (damaged, locked past
// the wait), 2 for a wrong command line.
int StatsCommand(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

}  // namespace blinket
