#include "server/BkListenerThread.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <thread>

#include "io/BkIOExceptions.h"
#include "io/BkIOHandler.h"
#include "server/BkScheduler.h"
#include "server/BkSchedulerOfThread.h"
#include "server/BkServerIOHandler.h"
#include "io/BkSocketHandle.h"

namespace blinket {

namespace {

bool IsResourceError(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM ||
           error == EAGAIN;
}

// True for failures that will repeat at once unless something is freed first.
bool SignalsExhaustedResources(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EBkSocketError& e) {
        return IsResourceError(e.ErrorNumber);
    } catch (const EOSError& e) {
        return IsResourceError(e.ErrorCode);
    } catch (const EBkSchedulerMaxThreadsExceeded&) {
        return true;
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

TBkListenerThread::TBkListenerThread(TBkSocketHandle* binding, TBkServerIOHandler& ioHandler,
                                     TBkScheduler& scheduler, TAdoptClient adoptClient)
    : TBkThread(true, true),
      ListenBinding(binding),
      FIOHandler(ioHandler),
      FScheduler(scheduler),
      FAdoptClient(std::move(adoptClient)) {
    SetName("BkListener");
}

void TBkListenerThread::CycleStarting() {
    TBkThread::CycleStarting();
    if (OnListenerStarting) OnListenerStarting(this);
}

void TBkListenerThread::CycleEnded() {
    TBkThread::CycleEnded();
    ListenBinding->ReleaseSocket();
}

void TBkListenerThread::RunOnce() {
    TBkYarn* yarn = nullptr;
    try {
        yarn = FScheduler.ObtainYarn();
        std::unique_ptr<TBkIOHandler> handler = FIOHandler.AcceptConnection(*ListenBinding, *this, yarn);
        if (!handler) {
            StopRunning();
            throw EAbort();
        }
        FAdoptClient(std::move(handler), yarn);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (yarn != nullptr) FScheduler.EndYarn(yarn);
        try {
            std::rethrow_exception(failure);
        } catch (const EAbort&) {
            return;  // stopped, or a client refused at the connection limit: nothing to report
        } catch (const std::exception& e) {
            if (OnListenException) OnListenException(this, e);
        } catch (...) {
            if (OnListenException) OnListenException(this, EBkException("Unknown exception"));
        }
        if (SignalsExhaustedResources(failure) && !IsStopped())
            std::this_thread::sleep_for(std::chrono::milliseconds(ResourceBackoffMs));
    }
}

}  // namespace blinket
