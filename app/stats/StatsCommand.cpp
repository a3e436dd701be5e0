#include "app/stats/StatsCommand.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "app/settings/Settings.h"
#include "app/stats/StatsReport.h"
#include "app/stats/StatsStore.h"

namespace blinket {

namespace {

constexpr const char* kUsage = "usage: blinket stats [--days N] [--top N] [--csv]\n"
                               "  --days N  today and the N-1 days before (1 to 3650; default 1: today)\n"
                               "  --top N   rows per table (1 to 100000; default 10)\n"
                               "  --csv     comma-separated values instead of text\n";

// A whole number from low to high, or false.
bool ParseCount(const std::string& text, long low, long high, int& value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

int StatsCommand(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    int days = 1, top = 10;
    bool csv = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        const bool valued = option == "--days" || option == "--top";
        if (valued && i + 1 < arguments.size() &&
            ParseCount(arguments[i + 1], 1, option == "--days" ? 3650 : 100000, option == "--days" ? days : top)) {
            ++i;
        } else if (option == "--csv") {
            csv = true;
        } else {
            std::fprintf(err, "blinket stats: %s %s\n%s",
                         valued ? "needs a number in range after" : "unknown option", option.c_str(), kUsage);
            return 2;
        }
    }
    const TSettings settings = ReadSettings();
    const std::string path = settings.DataFolder + TStatsStore::FileName;
    struct stat info {};
    // An empty file holds nothing yet (a Blinket is making it, or it was cut
    // to nothing under one, which sets it aside). Opened, SQLite would delete
    // the log a running Blinket still writes.
    const bool exists = ::stat(path.c_str(), &info) == 0 && info.st_size > 0;
    if (!exists) std::fprintf(err, "blinket stats: no statistics kept yet (%s)\n", path.c_str());
    try {
        // Without a file: an empty store, so that scripts get the same shape.
        TStatsStore store(exists ? path : std::string(), exists);
        const TStatsFigures figures = StatsFigures(store, std::time(nullptr), days, top);
        std::fputs((csv ? StatsCsv(figures) : StatsText(figures)).c_str(), out);
    } catch (const EStatsStore& error) {
        if (error.Damaged())
            std::fprintf(err, "blinket stats: %s is damaged (%s); Blinket moves it aside and starts a new one when it starts\n",
                         path.c_str(), error.what());
        else
            std::fprintf(err, "blinket stats: cannot read %s: %s\n", path.c_str(), error.what());
        return 1;
    }
    std::fflush(out);
    return 0;
}

}  // namespace blinket
