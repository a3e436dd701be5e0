#include "app/serving/ProxyAutoConfigStore.h"

namespace blinket {

TProxyAutoConfigStore::TProxyAutoConfigStore()
    : FText(std::make_shared<const std::string>("function FindProxyForURL(url, host) { return \"DIRECT\"; }\n")) {}

void TProxyAutoConfigStore::Publish(std::string text) {
    auto next = std::make_shared<const std::string>(std::move(text));
    TCriticalSection::TLock lock(FLock);
    FText = std::move(next);
    ++FVersion;
}

std::shared_ptr<const std::string> TProxyAutoConfigStore::Current() const {
    TCriticalSection::TLock lock(FLock);
    return FText;
}

std::uint64_t TProxyAutoConfigStore::Version() const {
    TCriticalSection::TLock lock(FLock);
    return FVersion;
}

}  // namespace blinket
