#include "io/BkSocketLayer.h"

#include <atomic>

namespace blinket {

namespace {
// Starting and stopping only flip the state, so the count alone says it: an
// atomic count instead of a lock that every connection took five times.
std::atomic<int> gUsageCount{0};
}  // namespace

void TBkSocketLayer::Acquire() { gUsageCount.fetch_add(1); }

void TBkSocketLayer::Release() {
    int count = gUsageCount.load();
    while (count > 0 && !gUsageCount.compare_exchange_weak(count, count - 1)) {
    }
}

int TBkSocketLayer::UsageCount() { return gUsageCount.load(); }

bool TBkSocketLayer::Started() { return gUsageCount.load() > 0; }

}  // namespace blinket
