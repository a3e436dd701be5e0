#include "app/stats/StatsStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string_view>

namespace blinket {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS %s.hits(hour INTEGER NOT NULL, kind INTEGER NOT NULL, host TEXT NOT NULL,"
    " site TEXT NOT NULL, hits INTEGER NOT NULL, PRIMARY KEY(hour, kind, host, site)) WITHOUT ROWID";

// Counts waiting in memory are bounded (64 MiB of pages). Past three quarters
// a count whose key is new is summed into its hour's (other hosts, other
// sites): what one take of the counter can bring fits in the quarter left, so
// that nothing is turned away.
constexpr int kMemoryPages = 16384;
constexpr int kCrowdedPages = kMemoryPages / 4 * 3;
static_assert(THitStatistics::ByteLimit * 2 <= std::size_t{kMemoryPages - kCrowdedPages} * 4096,
              "a take's rows, at twice what the counter held, fit in what is left");
// A writer of another instance holds its lock for one short transaction;
// a loaded machine may stretch that.
constexpr int kBusyMs = 1000;

[[noreturn]] void Raise(sqlite3* db) { throw EStatsStore(sqlite3_errmsg(db), sqlite3_errcode(db)); }

void Exec(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Raise(db);
}

std::string Formatted(const char* pattern, const char* schema) {
    std::string sql(std::strlen(pattern) + 16, '\0');
    sql.resize(static_cast<std::size_t>(std::snprintf(sql.data(), sql.size(), pattern, schema)));
    return sql;
}

// One prepared statement, finalized on scope exit.
class TStatement {
public:
    TStatement(sqlite3* db, const std::string& sql) : FDb(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &FStmt, nullptr) != SQLITE_OK) Raise(db);
    }
    ~TStatement() { sqlite3_finalize(FStmt); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    void Bind(int index, std::int64_t value) { sqlite3_bind_int64(FStmt, index, value); }
    void Bind(int index, const std::string& value) {
        sqlite3_bind_text(FStmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    // True while a row is ready.
    bool Step() {
        const int rc = sqlite3_step(FStmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        Raise(FDb);
    }
    void Reset() { sqlite3_reset(FStmt); }
    // Runs a statement that returns no rows, ready to run again.
    void Run() {
        Step();
        Reset();
    }
    std::string Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, column));
        return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(FStmt, column)));
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(FStmt, column); }
    // Binds ?1 to ?5 as hour, kind, host, site, hits.
    void BindCount(const THitCount& count, const std::string& host, const std::string& site) {
        Bind(1, count.Hour);
        Bind(2, static_cast<std::int64_t>(count.Kind));
        Bind(3, host);
        Bind(4, site);
        Bind(5, static_cast<std::int64_t>(count.Hits));
    }

private:
    sqlite3* FDb;
    sqlite3_stmt* FStmt = nullptr;
};

// Failures that another try may get past: a lock held elsewhere, a full
// disk, a failed write. The rest (damaged, not a database, read-only, cannot
// open) stay.
bool Transient(int code) {
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
        return true;
    default:
        return false;
    }
}

// The pages of a schema that hold rows (freed ones are used again first).
std::int64_t UsedPages(sqlite3* db, const char* schema) {
    const auto pragma = [db, schema](const char* name) {
        TStatement query(db, std::string("PRAGMA ") + schema + "." + name);
        query.Step();
        return query.Int(0);
    };
    return pragma("page_count") - pragma("freelist_count");
}

// The hours counts fall in.
std::set<std::int64_t> HoursOf(const std::vector<THitCount>& counts) {
    std::set<std::int64_t> hours;
    for (const THitCount& count : counts) hours.insert(count.Hour);
    return hours;
}

