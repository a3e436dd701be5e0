#include "app/stats/HitStatistics.h"

#include <atomic>
#include <cstring>

#include "platform/rtl/AsciiText.h"

namespace blinket {

namespace {

constexpr std::size_t kMaxName = 253;

// Lower-cases ASCII letters and writes control bytes as %XX: names go to
// tables, text and CSV, where a request must not forge lines.
void AppendClean(std::string& out, std::string_view text) {
    static const char* const kHex = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += AsciiLower(c);
        }
    }
}

bool IsSchemeChar(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool AllDigits(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool HasControl(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
    return false;
}

}  // namespace

std::string StatsHost(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close != std::string_view::npos) host = host.substr(0, close + 1);
    } else if (const std::size_t colon = host.find(':');
               colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos) {
        host = host.substr(0, colon);
    }
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty()) return "(no host)";
    std::string out;
    AppendClean(out, host.substr(0, kMaxName));
    return out;
}

std::string RefererOrigin(std::string_view referer) {
    const std::size_t separator = referer.find("://");
    if (separator == std::string_view::npos || separator == 0) return {};
    const std::string_view scheme = referer.substr(0, separator);
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (!IsSchemeChar(scheme[i], i == 0)) return {};
    std::string_view authority = referer.substr(separator + 3);
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    // Credentials in a referrer are never part of the site.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority, port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return {};
        host = authority.substr(0, close + 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return {};
        if (!rest.empty()) port = rest.substr(1);
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty() || host.size() > kMaxName || HasControl(host) || !AllDigits(port) || port.size() > 5) return {};
    std::string origin;
    AppendClean(origin, scheme);
    const bool defaultPort = port.empty() || (origin == "http" && port == "80") || (origin == "https" && port == "443");
    origin += "://";
    AppendClean(origin, host);
    if (!defaultPort) {
        origin += ':';
        origin += port;
    }
    return origin;
}

void THitStatistics::Count(THitKind kind, std::string_view host, std::string_view referer, std::time_t when) {
    const std::int64_t hour = HourOf(when);
    std::string key(sizeof hour + 1, '\0');
    std::memcpy(key.data(), &hour, sizeof hour);
    key[sizeof hour] = static_cast<char>(kind);
    const std::size_t prefix = key.size();
    key += StatsHost(host);
    key += '\0';
    key += RefererOrigin(referer);
    // Each OS thread keeps the shard it was dealt (round robin, so threads
    // spread evenly; cached threads keep theirs): a lock is shared by few
    // threads and held for one map update.
    static std::atomic<std::size_t> dealt{0};
    thread_local const std::size_t index = dealt.fetch_add(1, std::memory_order_relaxed) % ShardCount;
    TShard& shard = FShards[index];
    std::lock_guard<std::mutex> lock(shard.Lock);
    auto found = shard.Counts.find(key);
    if (found == shard.Counts.end() && shard.Counts.size() >= ShardKeyLimit) {
        key.resize(prefix);
        key += OtherHosts;
        key += '\0';
        found = shard.Counts.find(key);
    }
    if (found != shard.Counts.end())
        ++found->second;
    else
        shard.Counts.emplace(std::move(key), 1);
}

std::vector<THitCount> THitStatistics::Take() {
    std::vector<THitCount> counts;
    for (TShard& shard : FShards) {
        std::unordered_map<std::string, std::uint64_t> taken;
        {
            std::lock_guard<std::mutex> lock(shard.Lock);
            taken.swap(shard.Counts);
        }
        for (const auto& [key, hits] : taken) {
            THitCount count;
            std::memcpy(&count.Hour, key.data(), sizeof count.Hour);
            count.Kind = static_cast<THitKind>(key[sizeof count.Hour]);
            const std::size_t nul = key.find('\0', sizeof count.Hour + 1);
            count.Host = key.substr(sizeof count.Hour + 1, nul - sizeof count.Hour - 1);
            count.Site = key.substr(nul + 1);
            count.Hits = hits;
            counts.push_back(std::move(count));
        }
    }
    return counts;
}

}  // namespace blinket
