// TBkThread: the thread class behind listeners, connection workers and the
// session cleaner. Its body runs cycles of RunOnce between hooks, can be stopped
// (terminated or paused) and restarted from any thread under a re-entrant
// StateLock, and captures the exception that ended it instead of letting it
// escape. Public.
//
// Starting: the platform thread cannot start from a base constructor, so a
// TBkThread never runs before its most-derived object is complete. Created
// paused (the default), it waits for StartRunning. Created not paused, it is not
// stopped and its creator starts it with StartRunning right after construction
// (or builds it with TThread::Spawn, which does both).
//
// Ending: a thread object is destroyed only after its body has ended, so no hook
// can run while a derived part is being torn down. Owners release it with Free
// (or hold it in a TBkThreadPtr, which calls Free); Free stops and joins the body
// first. A free-on-terminate thread destroys itself on its own thread once its
// body has ended.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "Lib/System/BkException.h"
#include "Lib/System/BkGlobal.h"
#include "platform/rtl/Thread.h"

namespace blinket {

class TBkYarn;

class EBkThreadException : public EBkClass<EBkThreadException, EBkException> {
public:
    using EBkClass::EBkClass;
};

class EBkThreadTerminateAndWaitFor
    : public EBkClass<EBkThreadTerminateAndWaitFor, EBkThreadException> {
public:
    using EBkClass::EBkClass;
};

class TBkThread;

// An event about a thread, fired on that thread.
using TBkNotifyThreadEvent = std::function<void(TBkThread* AThread)>;

enum class TBkThreadStopAction { StopTerminates, StopSuspends };

class TBkThread : public TThread {
public:
    // looped: a cycle calls RunOnce until the thread is stopped (every thread of
    // this program); otherwise once per cycle.
    explicit TBkThread(bool createPaused = true, bool looped = true);

    // Owner's thread: ends and destroys the thread. Clears free-on-terminate,
    // requests termination, wakes a paused body and waits until it has ended,
    // then destroys the object; a thread never started is destroyed at once
    // without running anything. Called from the thread's own body it only asks
    // the thread to end and to destroy itself afterwards. A started thread that
    // already frees itself is only asked to end (the caller must know it is
    // still alive).
    void Free();

    // Any thread; take StateLock. StartRunning lets a stopped thread run (starts
    // a created-paused one, wakes one paused by StopSuspends; may raise EOSError
    // when no OS thread can be had). StopRunning stops a running thread according
    // to StopAction. RequestTerminate marks it for termination.
    virtual void StartRunning();
    virtual void StopRunning();
    virtual void RequestTerminate();
    // Any other thread: terminates, wakes and waits until the body has ended.
    // EBkThreadTerminateAndWaitFor for a free-on-terminate thread, which is left
    // running.
    virtual void TerminateAndWaitFor();

    // Any thread; takes StateLock: terminated, stopped, or not yet started.
    bool IsStopped();

    TBkCriticalSection& StateLock() { return FStateLock; }
    bool Looped() const { return FLooped; }
    bool CleanupPending() const { return FCleanupPending; }

    // The yarn the scheduler made for this thread; owned. Set before start.
    TBkYarn* OwnedYarn() const { return FOwnedYarn.get(); }
    void AdoptYarn(std::unique_ptr<TBkYarn> yarn);

    // The exception that ended the body, if any (class null when none, or when
    // it was no std::exception). Read after the body has ended.
    const std::type_info* FailureClass() const { return FFailureClass; }
    const std::string& FailureMessage() const { return FFailureMessage; }

    // Set before start; StopSuspends pauses the thread when stopped and runs a
    // fresh cycle after StartRunning.
    TBkThreadStopAction StopAction = TBkThreadStopAction::StopTerminates;

    // Fired on the thread by ReportFailure / ReportStopped when set.
    std::function<void(TBkThread&, const std::exception&)> OnThreadException;
    std::function<void(TBkThread&)> OnThreadStopped;

protected:
    // Only Free, or the body's end for a free-on-terminate thread, destroys it.
    ~TBkThread() override;

    // Hooks run on the thread (see Execute for their order); empty here.
    virtual void CycleEnded() {}
    virtual void ThreadEnding() {}
    virtual void ThreadStarting() {}
    virtual void CycleStarting() {}
    // End of every cycle: clears CleanupPending and frees OwnedYarn.
    virtual void CycleCleanup();
    virtual void ReportFailure(const std::exception& failure);
    virtual void ReportStopped();
    // Asked when RunOnce raises: true swallows the exception and the cycle goes on.
    virtual bool AbsorbRunException(const std::exception& failure);
    virtual void RunOnce() = 0;

    // The body: ThreadStarting; cycles while not terminated (each: pause while
    // stopped, CycleStarting, RunOnce loop, CycleEnded, CycleCleanup);
    // ThreadEnding. An escaping exception is captured, reported and ends it.
    void Execute() final;

private:
    void RunCycles();
    void RunCycle();
    void GuardedRunOnce();
    // Waits while stopped; false when the thread is to end instead.
    bool WaitWhileStopped();
    void CaptureFailure(std::exception_ptr failure);
    // IsStopped and RequestTerminate for a caller that holds StateLock.
    bool StoppedLocked() BK_REQUIRES(FStateLock);
    void TerminateLocked() BK_REQUIRES(FStateLock);

    TBkCriticalSection FStateLock;
    std::condition_variable_any FRestarted;
    const bool FLooped;
    bool FStopped BK_GUARDED_BY(FStateLock);
    bool FCleanupPending = false;
    std::unique_ptr<TBkYarn> FOwnedYarn;
    const std::type_info* FFailureClass = nullptr;
    std::string FFailureMessage;
};

// Releases a thread with Free.
struct TBkThreadDeleter {
    void operator()(TBkThread* thread) const { thread->Free(); }
};

template <class T>
using TBkThreadPtr = std::unique_ptr<T, TBkThreadDeleter>;

}  // namespace blinket
