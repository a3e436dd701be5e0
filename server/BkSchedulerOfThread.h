// TBkSchedulerOfThread: a scheduler whose yarns are worker threads
// (TBkThreadWithTask), one per connection, created paused with the scheduler's
// priority and limited by MaxThreads. Public.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/rtl/Thread.h"
#include "server/BkScheduler.h"

namespace blinket {

class TBkThreadWithTask;
class TBkYarnOfThread;

class EBkSchedulerMaxThreadsExceeded
    : public EBkClass<EBkSchedulerMaxThreadsExceeded, EBkSchedulerException> {
public:
    using EBkClass::EBkClass;
};

class TBkSchedulerOfThread : public TBkScheduler {
public:
    explicit TBkSchedulerOfThread(TComponent* owner = nullptr);
    // Ends every yarn first (waits for running workers).
    ~TBkSchedulerOfThread() override;

    // Listener thread; takes LiveYarns to set the yarn's thread's task, then
    // starts the thread outside it. The OS thread comes from the thread cache;
    // EOSError when none can be had.
    void StartTask(TBkYarn* yarn, std::unique_ptr<TBkTask> task) override;
    // Listener or stopping thread; takes LiveYarns (and the thread's StateLock):
    // a thread never started is destroyed with its yarn (and any task it was
    // given); one StartTask is starting is asked to end and ends without a
    // cycle; a running one is stopped and ends after its current step.
    void EndYarn(TBkYarn* yarn) override;

    // Listener thread: a new paused worker. EBkSchedulerMaxThreadsExceeded when
    // more than MaxThreads yarns are live, so up to MaxThreads + 1 workers exist.
    virtual TBkThreadWithTask* CreateWorker();
    // A yarn for thread, owned by the thread. EBkException without a thread.
    TBkYarnOfThread* WrapThread(TBkThreadWithTask* thread);

    // 0: no limit. Set while no listener runs.
    std::int32_t MaxThreads = 0;
    // Given to every new worker.
    TThreadPriority ThreadPriority = TThreadPriority::tpNormal;

protected:
    void InitDefaults() override;
};

}  // namespace blinket
