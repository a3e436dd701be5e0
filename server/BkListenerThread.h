// TBkListenerThread: the thread that accepts clients on one binding of an active
// server. Each step obtains a spare worker (a yarn) from the scheduler, waits
// for a client through the server I/O handler, and hands the client with its
// yarn to the server's one call, AdoptClient. It never reads from or writes to
// a client. Public; created, started and freed by the server (UI thread).
#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "server/BkThread.h"

namespace blinket {

class TBkIOHandler;
class TBkListenerThread;
class TBkScheduler;
class TBkServerIOHandler;
class TBkSocketHandle;
class TBkYarn;

using TBkListenExceptionEvent =
    std::function<void(TBkListenerThread* AThread, const std::exception& AException)>;

class TBkListenerThread : public TBkThread {
public:
    // Takes an accepted client (its I/O handler) to run on yarn. Listener
    // thread. EAbort for a client it refuses; any other exception is a failed
    // step. The yarn is the listener's to end when it raises.
    using TAdoptClient = std::function<void(std::unique_ptr<TBkIOHandler> handler, TBkYarn* yarn)>;

    // Created paused, looped, not free-on-terminate. Nothing is owned: the
    // server keeps the binding, its I/O handler and scheduler while it is active.
    TBkListenerThread(TBkSocketHandle* binding, TBkServerIOHandler& ioHandler, TBkScheduler& scheduler,
                      TAdoptClient adoptClient);

    TBkSocketHandle* const ListenBinding;
    // Copied from the server's OnBeforeListenerRun; fired on this thread when
    // it starts. An exception from it ends the listener before any accept.
    TBkNotifyThreadEvent OnListenerStarting;
    // Fired on this thread for each failed step (not for a refused client).
    TBkListenExceptionEvent OnListenException;

    // Pause after a failure that signals exhausted resources (descriptors,
    // memory, threads) before the next accept step.
    static constexpr int ResourceBackoffMs = 100;

protected:
    ~TBkListenerThread() override = default;

    void CycleStarting() override;
    // Closes the listening socket.
    void CycleEnded() override;
    // One accept step. Failures are cleaned up and reported through
    // OnListenException; the loop goes on until the listener is stopped.
    void RunOnce() override;

private:
    TBkServerIOHandler& FIOHandler;
    TBkScheduler& FScheduler;
    const TAdoptClient FAdoptClient;
};

}  // namespace blinket
