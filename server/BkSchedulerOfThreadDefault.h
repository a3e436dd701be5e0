// TBkSchedulerOfThreadDefault: the scheduler a server creates for itself: one
// paused, free-on-terminate worker thread per yarn. Public.
#pragma once

#include "server/BkSchedulerOfThread.h"

namespace blinket {

class TBkSchedulerOfThreadDefault : public TBkSchedulerOfThread {
public:
    explicit TBkSchedulerOfThreadDefault(TComponent* owner = nullptr);

    // Listener thread; takes LiveYarns: a yarn with a new paused worker, listed
    // in LiveYarns. Holds no OS thread until StartTask.
    TBkYarn* ObtainYarn() override;
    // A worker that destroys itself when its task has ended.
    TBkThreadWithTask* CreateWorker() override;
};

}  // namespace blinket
