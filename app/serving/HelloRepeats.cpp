#include "app/serving/HelloRepeats.h"

namespace blinket {

bool THelloRepeats::Counts(const std::string& address, const std::string& serverName) {
    // An address never holds a line break: the key cannot be ambiguous.
    std::string key = address + '\n' + serverName;
    TCriticalSection::TLock guard(FLock);
    // Read under the lock, so that the remembered ticks only grow.
    const std::uint32_t now = FClock();
    Forget(now);
    if (FCounted.count(key) != 0) return false;
    if (FOrder.size() >= MaxRemembered) return true;
    FCounted.insert(key);
    FOrder.emplace_back(std::move(key), now);
    return true;
}

void THelloRepeats::Forget(std::uint32_t now) {
    while (!FOrder.empty() && BkTickDiff(FOrder.front().second, now) >= FWindow) {
        FCounted.erase(FOrder.front().first);
        FOrder.pop_front();
    }
}

}  // namespace blinket
