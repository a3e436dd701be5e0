// TBkYarnOfThread: the yarn that stands for one worker thread of a
// TBkSchedulerOfThread. The thread owns it (OwnedYarn); destroying it takes it
// out of its scheduler's LiveYarns. Public.
#pragma once

#include "server/BkYarn.h"

namespace blinket {

class TBkScheduler;
class TBkThreadWithTask;

class TBkYarnOfThread : public TBkYarn {
public:
    // Both references, not owned.
    TBkYarnOfThread(TBkScheduler* scheduler, TBkThreadWithTask* thread)
        : OwningScheduler(scheduler), WorkerThread(thread) {}
    // The thread that frees it (worker, or the one destroying a paused worker);
    // takes the scheduler's LiveYarns lock.
    ~TBkYarnOfThread() override;

    TBkScheduler* const OwningScheduler;
    TBkThreadWithTask* const WorkerThread;
};

}  // namespace blinket
