// TBkListenerThread: the thread that accepts clients on one binding of an active
// server. Each step obtains a spare worker (a yarn), waits for a client through
// the server I/O handler, wraps it in a connection and a context wired to the
// server's hooks, and hands that to the worker. It never reads from or writes to
// a client. Public; created, started and freed by the server (UI thread).
#pragma once

#include "server/BkThread.h"

namespace blinket {

class TBkCustomTCPServer;
class TBkSocketHandle;

class TBkListenerThread : public TBkThread {
public:
    // Created paused, looped, not free-on-terminate. Neither is owned.
    TBkListenerThread(TBkCustomTCPServer* server, TBkSocketHandle* binding);

    TBkSocketHandle* const ListenBinding;
    TBkCustomTCPServer* const HostServer;
    // Copied from the server's OnBeforeListenerRun; fired on this thread when
    // it starts. An exception from it ends the listener before any accept.
    TBkNotifyThreadEvent OnListenerStarting;

    // Pause after a failure that signals exhausted resources (descriptors,
    // memory, threads) before the next accept step.
    static constexpr int ResourceBackoffMs = 100;

protected:
    ~TBkListenerThread() override = default;

    void CycleStarting() override;
    // Closes the listening socket.
    void CycleEnded() override;
    // One accept step. Failures are cleaned up and reported through the
    // server's OnListenException; the loop goes on until the listener is stopped.
    void RunOnce() override;
};

}  // namespace blinket
