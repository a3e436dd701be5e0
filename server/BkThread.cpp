/*
 * Runs a thread body as cycles that other threads can stop, wake or terminate. Requests only
 * change FStopped and the terminated flag under FStateLock; the body notices them between RunOnce
 * calls or when FRestarted wakes it. Execute drives RunCycles, RunCycle and GuardedRunOnce, and an
 * unabsorbed exception travels back up that path to CaptureFailure. Ending a paused thread takes
 * two steps in order: RequestTerminate, then StartRunning.
 */
#include "server/BkThread.h"

#include <mutex>

#include "server/BkYarn.h"

namespace blinket {

TBkThread::TBkThread(bool createPaused, bool looped) : FLooped(looped), FStopped(createPaused) {}

// Defined here, where TBkYarn is complete: the header only declares it, and FOwnedYarn cannot
// delete an incomplete type.
TBkThread::~TBkThread() = default;

void TBkThread::Free() {
    if (TThread::Current() == this) {
        SetFreeOnTerminate(true);
        RequestTerminate();
        return;
    }
    if (Started() && FreeOnTerminate()) {
        RequestTerminate();
        StartRunning();
        return;
    }
    RequestTerminate();
    if (Started()) {
        StartRunning();  // a body paused by StopSuspends wakes and sees the request
        WaitFor();
    }
    // Has to come before the delete, while the virtual call still reaches a derived override.
    if (FCleanupPending) CycleCleanup();
    delete this;
}

void TBkThread::StartRunning() {
    {
        const TCriticalSection::TLock guard(FStateLock);
        if (!StoppedLocked()) return;
        // A terminated thread stays marked stopped; waking it only lets the body leave its wait
        // and end.
        FStopped = Terminated();
        if (Started()) {
            FRestarted.notify_all();
            return;
        }
    }
    // The OS thread is started outside StateLock: the body's first look at its
    // state would otherwise wait until this thread let go of the lock.
    try {
        Start();
    } catch (...) {
        const TCriticalSection::TLock guard(FStateLock);
        FStopped = true;
        throw;
    }
}

void TBkThread::StopRunning() {
    const TCriticalSection::TLock guard(FStateLock);
    // A thread not yet started counts as stopped, so it is left untouched, even with
    // StopTerminates.
    if (StoppedLocked()) return;
    if (StopAction == TBkThreadStopAction::StopTerminates) TerminateLocked();
    FStopped = true;
}

void TBkThread::RequestTerminate() {
    const TCriticalSection::TLock guard(FStateLock);
    TerminateLocked();
}

void TBkThread::TerminateLocked() {
    FStopped = true;
    Terminate();
}

void TBkThread::TerminateAndWaitFor() {
    EBkThreadTerminateAndWaitFor::RaiseIf(
        FreeOnTerminate(), "Cannot call TerminateAndWaitFor on FreeAndTerminate threads");
    RequestTerminate();
    StartRunning();
    WaitFor();
}

bool TBkThread::IsStopped() {
    const TCriticalSection::TLock guard(FStateLock);
    return StoppedLocked();
}

bool TBkThread::StoppedLocked() { return Terminated() || FStopped || !Started(); }

void TBkThread::AdoptYarn(std::unique_ptr<TBkYarn> yarn) { FOwnedYarn = std::move(yarn); }

void TBkThread::CycleCleanup() {
    FCleanupPending = false;
    // The yarn lasts one cycle: a thread restarted after a pause has none unless AdoptYarn
    // supplies another.
    FOwnedYarn.reset();
}

void TBkThread::ReportFailure(const std::exception& failure) {
    if (OnThreadException) OnThreadException(*this, failure);
}

void TBkThread::ReportStopped() {
    if (OnThreadStopped) OnThreadStopped(*this);
}

bool TBkThread::AbsorbRunException(const std::exception&) { return false; }

void TBkThread::Execute() {
    std::exception_ptr failure;
    try {
        ThreadStarting();
    } catch (...) {
        // ThreadEnding is skipped here, as ThreadStarting did not complete.
        CaptureFailure(std::current_exception());
        return;
    }
    try {
        RunCycles();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        ThreadEnding();
    } catch (...) {
        // The first failure wins; one from ThreadEnding counts only when the cycles ended cleanly.
        if (!failure) failure = std::current_exception();
    }
    if (failure) CaptureFailure(failure);
}

void TBkThread::RunCycles() {
    // An unlooped thread also comes round again, with one RunOnce per cycle, until it is stopped.
    while (!Terminated()) {
        if (!WaitWhileStopped()) return;
        RunCycle();
    }
}

bool TBkThread::WaitWhileStopped() {
    if (!IsStopped()) return true;
    ReportStopped();
    TCriticalSection::TLock guard(FStateLock);
    // Looks again because ReportStopped ran without the lock, and StartRunning may have been
    // called meanwhile.
    if (!FStopped && !Terminated()) return true;
    if (Terminated()) return false;
    // Checked and waited under StateLock, so a StartRunning cannot slip in between.
    while (FStopped && !Terminated()) FRestarted.wait(guard);
    return !Terminated();
}

void TBkThread::RunCycle() {
    FCleanupPending = true;
    std::exception_ptr failure;
    try {
        CycleStarting();
        try {
            if (FLooped) {
                while (!IsStopped()) GuardedRunOnce();
            } else {
                GuardedRunOnce();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            CycleEnded();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    } catch (...) {
        failure = std::current_exception();  // CycleStarting: no RunOnce, no CycleEnded
    }
    if (failure) RequestTerminate();
    // Comes after CycleEnded, so that hook can still use OwnedYarn, and before the rethrow, which
    // would skip it.
    CycleCleanup();
    if (failure) std::rethrow_exception(failure);
}

void TBkThread::GuardedRunOnce() {
    try {
        RunOnce();
    } catch (const std::exception& e) {
        if (AbsorbRunException(e)) return;
        // Requested before the exception leaves, so CycleEnded already finds the thread stopped.
        RequestTerminate();
        throw;
    } catch (...) {
        RequestTerminate();
        throw;
    }
}

void TBkThread::CaptureFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        // Gives the class actually thrown, such as std::runtime_error; type_info objects live
        // until the program ends, so the pointer outlasts the exception.
        FFailureClass = &typeid(e);
        FFailureMessage = e.what();
        try {
            ReportFailure(e);
        } catch (...) {
            // A failing report must not let the exception leave the thread.
        }
    } catch (...) {
        FFailureClass = nullptr;
        FFailureMessage = "Unknown exception";
    }
    RequestTerminate();
}

}  // namespace blinket
