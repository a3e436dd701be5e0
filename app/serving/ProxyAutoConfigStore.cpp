/*
 * Keeps one built text with the stamp it was last tried for. A request holds FBuildLock throughout
 * but FLock only to compare or swap, so the plain Current() can hand out the old text during a
 * build.
 */
#include "app/serving/ProxyAutoConfigStore.h"

#include "platform/rtl/Exception.h"

namespace blinket {

TProxyAutoConfigStore::TProxyAutoConfigStore()
    : FText(std::make_shared<const std::string>("function FindProxyForURL(url, host) { return \"DIRECT\"; }\n")) {}

std::shared_ptr<const std::string> TProxyAutoConfigStore::Current(
    const std::string& stamp, const std::function<std::string()>& build,
    const std::function<void(const std::string& why)>& onFailure) {
    // Taken before the stamp is compared: a caller that waited here for the same stamp finds it
    // stored and does not build again.
    TCriticalSection::TLock building(FBuildLock);
    {
        TCriticalSection::TLock lock(FLock);
        if (stamp == FStamp) return FText;
    }
    std::string failure;
    try {
        auto text = std::make_shared<const std::string>(build());
        TCriticalSection::TLock lock(FLock);
        FText = std::move(text);
        FStamp = stamp;
        return FText;
    } catch (const Exception& e) {
        failure = e.Message;
    }
    {
        TCriticalSection::TLock lock(FLock);
        // Not tried again until what it is built from changes.
        FStamp = stamp;
    }
    if (onFailure) onFailure(failure);
    return Current();
}

std::shared_ptr<const std::string> TProxyAutoConfigStore::Current() const {
    TCriticalSection::TLock lock(FLock);
    return FText;
}

}  // namespace blinket
