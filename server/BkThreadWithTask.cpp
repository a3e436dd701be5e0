/*
 * Forwards the thread's cycle hooks to the owned task and tolerates a missing one.
 */
#include "server/BkThreadWithTask.h"

namespace blinket {

TBkThreadWithTask::TBkThreadWithTask(std::unique_ptr<TBkTask> task)
    : TBkThread(true, true), FCurrentTask(std::move(task)) {}

void TBkThreadWithTask::SetCurrentTask(std::unique_ptr<TBkTask> task) {
    FCurrentTask = std::move(task);
}

void TBkThreadWithTask::CycleStarting() {
    TBkThread::CycleStarting();
    if (FCurrentTask) FCurrentTask->TaskStarting();
}

void TBkThreadWithTask::CycleEnded() {
    if (FCurrentTask) FCurrentTask->TaskEnded();
    TBkThread::CycleEnded();
}

void TBkThreadWithTask::RunOnce() {
    // With StopSuspends the thread only pauses, and the same task gets TaskStarting again after
    // StartRunning.
    if (!FCurrentTask || !FCurrentTask->RunTask()) StopRunning();
}

}  // namespace blinket
