#include "server/BkScheduler.h"

#include <chrono>
#include <mutex>
#include <thread>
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
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

}  // namespace blinket
