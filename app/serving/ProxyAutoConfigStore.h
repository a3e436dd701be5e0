// TProxyAutoConfigStore: the proxy auto-config that Blinket serves at
// /blinket.pac, published as a whole by whoever builds it (off the UI thread)
// and read by the workers that answer it. Until one is published it sends
// every host DIRECT, so a browser pointed at it keeps working. Each publish
// has a new version, which goes into the address the browsers are given
// (/blinket.pac?v=N), so that they load the new block without a restart.
// Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/CriticalSection.h"

namespace blinket {

class TProxyAutoConfigStore {
public:
    // The path it is served at; a query after it is ignored.
    static constexpr const char* Path = "/blinket.pac";
    // The media type browsers expect of a PAC.
    static constexpr const char* ContentType = "application/x-ns-proxy-autoconfig";

    TProxyAutoConfigStore();
    TProxyAutoConfigStore(const TProxyAutoConfigStore&) = delete;
    TProxyAutoConfigStore& operator=(const TProxyAutoConfigStore&) = delete;

    void Publish(std::string text);
    std::shared_ptr<const std::string> Current() const;
    // 0 until the first publish.
    std::uint64_t Version() const;

private:
    mutable TCriticalSection FLock;
    std::shared_ptr<const std::string> FText BK_GUARDED_BY(FLock);
    std::uint64_t FVersion BK_GUARDED_BY(FLock) = 0;
};

}  // namespace blinket
