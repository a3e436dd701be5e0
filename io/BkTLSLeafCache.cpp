#include "io/BkTLSLeafCache.h"

#include <openssl/x509.h>

namespace blinket {

namespace {

TBkTLSLeafCache::TCertificate Share(X509* certificate) {
    X509_up_ref(certificate);
    return TBkTLSLeafCache::TCertificate(certificate);
}

}  // namespace

void TBkTLSLeafCache::TX509Free::operator()(X509* certificate) const { X509_free(certificate); }

TBkTLSLeafCache::TCertificate TBkTLSLeafCache::Find(const std::string& name,
                                                    const std::function<TCertificate()>& mint) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (auto found = FIndex.find(name); found != FIndex.end()) {
            FOrder.splice(FOrder.begin(), FOrder, found->second);
            return Share(found->second->second.get());
        }
    }
    // Minting takes a signature: done outside the lock. Two threads asking for
    // the same new name both mint; the first one kept wins.
    TCertificate made = mint();
    std::lock_guard<std::mutex> guard(FLock);
    if (auto found = FIndex.find(name); found != FIndex.end()) {
        FOrder.splice(FOrder.begin(), FOrder, found->second);
        return Share(found->second->second.get());
    }
    FOrder.emplace_front(name, std::move(made));
    FIndex[name] = FOrder.begin();
    if (FOrder.size() > FCapacity) {
        FIndex.erase(FOrder.back().first);
        FOrder.pop_back();
    }
    return Share(FOrder.front().second.get());
}

std::size_t TBkTLSLeafCache::Count() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FOrder.size();
}

}  // namespace blinket
