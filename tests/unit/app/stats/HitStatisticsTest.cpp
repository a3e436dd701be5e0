// Hits in, figures out: the names counts are kept by (host, referring origin)
// and the per-hour, per-kind aggregation across threads.
#include <gtest/gtest.h>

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
        {"android-app://com.example.app/", "android-app://com.example.app"},
        {"1http://news.example/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(RefererOrigin(c.Referer), c.Origin) << "referer: " << c.Referer;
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

TEST(HitStatistics, ManyMadeUpHostsFoldIntoOtherHosts) {
    THitStatistics stats;
    const std::size_t hosts = THitStatistics::ShardKeyLimit + 100;
    for (std::size_t i = 0; i < hosts; ++i) stats.Count(THitKind::hkHTTP, "h" + std::to_string(i) + ".example", "", 0);
    std::uint64_t total = 0, other = 0;
    const std::vector<THitCount> counts = stats.Take();
    for (const THitCount& c : counts) {
        total += c.Hits;
        if (c.Host == THitStatistics::OtherHosts) other += c.Hits;
    }
    EXPECT_EQ(total, hosts);
    EXPECT_EQ(other, 100u);
    EXPECT_EQ(counts.size(), THitStatistics::ShardKeyLimit + 1);
}

}  // namespace
}  // namespace blinket
