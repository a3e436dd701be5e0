// TBkThreadWithTask: a TBkThread that runs one owned TBkTask: TaskStarting when
// its cycle starts, RunTask until it returns false, TaskEnded when the cycle
// ends. The scheduler's worker threads are of this class. Public.
#pragma once

#include <atomic>
#include <memory>

#include "server/BkTask.h"
#include "server/BkThread.h"

namespace blinket {

class TBkThreadWithTask : public TBkThread {
public:
    // Created paused and looped; task may be none until one is handed over.
    explicit TBkThreadWithTask(std::unique_ptr<TBkTask> task = nullptr);

    // The owned task. Set before the thread starts (the scheduler's StartTask).
    TBkTask* CurrentTask() const { return FCurrentTask.get(); }
    void SetCurrentTask(std::unique_ptr<TBkTask> task);

    // Set by the scheduler under its LiveYarns while StartTask starts the thread
    // outside that lock; cleared again only when the start fails.
    bool StartPending() const { return FStartPending.load(); }
    void SetStartPending(bool value) { FStartPending.store(value); }

protected:
    // The task goes before the thread's own part (and with it the yarn).
    ~TBkThreadWithTask() override = default;

    void CycleStarting() override;
    void CycleEnded() override;
    // One RunTask; false (or no task at all) stops the thread.
    void RunOnce() override;

private:
    std::unique_ptr<TBkTask> FCurrentTask;
    std::atomic<bool> FStartPending{false};
};

}  // namespace blinket
