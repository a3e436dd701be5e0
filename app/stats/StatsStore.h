// TStatsStore: the hit counts in SQLite. New counts go to a table in memory;
// Save moves them into the file (blinket-stats.sqlite, WAL, shared safely by
// several instances) in one transaction. Each hour keeps a bounded number of
// rows, in memory and in the file, whatever names its hits brought. A file
// found damaged (not a database, pages overwritten, cut short) is moved aside
// with the date in its name and a new one started; a file another instance
// moved aside is followed to the new one. When the file cannot be used
// (locked, full, read-only, cannot be moved aside) the counts stay in memory
// and every figure is still answered from memory plus whatever the file
// holds. Any thread; one lock guards the connection.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/stats/HitStatistics.h"
#include "platform/rtl/Exception.h"

struct sqlite3;

#include "platform/rtl/CriticalSection.h"

namespace blinket {

// An SQLite failure: its message and result code.
class EStatsStore : public Exception {
public:
    EStatsStore(std::string message, int code) : Exception(std::move(message)), Code(code) {}
    // Whether the file is damaged (not a database, or malformed).
    bool Damaged() const;
    int Code;
};

// Value type: a damaged file moved aside, why, and where to.
struct TSetAside {
    std::string Reason;
    std::string Path;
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
    // when new) on the first Save. openNow makes a reader (`blinket stats`):
    // the file is opened at once, and Sums raises when it cannot be read
    // instead of answering from memory alone; a reader sets nothing aside.
    // EStatsStore when not even the memory table can be made, or a reader's
    // file cannot be opened.
    explicit TStatsStore(std::string path, bool openNow = false);
    ~TStatsStore();
    TStatsStore(const TStatsStore&) = delete;
    TStatsStore& operator=(const TStatsStore&) = delete;

    // Adds counts to the memory table, which is bounded: once it is mostly
    // full, a count of a key it does not hold yet is summed into its hour's
    // (other hosts, other sites) instead. EStatsStore when memory is exhausted.
    void Add(const std::vector<THitCount>& counts);
    // Moves the memory table into the file. Empty when done or when there is
    // no file; else why not. A file removed or replaced is opened anew; a
    // damaged one is set aside (TakeSetAside) and the counts go to a new one.
    // A lock or a full disk is tried again next time; any other failure gives
    // up the file for good (FileGivenUp).
    std::string Save();
    // Whether the file was given up (or none was given).
    bool FileGivenUp() const;
    // Reads the whole open file once (the flush thread, at start): a damaged
    // one is set aside.
    void Check();
    // The damaged files set aside since the last call.
    std::vector<TSetAside> TakeSetAside();

    // Forgets the hours before beforeHour, in memory and in the file.
    void Prune(std::int64_t beforeHour);
    // Forgets everything. Empty when done, else why the file kept its rows.
    std::string Clear();

    // Sums over the hours [fromHour, toHour) grouped by column ("host",
    // "site", "kind" or "hour"), most hits first (then by name), at most limit
    // rows (negative: all). Memory and file together; memory alone when the
    // file cannot be read (a damaged one is set aside), but for a reader.
    std::vector<TStatsRow> Sums(const char* column, std::int64_t fromHour, std::int64_t toHour, int limit = -1);

private:
    void OpenFile() BK_REQUIRES(FLock);
    void CloseFile() BK_REQUIRES(FLock);
    // Lets go of a file no longer at the path (Save opens the one there);
    // raises EStatsStore (damaged) for one cut short.
    void FollowFile() BK_REQUIRES(FLock);
    // Closes the damaged file and moves it, with its log, to the path with
    // ".damaged-<date>" added (".2" and on when taken). Empty when done
    // (or when the file is gone already), else why not.
    std::string SetAside(const std::string& reason) BK_REQUIRES(FLock);

    mutable TCriticalSection FLock;
    std::string FPath;
    const bool FReader;
    sqlite3* FDb BK_GUARDED_BY(FLock) = nullptr;
    bool FFileOpen BK_GUARDED_BY(FLock) = false;
    bool FGivenUp BK_GUARDED_BY(FLock) = false;
    // The open file: which one, and the size it had last.
    std::uint64_t FFileDevice BK_GUARDED_BY(FLock) = 0;
    std::uint64_t FFileInode BK_GUARDED_BY(FLock) = 0;
    std::int64_t FFileSize BK_GUARDED_BY(FLock) = 0;
    std::vector<TSetAside> FSetAside BK_GUARDED_BY(FLock);
};

}  // namespace blinket
