// TBkTask: the work a TBkThreadWithTask runs, with hooks around its run loop.
// TBkContext is the task of a connection. Public; a task is used by the worker
// thread that owns it.
#pragma once

namespace blinket {

class TBkYarn;

class TBkTask {
public:
    // yarn: the yarn the task runs on (not owned; may be none).
    explicit TBkTask(TBkYarn* yarn) : RunsOn(yarn) {}
    TBkTask(const TBkTask&) = delete;
    TBkTask& operator=(const TBkTask&) = delete;
    virtual ~TBkTask() = default;

    // Worker thread: once after the loop of RunTask, also when it raised.
    virtual void TaskEnded() {}
    // Worker thread: once before the first RunTask.
    virtual void TaskStarting() {}
    // Worker thread: one step of the work; false ends the task.
    virtual bool RunTask() = 0;

    TBkYarn* RunsOn;
};

}  // namespace blinket
