// TBkServerIOHandler: the server's factory for connection I/O handlers. A
// listener asks it to wait for and accept the next client on a listening
// binding; what it returns becomes the new connection's I/O handler. This base
// accepts nothing. Public.
#pragma once

#include <memory>

#include "io/BkIOHandler.h"
#include "io/BkComponent.h"

namespace blinket {

class TBkScheduler;
class TBkSocketHandle;
class TBkThread;
class TBkYarn;

class TBkServerIOHandler : public TBkComponent {
public:
    explicit TBkServerIOHandler(TComponent* owner = nullptr);

    // Listener thread: waits for a client on listening and accepts it; the new
    // client's handler, or none when listener was stopped. None here.
    virtual std::unique_ptr<TBkIOHandler> AcceptConnection(TBkSocketHandle& listening,
                                                           TBkThread& listener, TBkYarn* yarn);
    // A new peer handler; none here.
    virtual std::unique_ptr<TBkIOHandler> CreatePeerIOHandler();
    // UI thread, when the server starts; empty here.
    virtual void PrepareIOHandler() {}
    // UI thread: remembers the server's scheduler (may be none).
    virtual void AttachScheduler(TBkScheduler* scheduler) { SchedulerRef = scheduler; }

    TBkScheduler* SchedulerRef = nullptr;
};

}  // namespace blinket