// Keeps the hour's RowsPerHour largest rows of schema exactly. The rest are
// summed first per kind and host as (host, other sites); when that still
// leaves too many, the rest again per kind into a (host, other sites) row
// kept, else into (other hosts, other sites): at most RowsPerHour rows and
// one per kind, and a host's total stays exact while its row of other
// sites is among the largest.
void Compact(sqlite3* db, const char* schema, std::int64_t hour) {
    const std::string table = std::string(schema) + ".hits";
    TStatement count(db, "SELECT COUNT(*) FROM " + table + " WHERE hour = ?1");
    for (const bool keepHost : {true, false}) {
        count.Bind(1, hour);
        count.Step();
        const std::int64_t rows = count.Int(0);
        count.Reset();
        if (rows <= TStatsStore::RowsPerHour) return;
        TStatement pick(db, "INSERT INTO temp.fold(kind, host, site, hits) SELECT kind, host, site, hits FROM"
                            " (SELECT kind, host, site, hits, ROW_NUMBER() OVER (ORDER BY hits DESC, kind, host, site) AS n"
                            " FROM " + table + " WHERE hour = ?1) WHERE n > ?2");
        pick.Bind(1, hour);
        pick.Bind(2, std::int64_t{TStatsStore::RowsPerHour});
        pick.Run();
        TStatement remove(db, "DELETE FROM " + table +
                                  " WHERE hour = ?1 AND (kind, host, site) IN (SELECT kind, host, site FROM temp.fold)");
        remove.Bind(1, hour);
        remove.Run();
        const std::string host =
            keepHost ? std::string("host")
                     : "CASE WHEN EXISTS (SELECT 1 FROM " + table + " AS kept WHERE kept.hour = ?1 AND kept.kind = fold.kind"
                       " AND kept.host = fold.host AND kept.site = ?4) THEN host ELSE ?3 END";
        TStatement sum(db, "INSERT INTO " + table + "(hour, kind, host, site, hits) SELECT ?1, kind, " + host +
                               ", ?4, SUM(hits) FROM temp.fold WHERE true GROUP BY 2, 3"
                               " ON CONFLICT(hour, kind, host, site) DO UPDATE SET hits = hits + excluded.hits");
        sum.Bind(1, hour);
        sum.Bind(3, std::string(THitStatistics::OtherHosts));
        sum.Bind(4, std::string(THitStatistics::OtherSites));
        sum.Run();
        Exec(db, "DELETE FROM temp.fold");
    }
}

// The local date of now, as in 2027-01-02.
std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d", &local));
}

}  // namespace

