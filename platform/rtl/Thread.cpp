/*
 * Runs a TThread's body as a job on an OS thread borrowed from TThreadCache and tracks its life in
 * a shared Control block. Resume hands Run to the cache; Run applies priority and name, calls
 * Execute and DoTerminate, then marks the block finished and wakes waiters. State changes are made
 * under the block's Lock, and one condition variable serves both WaitFor and Suspend. A
 * thread-local pointer tells which object's body the calling thread is in.
 */
#include "platform/rtl/Thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/rtl/Exception.h"
#include "platform/rtl/ThreadCache.h"

namespace blinket {

namespace {
thread_local TThread* tlsCurrent = nullptr;
}

struct TThread::Control {
    std::mutex Lock;
    // Waited on by a paused body and by WaitFor callers alike, hence notify_all and a predicate on
    // each wait.
    std::condition_variable Changed;
    // Written under Lock; read without it by Started, which the server asks
    // several times per connection.
    std::atomic<bool> Started{false};
    bool Suspended = false;
    bool Finished = false;
    // Nonzero only while the body holds an OS thread.
    pid_t Tid = 0;
    bool PriorityApplied = false;  // the running OS thread's priority was changed
    TThreadPriority Priority = TThreadPriority::tpNormal;
    std::string Name;
};

int NiceOffsetOf(TThreadPriority priority) {
    switch (priority) {
        case TThreadPriority::tpIdle: return 19;
        case TThreadPriority::tpLowest: return 10;
        case TThreadPriority::tpLower: return 5;
        case TThreadPriority::tpNormal: return 0;
        case TThreadPriority::tpHigher: return -5;
        case TThreadPriority::tpHighest: return -10;
        case TThreadPriority::tpTimeCritical: return -20;
    }
    return 0;
}

TThread::TThread() : FControl(std::make_shared<Control>()) { FControl->Suspended = true; }

TThread::~TThread() {
    bool running;
    {
        std::lock_guard guard(FControl->Lock);
        running = FControl->Started && !FControl->Finished;
    }
    // A body that deletes its own object must not wait here, since WaitFor would raise out of the
    // destructor.
    if (running && tlsCurrent != this) {
        Terminate();
        // Wakes a body that paused itself; it could not see the terminate flag otherwise, and
        // WaitFor would block.
        Resume();
        WaitFor();
    }
}

void TThread::Resume() {
    std::unique_lock guard(FControl->Lock);
    if (!FControl->Started) {
        // Set before the lock is released, so a second Resume cannot start the body twice.
        FControl->Started = true;
        FControl->Suspended = false;
        const std::string name = FControl->Name;
        guard.unlock();
        try {
            TThreadCache::Instance().Run([this, control = FControl] { Run(this, control); }, name);
        } catch (...) {
            // Back to the never-started state: the start can be tried again, and the destructor
            // does not wait for a body that will never finish.
            guard.lock();
            FControl->Started = false;
            FControl->Suspended = true;
            throw;
        }
        return;
    }
    if (FControl->Suspended) {
        FControl->Suspended = false;
        FControl->Changed.notify_all();
    }
}

void TThread::Suspend() {
    if (tlsCurrent != this) throw EThread("A thread can only pause itself");
    std::unique_lock guard(FControl->Lock);
    FControl->Suspended = true;
    FControl->Changed.wait(guard, [&] { return !FControl->Suspended; });
}

int TThread::WaitFor() {
    if (tlsCurrent == this) throw EThread("A thread cannot wait for itself");
    std::unique_lock guard(FControl->Lock);
    if (!FControl->Started) throw EThread("Cannot wait for a thread that was never started");
    FControl->Changed.wait(guard, [&] { return FControl->Finished; });
    return ReturnValue;
}

bool TThread::Suspended() const {
    std::lock_guard guard(FControl->Lock);
    return FControl->Suspended;
}

bool TThread::Started() const { return FControl->Started.load(std::memory_order_acquire); }

bool TThread::Finished() const {
    std::lock_guard guard(FControl->Lock);
    return FControl->Finished;
}

TThreadPriority TThread::Priority() const {
    std::lock_guard guard(FControl->Lock);
    return FControl->Priority;
}

void TThread::SetPriority(TThreadPriority priority) {
    std::lock_guard guard(FControl->Lock);
    FControl->Priority = priority;
    if (FControl->Tid != 0) ApplyPriority(FControl->Tid);
}

// The caller holds Lock, which guards Priority and PriorityApplied.
void TThread::ApplyPriority(pid_t tid) const {
    // Relative to the main thread's nice value; refusals are ignored on purpose.
    static const int base = getpriority(PRIO_PROCESS, 0);
    int nice = base + NiceOffsetOf(FControl->Priority);
    // Keeps the sum within -20..19: a base of 5 with tpIdle gives 24, which becomes 19.
    nice = nice < -20 ? -20 : nice > 19 ? 19 : nice;
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
    FControl->PriorityApplied = true;
}

void TThread::SetName(std::string name) {
    std::lock_guard guard(FControl->Lock);
    FControl->Name = name.substr(0, 15);
    // Only the calling thread can be renamed this way. A name set before the body begins is
    // applied by Run.
    if (FControl->Tid != 0 && tlsCurrent == this) TThreadCache::NameCurrentThread(FControl->Name);
}

TThread* TThread::Current() { return tlsCurrent; }

void TThread::DoTerminate() {
    if (OnTerminate) OnTerminate(*this);
}

void TThread::Run(TThread* self, std::shared_ptr<Control> control) {
    {
        std::lock_guard guard(control->Lock);
        control->Tid = TThreadCache::CurrentThreadId();
        if (control->Priority != TThreadPriority::tpNormal) self->ApplyPriority(control->Tid);
        // A name given after the start was asked for (no OS call when unchanged).
        if (!control->Name.empty()) TThreadCache::NameCurrentThread(control->Name);
    }
    tlsCurrent = self;
    try {
        self->Execute();
    } catch (...) {
        // Stored before Finished is set, so whoever returns from WaitFor can read it.
        self->FFatalException = std::current_exception();
    }
    // Read while the object surely exists; once Finished is set, a waiter may destroy it. A change
    // made by OnTerminate therefore comes too late to count.
    const bool freeIt = self->FreeOnTerminate();
    try {
        self->DoTerminate();
    } catch (...) {
        // A failing notification must not keep the thread from finishing.
    }
    tlsCurrent = nullptr;
    {
        // From here on only control is used, which this function's own shared pointer keeps alive.
        std::lock_guard guard(control->Lock);
        control->Finished = true;
        // The OS thread may go on to another job, so a later SetPriority must no longer reach it.
        control->Tid = 0;
        // The note is kept per OS thread and must be made on this one, so that the cache restores
        // the priority before reuse.
        if (control->PriorityApplied) TThreadCache::NotePriorityChanged();
        control->Changed.notify_all();
    }
    // Finished is already set, so the destructor does not wait.
    if (freeIt) delete self;
}

}  // namespace blinket
