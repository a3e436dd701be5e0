// TBkTLSLeafCache: the leaf certificates made for server names, kept in memory,
// at most Capacity of them; the least recently used one goes first. Internal
// to the TLS certificate authority. Any thread; takes its own lock.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

typedef struct x509_st X509;

namespace blinket {

class TBkTLSLeafCache {
public:
    struct TX509Free {
        void operator()(X509* certificate) const;
    };
    using TCertificate = std::unique_ptr<X509, TX509Free>;

    explicit TBkTLSLeafCache(std::size_t capacity) : FCapacity(capacity) {}
    TBkTLSLeafCache(const TBkTLSLeafCache&) = delete;
    TBkTLSLeafCache& operator=(const TBkTLSLeafCache&) = delete;

    // The certificate for name, made by mint (outside the lock) when not held;
    // the caller gets its own reference. mint's exceptions pass on.
    TCertificate Find(const std::string& name, const std::function<TCertificate()>& mint);
    std::size_t Count() const;

private:
    using TEntry = std::pair<std::string, TCertificate>;

    const std::size_t FCapacity;
    mutable std::mutex FLock;
    std::list<TEntry> FOrder;  // most recently used first
    std::unordered_map<std::string, std::list<TEntry>::iterator> FIndex;
};

}  // namespace blinket