bool EStatsStore::Damaged() const {
    const int primary = Code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

TStatsStore::TStatsStore(std::string path, bool openNow)
    : FPath(std::move(path)), FReader(openNow), FGivenUp(FPath.empty()) {
    if (sqlite3_open_v2(":memory:", &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string message = FDb != nullptr ? sqlite3_errmsg(FDb) : "out of memory";
        sqlite3_close(FDb);
        throw EStatsStore(message, SQLITE_NOMEM);
    }
    try {
        Exec(FDb, Formatted(kSchema, "main"));
        Exec(FDb, "PRAGMA main.max_page_count=" + std::to_string(kMemoryPages));
        // Sorts and groupings stay in memory: no temporary files come and go.
        Exec(FDb, "PRAGMA temp_store=MEMORY");
        // The rows an hour gives up while it is compacted.
        Exec(FDb, "CREATE TEMP TABLE fold(kind INTEGER, host TEXT, site TEXT, hits INTEGER)");
        sqlite3_busy_timeout(FDb, kBusyMs);
        if (openNow && !FGivenUp) OpenFile();
    } catch (...) {
        // No destructor runs for a constructor that raises.
        sqlite3_close(FDb);
        throw;
    }
}

TStatsStore::~TStatsStore() { sqlite3_close(FDb); }

void TStatsStore::OpenFile() {
    // The file is a trace of the user's browsing: owner-only from the start
    // (SQLite gives its -wal and -shm files the same mode).
    const int fd = ::open(FPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw EStatsStore("cannot open " + FPath + ": " + std::strerror(errno), SQLITE_CANTOPEN);
    ::close(fd);
    TStatement attach(FDb, "ATTACH DATABASE ?1 AS disk");
    attach.Bind(1, FPath);
    attach.Step();
    FFileOpen = true;
    try {
        TStatement wal(FDb, "PRAGMA disk.journal_mode=WAL");
        while (wal.Step()) {
        }
        Exec(FDb, "PRAGMA disk.synchronous=NORMAL");
        Exec(FDb, Formatted(kSchema, "disk"));
        // Which file is open, for FollowFile.
        struct stat info {};
        if (::stat(FPath.c_str(), &info) != 0)
            throw EStatsStore("cannot open " + FPath + ": " + std::strerror(errno), SQLITE_CANTOPEN);
        FFileDevice = info.st_dev;
        FFileInode = info.st_ino;
        FFileSize = info.st_size;
    } catch (...) {
        CloseFile();
        throw;
    }
}

void TStatsStore::CloseFile() {
    if (!FFileOpen) return;
    // A failed detach leaves a closed-over file attached; nothing reads it again.
    sqlite3_exec(FDb, "DETACH DATABASE disk", nullptr, nullptr, nullptr);
    FFileOpen = false;
}

void TStatsStore::FollowFile() {
    struct stat info {};
    if (::stat(FPath.c_str(), &info) != 0 || info.st_dev != FFileDevice || info.st_ino != FFileInode) {
        CloseFile();
        return;
    }
    // The file only grows (nothing here vacuums it): one shorter than it was
    // has lost pages.
    if (info.st_size < FFileSize) throw EStatsStore("the file was cut short", SQLITE_CORRUPT);
    FFileSize = info.st_size;
}

std::string TStatsStore::SetAside(const std::string& reason) {
    CloseFile();
    const std::string day = Today();
    for (int n = 1; n < 100; ++n) {
        const std::string aside = FPath + ".damaged-" + day + (n == 1 ? "" : "." + std::to_string(n));
        int moved = ::renameat2(AT_FDCWD, FPath.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        // A file system without the flag: the name was free a moment ago.
        if (moved != 0 && errno == EINVAL) {
            struct stat taken {};
            if (::stat(aside.c_str(), &taken) == 0) continue;
            moved = ::rename(FPath.c_str(), aside.c_str());
        }
        if (moved != 0 && errno == EEXIST) continue;
        // Gone already (set aside by another instance): the next one is new.
        if (moved != 0 && errno == ENOENT) return {};
        if (moved != 0) return "it cannot be moved aside: " + std::string(std::strerror(errno));
        // The log goes with the file it belongs to, and the index of both
        // goes: left beside the new file they would be taken as its own.
        // In the folder the file was just renamed in, these fail only when
        // the files are not there.
        ::rename((FPath + "-wal").c_str(), (aside + "-wal").c_str());
        ::unlink((FPath + "-shm").c_str());
        FSetAside.push_back({reason, aside});
        return {};
    }
    return "it cannot be moved aside: 99 damaged files of today are there already";
}

void TStatsStore::Add(const std::vector<THitCount>& counts) {
    if (counts.empty()) return;
    TCriticalSection::TLock lock(FLock);
    const bool crowded = UsedPages(FDb, "main") >= kCrowdedPages;
    Exec(FDb, "BEGIN");
    try {
        TStatement insert(FDb,
                          "INSERT INTO main.hits(hour, kind, host, site, hits) VALUES(?1, ?2, ?3, ?4, ?5)"
                          " ON CONFLICT(hour, kind, host, site) DO UPDATE SET hits = hits + excluded.hits");
        TStatement update(FDb, "UPDATE main.hits SET hits = hits + ?5 WHERE hour = ?1 AND kind = ?2 AND host = ?3 AND site = ?4");
        const std::string otherHosts = THitStatistics::OtherHosts, otherSites = THitStatistics::OtherSites;
        for (const THitCount& count : counts) {
            if (crowded) {
                update.BindCount(count, count.Host, count.Site);
                update.Run();
                if (sqlite3_changes(FDb) > 0) continue;
            }
            insert.BindCount(count, crowded ? otherHosts : count.Host, crowded ? otherSites : count.Site);
            insert.Run();
        }
        for (const std::int64_t hour : HoursOf(counts)) Compact(FDb, "main", hour);
        Exec(FDb, "COMMIT");
    } catch (...) {
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::string TStatsStore::Save() {
    TCriticalSection::TLock lock(FLock);
    // A damaged file is set aside once, and the counts go to a new one.
    for (bool first = true;; first = false) {
        if (FGivenUp) return {};
        try {
            if (FFileOpen) FollowFile();
            if (!FFileOpen) OpenFile();
            Exec(FDb, "BEGIN IMMEDIATE");
            try {
                std::set<std::int64_t> hours;
                {
                    TStatement moved(FDb, "SELECT DISTINCT hour FROM main.hits");
                    while (moved.Step()) hours.insert(moved.Int(0));
                }
                Exec(FDb,
                     "INSERT INTO disk.hits(hour, kind, host, site, hits) SELECT hour, kind, host, site, hits FROM"
                     " main.hits WHERE true ON CONFLICT(hour, kind, host, site) DO UPDATE SET hits = hits + excluded.hits");
                for (const std::int64_t hour : hours) Compact(FDb, "disk", hour);
                Exec(FDb, "DELETE FROM main.hits");
                Exec(FDb, "COMMIT");
            } catch (...) {
                sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
            return {};
        } catch (const EStatsStore& error) {
            if (first && error.Damaged() && !FReader) {
                const std::string problem = SetAside(error.Message);
                if (problem.empty()) continue;
                FGivenUp = true;
                return error.Message + "; " + problem;
            }
            if (!Transient(error.Code)) {
                CloseFile();
                FGivenUp = true;
            }
            return error.Message;
        }
    }
}

bool TStatsStore::FileGivenUp() const {
    TCriticalSection::TLock lock(FLock);
    return FGivenUp;
}

void TStatsStore::Check() {
    TCriticalSection::TLock lock(FLock);
    if (!FFileOpen || FReader) return;
    try {
        TStatement check(FDb, "PRAGMA disk.quick_check(1)");
        if (check.Step() && check.Text(0) != "ok") throw EStatsStore(sqlite3_errstr(SQLITE_CORRUPT), SQLITE_CORRUPT);
    } catch (const EStatsStore& error) {
        // A file that cannot be moved aside meets Save again, which says why;
        // a locked one is checked at the next start.
        if (error.Damaged()) SetAside(error.Message);
    }
}

std::vector<TSetAside> TStatsStore::TakeSetAside() {
    TCriticalSection::TLock lock(FLock);
    std::vector<TSetAside> taken;
    taken.swap(FSetAside);
    return taken;
}

void TStatsStore::Prune(std::int64_t beforeHour) {
    TCriticalSection::TLock lock(FLock);
    for (const char* schema : {"main", "disk"}) {
        if (std::string_view(schema) == "disk" && !FFileOpen) continue;
        try {
            TStatement prune(FDb, std::string("DELETE FROM ") + schema + ".hits WHERE hour < ?1");
            prune.Bind(1, beforeHour);
            prune.Step();
        } catch (const EStatsStore& error) {
            // A damaged file is set aside (the next Save says it if it cannot
            // be); a locked or failing one is pruned on a later try, and Save
            // reports it.
            if (error.Damaged() && !FReader) SetAside(error.Message);
        }
    }
}

std::string TStatsStore::Clear() {
    TCriticalSection::TLock lock(FLock);
    Exec(FDb, "DELETE FROM main.hits");
    if (!FFileOpen) return {};
    try {
        Exec(FDb, "DELETE FROM disk.hits");
    } catch (const EStatsStore& error) {
        // A damaged file set aside leaves a new, empty one: cleared.
        if (error.Damaged() && !FReader && SetAside(error.Message).empty()) return {};
        return error.Message;
    }
    return {};
}

std::vector<TStatsRow> TStatsStore::Sums(const char* column, std::int64_t fromHour, std::int64_t toHour, int limit) {
    const std::string_view name(column);
    if (name != "host" && name != "site" && name != "kind" && name != "hour")
        throw EStatsStore("no statistics column " + std::string(name), SQLITE_MISUSE);
    TCriticalSection::TLock lock(FLock);
    // The connection as the lock holds it: the query runs inside this scope.
    sqlite3* const db = FDb;
    const auto run = [&](bool withFile) {
        const std::string source =
            withFile ? "(SELECT hour, kind, host, site, hits FROM main.hits UNION ALL"
                       " SELECT hour, kind, host, site, hits FROM disk.hits)"
                     : "main.hits";
        TStatement query(db, "SELECT " + std::string(name) + ", SUM(hits) AS n FROM " + source +
                                  " WHERE hour >= ?1 AND hour < ?2 GROUP BY 1 ORDER BY n DESC, 1 LIMIT ?3");
        query.Bind(1, fromHour);
        query.Bind(2, toHour);
        query.Bind(3, static_cast<std::int64_t>(limit));
        std::vector<TStatsRow> rows;
        while (query.Step()) rows.push_back({query.Text(0), static_cast<std::uint64_t>(query.Int(1))});
        return rows;
    };
    if (FFileOpen) {
        try {
            return run(true);
        } catch (const EStatsStore& error) {
            // A reader says why it has no figures; the running program shows
            // what it counted, and sets a damaged file aside (the next Save
            // starts a new one, or says why it cannot).
            if (FReader) throw;
            if (error.Damaged()) SetAside(error.Message);
        }
    }
    return run(false);
}

}  // namespace blinket
