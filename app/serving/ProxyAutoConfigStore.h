// TProxyAutoConfigStore: the proxy auto-config that Blinket serves at
// /blinket.pac, read by the workers that answer it. It is built again when a
// browser asks for it and what it is built from has changed since (a stamp
// of the files it comes from, which the command line may change while the
// program runs); a build that fails keeps the last good one. Until the first
// build it sends every host DIRECT, so a browser pointed at it keeps working.
// Any thread.
#pragma once

#include <cstdint>
#include <functional>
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

    // The text for stamp: the one held when it was built for the same
    // stamp, else build()'s (EProxyAutoConfig, EBlocklist or any Exception:
    // the last good text stays, and onFailure hears why). Concurrent callers
    // wait for one build.
    std::shared_ptr<const std::string> Current(const std::string& stamp, const std::function<std::string()>& build,
                                               const std::function<void(const std::string& why)>& onFailure);
    std::shared_ptr<const std::string> Current() const;

private:
    mutable TCriticalSection FLock;
    std::shared_ptr<const std::string> FText BK_GUARDED_BY(FLock);
    std::string FStamp BK_GUARDED_BY(FLock);
    // Held while building, so that readers of the last text never wait for a build.
    TCriticalSection FBuildLock;
};

}  // namespace blinket
