// THitStatistics: counts every hit in memory per hour, kind, requested host and
// referring site, off the request path's shared state: each worker adds to one
// of a few shards dealt to its thread, under that shard's own lock, so workers
// seldom meet; the flush thread takes the counts a few times a minute. What
// the shards hold between two takes is bounded in bytes, whatever the
// requests name. Also the two name rules the counts are kept by (StatsHost,
// RefererOrigin). Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rtl/CriticalSection.h"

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
    // The referring page's origin ("https://news.example:8443"); empty: none;
    // THitStatistics::OtherSites: one not kept by name.
    std::string Site;
    std::uint64_t Hits = 0;
    bool operator==(const THitCount&) const = default;
};

// The host a request named, as counted: lower case, without port or trailing
// dot, control bytes as %XX, at most 253 bytes; "(no host)" when empty.
std::string StatsHost(std::string_view host);

// The origin of a Referer value: scheme, host and port (lower case, the
// scheme's default port left out), never user, path, query or fragment; empty
// when the value has none ("", "null", "about:blank", unparseable). Only web
// pages (http, https) are kept by name; an origin of any other scheme
// ("android-app://…", or one a page made up) is THitStatistics::OtherSites.
std::string RefererOrigin(std::string_view referer);

// The hour a Unix time falls in.
inline std::int64_t HourOf(std::time_t seconds) {
    return seconds >= 0 ? seconds / 3600 : (seconds - 3599) / 3600;
}

class THitStatistics {
public:
    static constexpr std::size_t ShardCount = 16;
    // Bytes a shard may hold between two takes (its table, keys and buckets,
    // as allocated). A hit whose key is new once the shard is full is counted
    // under (OtherHosts, OtherSites) of its hour and kind, so that a flood of
    // made-up names is counted, and ordinary hits with it, without growing
    // memory; those few keys have room of their own (FoldRoom).
    static constexpr std::size_t ShardByteLimit = 256 * 1024;
    static constexpr std::size_t FoldRoom = 1024;
    static constexpr std::size_t ByteLimit = ShardByteLimit * ShardCount;
    static constexpr const char* OtherHosts = "(other hosts)";
    static constexpr const char* OtherSites = "(other sites)";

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

    // Any thread: the bytes the shards hold now.
    std::size_t HeldBytes();

private:
    // Counts what the table it serves has allocated; one table's only.
    class TCountingResource : public std::pmr::memory_resource {
    public:
        std::size_t Held = 0;

    private:
        void* do_allocate(std::size_t bytes, std::size_t alignment) override;
        void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
        bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
    };
    // Looks keys up by view: a hit builds no key in the table's memory.
    struct TKeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
    };
    // One shard's counts between two takes. Key: hour (8 bytes), kind (1),
    // host, NUL, site.
    struct TCounts {
        TCounts();
        TCountingResource Resource;
        std::pmr::unordered_map<std::pmr::string, std::uint64_t, TKeyHash, std::equal_to<>> Map{&Resource};
    };
    struct alignas(64) TShard {
        TCriticalSection Lock;
        std::unique_ptr<TCounts> Counts BK_GUARDED_BY(Lock) = std::make_unique<TCounts>();
    };
    std::array<TShard, ShardCount> FShards;
};

}  // namespace blinket
