#include "server/BkSchedulerOfThread.h"

#include <mutex>

#include "server/BkTask.h"
#include "server/BkThreadWithTask.h"
#include "server/BkYarnOfThread.h"

namespace blinket {

namespace {
// A worker's thread is a plain TBkThreadWithTask; this only opens its creation.
class TBkWorkerThread : public TBkThreadWithTask {
public:
    TBkWorkerThread() { SetName("BkWorker"); }
};
}  // namespace

TBkSchedulerOfThread::TBkSchedulerOfThread(TComponent* owner) : TBkScheduler(owner) {
    InitDefaults();
}

TBkSchedulerOfThread::~TBkSchedulerOfThread() { EndAllYarns(); }

void TBkSchedulerOfThread::InitDefaults() {
    ThreadPriority = TThreadPriority::tpNormal;
    MaxThreads = 0;
}

TBkThreadWithTask* TBkSchedulerOfThread::CreateWorker() {
    // Unsigned, as the count is: a negative limit is a very large one.
    const std::uint64_t limit = static_cast<std::uint32_t>(MaxThreads);
    EBkSchedulerMaxThreadsExceeded::RaiseIf(
        MaxThreads != 0 && !LiveYarns().HasFewerThan(limit + 1),
        "The maximum number of threads for this scheduler is exceeded.");
    TBkThreadWithTask* thread = new TBkWorkerThread();
    if (ThreadPriority != TThreadPriority::tpNormal) thread->SetPriority(ThreadPriority);
    return thread;
}

TBkYarnOfThread* TBkSchedulerOfThread::WrapThread(TBkThreadWithTask* thread) {
    EBkException::RaiseIfNotAssigned(thread, "Thread must be specified for the scheduler.");
    auto yarn = std::make_unique<TBkYarnOfThread>(this, thread);
    TBkYarnOfThread* result = yarn.get();
    thread->AdoptYarn(std::move(yarn));
    return result;
}

void TBkSchedulerOfThread::StartTask(TBkYarn* yarn, std::unique_ptr<TBkTask> task) {
    TBkThreadWithTask* thread;
    {
        // Under LiveYarns the task is handed over and the start announced, so an
        // EndYarn from another thread asks the thread to end instead of
        // destroying it. The start itself (waking an OS thread) runs outside
        // the lock, which ending workers need to leave the list.
        std::lock_guard guard(LiveYarns());
        thread = static_cast<TBkYarnOfThread*>(yarn)->WorkerThread;
        thread->SetCurrentTask(std::move(task));
        thread->SetStartPending(true);
    }
    try {
        thread->StartRunning();
    } catch (...) {
        // Never started: from here EndYarn destroys it, task included.
        std::lock_guard guard(LiveYarns());
        thread->SetStartPending(false);
        throw;
    }
    // Started: the thread may already have ended and freed itself.
}

void TBkSchedulerOfThread::EndYarn(TBkYarn* yarn) {
    // While the yarn is listed its thread exists: a worker frees its yarn (and
    // so needs this lock) before it can end.
    std::lock_guard guard(LiveYarns());
    if (!LiveYarns().Contains(yarn)) return;
    TBkThreadWithTask* thread = static_cast<TBkYarnOfThread*>(yarn)->WorkerThread;
    if (thread->Started())
        thread->StopRunning();
    else if (thread->StartPending())
        thread->RequestTerminate();  // it starts, sees the request and ends without a cycle
    else
        thread->Free();
}

}  // namespace blinket
