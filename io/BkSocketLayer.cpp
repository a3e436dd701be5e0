#include "io/BkSocketLayer.h"

#include <mutex>

namespace blinket {

namespace {
std::mutex& LayerLock() {
    static std::mutex lock;
    return lock;
}
int gUsageCount = 0;
bool gStarted = false;
}  // namespace

void TBkSocketLayer::Acquire() {
    std::lock_guard guard(LayerLock());
    if (gUsageCount++ == 0) gStarted = true;
}

void TBkSocketLayer::Release() {
    std::lock_guard guard(LayerLock());
    if (gUsageCount > 0 && --gUsageCount == 0) gStarted = false;
}

int TBkSocketLayer::UsageCount() {
    std::lock_guard guard(LayerLock());
    return gUsageCount;
}

bool TBkSocketLayer::Started() {
    std::lock_guard guard(LayerLock());
    return gStarted;
}

}  // namespace blinket
