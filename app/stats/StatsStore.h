// TStatsStore: the hit counts in SQLite. New counts go to a table in memory;
// Save moves them into the file (blinket-stats.sqlite, WAL, shared safely by
// several instances) in one transaction. Each hour keeps a bounded number of
// rows, in memory and in the file, whatever names its hits brought. When the file cannot be used (locked,
// full, read-only, damaged) the counts stay in memory and every figure is
// still answered from memory plus whatever the file holds. Any thread; one
// lock guards the connection.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/stats/HitStatistics.h"
#include "platform/rtl/Exception.h"

struct sqlite3;

namespace blinket {

// An SQLite failure: its message and result code.
class EStatsStore : public Exception {
public:
    EStatsStore(std::string message, int code) : Exception(std::move(message)), Code(code) {}
    int Code;
};

// Value type: a name (host, site, hour or kind as text) and its hits.
struct TStatsRow {
    std::string Name;
    std::uint64_t Hits = 0;
    bool operator==(const TStatsRow&) const = default;
};

class TStatsStore {
public:
    static constexpr const char* FileName = "blinket-stats.sqlite";
    // Rows an hour keeps exactly, the largest counts; the rest are summed
    // under THitStatistics::OtherSites (per host) or OtherHosts, which adds at
    // most one row per kind of hit.
    static constexpr int RowsPerHour = 1000;

    // Memory only with an empty path; else the file is opened (made owner-only
    // when new) on the first Save or at once with openNow. EStatsStore when
    // not even the memory table can be made.
    explicit TStatsStore(std::string path, bool openNow = false);
    ~TStatsStore();
    TStatsStore(const TStatsStore&) = delete;
    TStatsStore& operator=(const TStatsStore&) = delete;

    // Adds counts to the memory table, which is bounded: once it is mostly
    // full, a count of a key it does not hold yet is summed into its hour's
    // (other hosts, other sites) instead. EStatsStore when memory is exhausted.
    void Add(const std::vector<THitCount>& counts);
    // Moves the memory table into the file. Empty when done or when there is
    // no file; else why not. A lock or a full disk is tried again next time;
    // any other failure gives up the file for good (FileGivenUp).
    std::string Save();
    // Whether the file was given up (or none was given).
    bool FileGivenUp() const;

    // Forgets the hours before beforeHour, in memory and in the file.
    void Prune(std::int64_t beforeHour);
    // Forgets everything. Empty when done, else why the file kept its rows.
    std::string Clear();

    // Sums over the hours [fromHour, toHour) grouped by column ("host",
    // "site", "kind" or "hour"), most hits first (then by name), at most limit
    // rows (negative: all). Memory and file together; memory alone when the
    // file cannot be read.
    std::vector<TStatsRow> Sums(const char* column, std::int64_t fromHour, std::int64_t toHour, int limit = -1);

private:
    void OpenFile();
    void CloseFile();

    mutable std::mutex FLock;
    std::string FPath;
    sqlite3* FDb = nullptr;
    bool FFileOpen = false;
    bool FGivenUp = false;
};

}  // namespace blinket
