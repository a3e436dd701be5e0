// TThread: a thread object with a virtual body. Every thread is created paused
// (a body started from the base constructor could run before the derived object
// exists); Start runs it, and Spawn<T>(...) constructs and starts in one step.
// A paused thread holds no OS thread and runs nothing until Start. Terminate only
// sets a flag the body polls. Bodies run on OS threads taken from TThreadCache.
// Any thread may call the public operations unless one says otherwise.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace blinket {

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Nice value (relative to the process's own) for each priority: lower is more urgent.
int NiceOffsetOf(TThreadPriority priority);

class TThread {
public:
    TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    // A thread still running is terminated, woken and waited for; a derived class
    // whose body uses its own members must stop the thread in its own destructor.
    // A thread never started is simply released.
    virtual ~TThread();

    // Starts a created-paused thread or wakes a self-paused one; otherwise nothing.
    // Raises EOSError when no OS thread can be had.
    void Resume();
    void Start() { Resume(); }
    void Terminate() { FTerminated.store(true, std::memory_order_release); }
    // Blocks until the body has ended; returns ReturnValue. EThread when called
    // from the thread itself or for a thread never started.
    int WaitFor();

    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
    // Created paused and not yet started, or paused itself.
    bool Suspended() const;
    bool Started() const;
    bool Finished() const;

    bool FreeOnTerminate() const { return FFreeOnTerminate.load(); }
    void SetFreeOnTerminate(bool value) { FFreeOnTerminate.store(value); }

    TThreadPriority Priority() const;
    // Applied at once when running; an OS refusal (e.g. raising without privilege) is ignored.
    void SetPriority(TThreadPriority priority);
    // OS-visible name (15 bytes at most), applied while the body runs.
    void SetName(std::string name);

    // The exception that escaped Execute, if any.
    std::exception_ptr FatalException() const { return FFatalException; }

    // Runs on the thread after the body.
    std::function<void(TThread&)> OnTerminate;

    // The thread object whose body runs on the calling OS thread, or nullptr.
    static TThread* Current();

    // Constructs a T and starts it. With FreeOnTerminate set by T the pointer
    // may already be dangling when this returns.
    template <class T, class... Args>
    static T* Spawn(Args&&... args) {
        T* thread = new T(std::forward<Args>(args)...);
        try {
            thread->Start();
        } catch (...) {
            delete thread;
            throw;
        }
        return thread;
    }

protected:
    virtual void Execute() = 0;
    // The terminate notification: fires OnTerminate.
    virtual void DoTerminate();
    // Pauses the calling thread until Resume. Own thread only (EThread otherwise).
    void Suspend();

    int ReturnValue = 0;

private:
    struct Control;
    static void Run(TThread* self, std::shared_ptr<Control> control);
    void ApplyPriority(pid_t tid) const;

    // Shared with the running body, so the body can finish its bookkeeping even
    // while its object is being destroyed by a waiter.
    std::shared_ptr<Control> FControl;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFreeOnTerminate{false};
    std::exception_ptr FFatalException;
};

}  // namespace blinket
