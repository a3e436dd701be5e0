// Hits in, figures out: the names counts are kept by (host, referring origin)
// and the per-hour, per-kind aggregation across threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/stats/HitStatistics.h"

namespace blinket {
namespace {

TEST(HitStatistics, RefererOriginKeepsSchemeHostPortOnly) {
    const struct {
        const char* Referer;
        const char* Origin;
    } cases[] = {
        {"", ""},
        {"null", ""},
        {"about:blank", ""},
        {"news.example/page", ""},
        {"://news.example/", ""},
        {"http://news.example/", "http://news.example"},
        {"https://news.example/a/b?user=alice&q=secret#frag", "https://news.example"},
        {"https://news.example?q=1", "https://news.example"},
        {"https://news.example#top", "https://news.example"},
        {"HTTPS://News.Example.COM:443/x", "https://news.example.com"},
        {"http://news.example:80/", "http://news.example"},
        {"http://news.example:8080/x", "http://news.example:8080"},
        {"https://news.example:80/", "https://news.example:80"},
        {"http://news.example.:8080", "http://news.example:8080"},
        {"http://alice:pw@news.example/x", "http://news.example"},
        {"http://[::1]:8080/path?q", "http://[::1]:8080"},
        {"http://[2001:DB8::1]/", "http://[2001:db8::1]"},
        {"http://[::1/", ""},
        {"http://[::1]x/", ""},
        {"http://news.example:port/", ""},
        {"http://news.example:123456/", ""},
        {"http:///path", ""},
        {"http://bücher.example/seite?x=ä", "http://bücher.example"},
        {"http://xn--bcher-kva.example/", "http://xn--bcher-kva.example"},
        {"http://a\rb.example/", ""},
        {"http://news.example\\evil", "http://news.example"},
        {"1http://news.example/", ""},
        // Only web pages are sites by name; other schemes are made up at will.
        {"android-app://com.example.app/", THitStatistics::OtherSites},
        {"ftp://files.example/", THitStatistics::OtherSites},
        {"httpx://news.example/", THitStatistics::OtherSites},
        {"HtTp://News.Example:80/", "http://news.example"},
    };
    for (const auto& c : cases) EXPECT_EQ(RefererOrigin(c.Referer), c.Origin) << "referer: " << c.Referer;
    EXPECT_EQ(RefererOrigin(std::string(16300, 's') + "123://x.example/"), THitStatistics::OtherSites);
    EXPECT_EQ(RefererOrigin("https://" + std::string(253, 'a') + ":65535/").size(), 267u) << "the longest origin";
}

TEST(HitStatistics, StatsHostDropsPortAndCase) {
    const struct {
        const char* Host;
        const char* Counted;
    } cases[] = {
        {"ads.example", "ads.example"},
        {"Ads.Example:8080", "ads.example"},
        {"ads.example.", "ads.example"},
        {"[::1]:80", "[::1]"},
        {"[2001:DB8::2]", "[2001:db8::2]"},
        {"::1", "::1"},
        {"", "(no host)"},
        {":80", "(no host)"},
        {"werbung.bücher.example", "werbung.bücher.example"},
        {"a\r\nb", "a%0D%0Ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(StatsHost(c.Host), c.Counted) << "host: " << c.Host;
    EXPECT_EQ(StatsHost(std::string(400, 'a')).size(), 253u);
}

// The taken counts merged by key (a key may come from several shards).
std::map<std::tuple<std::int64_t, THitKind, std::string, std::string>, std::uint64_t> Merged(
    const std::vector<THitCount>& counts) {
    std::map<std::tuple<std::int64_t, THitKind, std::string, std::string>, std::uint64_t> merged;
    for (const THitCount& c : counts) merged[{c.Hour, c.Kind, c.Host, c.Site}] += c.Hits;
    return merged;
}

TEST(HitStatistics, HitsBecomeFiguresPerHourKindHostAndSite) {
    THitStatistics stats;
    const std::time_t t0 = 1'800'000'000;  // 3600-aligned: hour 500000
    ASSERT_EQ(t0 % 3600, 0);
    const struct {
        THitKind Kind;
        const char* Host;
        const char* Referer;
        std::time_t When;
    } hits[] = {
        {THitKind::hkHTTP, "ads.example", "https://news.example/a?b", t0},
        {THitKind::hkHTTP, "ADS.example:80", "https://news.example/other", t0 + 3599},
        {THitKind::hkHTTP, "ads.example", "https://news.example/", t0 + 3600},
        {THitKind::hkHTTPS, "ads.example", "https://news.example/", t0},
        {THitKind::hkHTTPSRefused, "ads.example", "", t0},
        {THitKind::hkHTTP, "track.example", "", t0},
        {THitKind::hkHTTP, "track.example", "null", t0},
        {THitKind::hkHTTP, "[::1]:80", "http://[::1]:8080/x?y", t0},
    };
    for (const auto& h : hits) stats.Count(h.Kind, h.Host, h.Referer, h.When);
    const auto merged = Merged(stats.Take());
    const std::int64_t h0 = t0 / 3600;
    const decltype(merged) expected = {
        {{h0, THitKind::hkHTTP, "ads.example", "https://news.example"}, 2},
        {{h0 + 1, THitKind::hkHTTP, "ads.example", "https://news.example"}, 1},
        {{h0, THitKind::hkHTTPS, "ads.example", "https://news.example"}, 1},
        {{h0, THitKind::hkHTTPSRefused, "ads.example", ""}, 1},
        {{h0, THitKind::hkHTTP, "track.example", ""}, 2},
        {{h0, THitKind::hkHTTP, "[::1]", "http://[::1]:8080"}, 1},
    };
    EXPECT_EQ(merged, expected);
    EXPECT_TRUE(stats.Take().empty()) << "a take forgets what it returned";
    EXPECT_EQ(HourOf(-1), -1);
}

TEST(HitStatistics, ManyThreadsLoseNoHit) {
    THitStatistics stats;
    constexpr int kThreads = 8, kHits = 20000;
    std::uint64_t taken = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&stats, t] {
            for (int i = 0; i < kHits; ++i)
                stats.Count(THitKind::hkHTTP, "h" + std::to_string(i % 50), t % 2 ? "http://s.example/" : "");
        });
    // Takes race with the counting: every hit lands in exactly one take.
    for (int i = 0; i < 50; ++i)
        for (const THitCount& c : stats.Take()) taken += c.Hits;
    for (std::thread& thread : threads) thread.join();
    for (const THitCount& c : stats.Take()) taken += c.Hits;
    EXPECT_EQ(taken, std::uint64_t{kThreads} * kHits);
}

// What a page can make a browser send: made-up schemes of 16 KiB and origins
// of 250 bytes, each new, from many connections at once. The shards stay
// within their bytes however many come, and every hit is counted: the
// ordinary ones by name, the flood under the "other" names.
TEST(HitStatistics, FloodOfMadeUpNamesStaysWithinItsBytesAndEveryHitCounts) {
    THitStatistics stats;
    constexpr int kThreads = 8, kHits = 4000;
    const std::time_t t0 = 1'800'000'000;
    const std::string longScheme(16300, 's');
    std::atomic<std::size_t> mostHeld{0};
    std::latch known(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The ordinary names are known before the flood begins.
            stats.Count(THitKind::hkHTTP, "ads.example", "https://news.example/start", t0);
            known.arrive_and_wait();
            for (int i = 1; i < kHits; ++i) {
                const std::string n = std::to_string(t) + "-" + std::to_string(i);
                if (i % 10 == 0)
                    stats.Count(THitKind::hkHTTP, "ads.example", "https://news.example/a?" + n, t0);
                else if (i % 2 == 1)
                    stats.Count(THitKind::hkHTTP, "ads.example", longScheme + n + "://x.example/", t0);
                else
                    stats.Count(THitKind::hkHTTPS, "h" + n + ".example", "https://" + std::string(240, 'o') + n + ".example/", t0);
                if (i % 64 == 0) {
                    const std::size_t held = stats.HeldBytes();
                    std::size_t most = mostHeld.load();
                    while (held > most && !mostHeld.compare_exchange_weak(most, held)) {
                    }
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    mostHeld = std::max(mostHeld.load(), stats.HeldBytes());
    EXPECT_LE(mostHeld.load(), THitStatistics::ByteLimit);
    EXPECT_GT(mostHeld.load(), THitStatistics::ByteLimit / 4) << "the flood filled the shards it used";

    std::uint64_t total = 0, ordinary = 0, other = 0;
    for (const THitCount& c : stats.Take()) {
        total += c.Hits;
        if (c.Host == "ads.example" && c.Site == "https://news.example") ordinary += c.Hits;
        if (c.Host == THitStatistics::OtherHosts && c.Site == THitStatistics::OtherSites) other += c.Hits;
        EXPECT_LE(c.Site.size(), 267u);
    }
    EXPECT_EQ(total, std::uint64_t{kThreads} * kHits);
    EXPECT_EQ(ordinary, std::uint64_t{kThreads} * (1 + (kHits - 1) / 10));
    EXPECT_GT(other, 0u);
    EXPECT_LT(stats.HeldBytes(), THitStatistics::ByteLimit / 4) << "a take gives the bytes back";
}

}  // namespace
}  // namespace blinket
