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
    // A page names any scheme it likes, of any length, and only a web page's
    // origin says which site was visited: the rest share one name.
    const bool https = AsciiSameText(scheme, "https");
    if (!https && !AsciiSameText(scheme, "http")) return THitStatistics::OtherSites;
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
    std::string origin = https ? "https://" : "http://";
    const bool defaultPort = port.empty() || port == (https ? "443" : "80");
    AppendClean(origin, host);
    if (!defaultPort) {
        origin += ':';
        origin += port;
    }
    return origin;
}

void* THitStatistics::TCountingResource::do_allocate(std::size_t bytes, std::size_t alignment) {
    void* p = std::pmr::new_delete_resource()->allocate(bytes, alignment);
    Held += bytes;
    return p;
}

void THitStatistics::TCountingResource::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
    std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
    Held -= bytes;
}

// Buckets for as many keys as the bytes allow (each node holds a link, a
// string and a count at least): the table never grows its bucket array, so
// that a new key costs what it measures.
THitStatistics::TCounts::TCounts() {
    Map.reserve(ShardByteLimit / (sizeof(void*) + sizeof(std::pmr::string) + sizeof(std::uint64_t)));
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
    TCriticalSection::TLock lock(shard.Lock);
    TCounts& counts = *shard.Counts;
    const auto add = [&counts](const std::string& name) {
        return counts.Map.emplace(std::pmr::string(name.data(), name.size(), &counts.Resource), 0).first;
    };
    auto found = counts.Map.find(std::string_view(key));
    if (found == counts.Map.end()) {
        found = add(key);
        // Measured, not guessed: a new key that took the shard past its limit
        // gives its room back and is counted with the others that did.
        if (counts.Resource.Held > ShardByteLimit - FoldRoom) {
            counts.Map.erase(found);
            key.resize(prefix);
            key += OtherHosts;
            key += '\0';
            key += OtherSites;
            found = counts.Map.find(std::string_view(key));
            if (found == counts.Map.end()) found = add(key);
        }
    }
    ++found->second;
}

std::vector<THitCount> THitStatistics::Take() {
    std::vector<THitCount> counts;
    for (TShard& shard : FShards) {
        // Made before the lock: a worker waits for a pointer swap only.
        auto taken = std::make_unique<TCounts>();
        {
            TCriticalSection::TLock lock(shard.Lock);
            taken.swap(shard.Counts);
        }
        for (const auto& [stored, hits] : taken->Map) {
            const std::string_view key(stored);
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

std::size_t THitStatistics::HeldBytes() {
    std::size_t held = 0;
    for (TShard& shard : FShards) {
        TCriticalSection::TLock lock(shard.Lock);
        held += shard.Counts->Resource.Held;
    }
    return held;
}

}  // namespace blinket
