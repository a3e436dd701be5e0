#include "server/BkScheduler.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace blinket {

TBkScheduler::TBkScheduler(TComponent* owner) : TBkBaseComponent(owner) { InitDefaults(); }

void TBkScheduler::ForgetYarn(TBkYarn* yarn) { FLiveYarns.Remove(yarn); }

void TBkScheduler::EndAllYarns() {
    for (;;) {
        {
            std::lock_guard guard(FLiveYarns);
            const std::vector<TBkYarn*> pass = FLiveYarns.Snapshot();
            if (pass.empty()) return;
            for (TBkYarn* yarn : pass)
                if (FLiveYarns.Contains(yarn)) EndYarn(yarn);
            // Yarns that never ran are gone at once: no need to wait then.
            if (FLiveYarns.Count() == 0) return;
        }
        // Another pass every 500 ms for yarns handed out meanwhile; the last
        // one to leave ends the wait at once.
        FLiveYarns.WaitUntilEmpty(std::chrono::milliseconds(500));
    }
}

}  // namespace blinket
