// THelloRepeats: which refused TLS ClientHellos count as hits. Without key
// material a request shows only as its hello, and browsers send more than one
// hello for one request to a host that refuses them: Firefox opens a
// speculative connection to every host of a page before the real one, and
// both get refused. A hello counts once per client address and server name
// within Window milliseconds of the one that counted; later ones count again.
// Memory is bounded: beyond MaxRemembered recent hellos a new one counts
// without being remembered (a miscount upwards, never a lost hit). Public.
//
// Thread use: any thread; takes its own lock (connection workers call it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>

#include "Lib/System/BkGlobal.h"

#include "platform/rtl/CriticalSection.h"

namespace blinket {

class THelloRepeats {
public:
    static constexpr std::uint32_t DefaultWindow = 2000;
    static constexpr std::size_t MaxRemembered = 8192;

    // clock: milliseconds of a monotonic clock (tests give their own).
    explicit THelloRepeats(std::uint32_t window = DefaultWindow,
                           std::function<std::uint32_t()> clock = BkTickCount)
        : FWindow(window), FClock(std::move(clock)) {}
    THelloRepeats(const THelloRepeats&) = delete;
    THelloRepeats& operator=(const THelloRepeats&) = delete;

    // Whether a hello from address for serverName, seen now, is a new hit;
    // remembers it when it is.
    bool Counts(const std::string& address, const std::string& serverName);

private:
    void Forget(std::uint32_t now) BK_REQUIRES(FLock);

    const std::uint32_t FWindow;
    const std::function<std::uint32_t()> FClock;
    TCriticalSection FLock;
    // Address and name of the hellos that counted within the window.
    std::unordered_set<std::string> FCounted BK_GUARDED_BY(FLock);
    // The same keys with the tick each counted at, oldest first.
    std::deque<std::pair<std::string, std::uint32_t>> FOrder BK_GUARDED_BY(FLock);
};

}  // namespace blinket
