// THitStatistics: counts every hit in memory per hour, kind, requested host and
// referring site, off the request path's shared state: each worker adds to one
// of a few shards dealt to its thread, under that shard's own lock, so workers
// seldom meet; the flush thread takes the counts a few times a minute.
// Also the two name rules the counts are kept by (StatsHost, RefererOrigin).
// Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace blinket {

// How a hit came: plain HTTP, HTTPS answered with the local certificate
// authority, or HTTPS refused after reading the server name.
enum class THitKind : std::uint8_t { hkHTTP = 0, hkHTTPS = 1, hkHTTPSRefused = 2 };

// Value type: the hits of one host from one referring site in one hour.
struct THitCount {
    // Hours since 1970-01-01 00:00 UTC.
    std::int64_t Hour = 0;
    THitKind Kind = THitKind::hkHTTP;
    std::string Host;
    // The referring page's origin ("https://news.example:8443"); empty: none.
    std::string Site;
    std::uint64_t Hits = 0;
    bool operator==(const THitCount&) const = default;
};

// The host a request named, as counted: lower case, without port or trailing
// dot, control bytes as %XX, at most 253 bytes; "(no host)" when empty.
std::string StatsHost(std::string_view host);

// The origin of a Referer value: scheme, host and port (lower case, the
// scheme's default port left out), never user, path, query or fragment; empty
// when the value has none ("", "null", "about:blank", unparseable).
std::string RefererOrigin(std::string_view referer);

// The hour a Unix time falls in.
inline std::int64_t HourOf(std::time_t seconds) {
    return seconds >= 0 ? seconds / 3600 : (seconds - 3599) / 3600;
}

class THitStatistics {
public:
    // Keys held per shard between two takes; further new keys of a shard are
    // counted under the host "(other hosts)" so that a flood of made-up names
    // cannot grow memory without bound.
    static constexpr std::size_t ShardKeyLimit = 1 << 16;
    static constexpr const char* OtherHosts = "(other hosts)";

    THitStatistics() = default;
    THitStatistics(const THitStatistics&) = delete;
    THitStatistics& operator=(const THitStatistics&) = delete;

    // Any thread (workers): one hit now, or at the given Unix time.
    void Count(THitKind kind, std::string_view host, std::string_view referer) {
        Count(kind, host, referer, std::time(nullptr));
    }
    void Count(THitKind kind, std::string_view host, std::string_view referer, std::time_t when);

    // Any thread: the counts since the last take, and forgets them. Takes each
    // shard's lock in turn, never two at once.
    std::vector<THitCount> Take();

private:
    struct alignas(64) TShard {
        std::mutex Lock;
        // Key: hour (8 bytes), kind (1), host, NUL, site.
        std::unordered_map<std::string, std::uint64_t> Counts;
    };
    static constexpr std::size_t ShardCount = 16;
    std::array<TShard, ShardCount> FShards;
};

}  // namespace blinket
