// TBkCustomTCPServer: the listening TCP server component. Switching Active on
// binds every binding, listens on it and starts one TBkListenerThread per
// binding; each accepted client runs on its own worker thread from the
// Scheduler, which calls the connect hooks, ExecuteConnection while it returns
// true, and the disconnect hooks. Switching Active off stops the listeners,
// disconnects every client and waits, without a time limit, until every worker
// has ended. The HTTP server derives from it. Public.
//
// Thread use: configuration and Active belong to the UI thread (the thread
// that owns the component); while the server is active the listeners read
// Scheduler, IOHandler, MaxConnections, LiveContexts and ContextKind without
// locks, so those do not change then. Events name the thread they fire on.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "io/BkComponent.h"
#include "server/BkContext.h"
#include "server/BkListenerThread.h"
#include "io/BkSocketHandles.h"
#include "server/BkThreadSafe.h"

namespace blinket {

class TBkIOHandler;
class TBkScheduler;
class TBkServerIOHandler;
class TBkServerIntercept;
class TBkYarn;

enum class TBkReuseSocket { rsOSDependent, rsTrue, rsFalse };

using TBkServerThreadEvent = std::function<void(TBkContext* AContext)>;
using TBkServerThreadExceptionEvent =
    std::function<void(TBkContext* AContext, const std::exception& AException)>;

class TBkCustomTCPServer : public TBkComponent {
public:
    using TNotifyEvent = std::function<void(TComponent* Sender)>;

    explicit TBkCustomTCPServer(TComponent* owner = nullptr);
    // Stops the server (this class's stop: a derived class that overrides
    // SetActive stops itself in its own destructor), frees an owned I/O handler.
    ~TBkCustomTCPServer() override;

    // --- Properties (UI thread) ---
    bool Active() const { return FActive; }
    // While loading or designing only stores the value. Otherwise a change to
    // true runs CheckCanActivate and StartServing (EBkCouldNotBindSocket and the
    // other bind and listen errors leave the server inactive with no socket
    // bound); a change to false runs StopServing, which blocks until every
    // listener and worker has ended.
    virtual void SetActive(bool value);

    TBkSocketHandles& Bindings() { return *FBindings; }
    // Replaces the bindings with copies of value's.
    virtual void SetBindings(const TBkSocketHandles& value);
    std::int32_t DefaultPort() const { return FBindings->DefaultPort; }
    virtual void SetDefaultPort(std::int32_t value);

    TBkServerIntercept* Intercept() const { return FIntercept; }
    virtual void SetIntercept(TBkServerIntercept* value);
    // Frees an owned previous handler; watches the new one (owned when handed
    // over as a unique_ptr) and attaches the scheduler to it. EBkException
    // "Cannot change the IOHandler while the server is Active." while active
    // (the listeners are using the handler).
    TBkServerIOHandler* IOHandler() const { return FIOHandler.Get(); }
    void SetIOHandler(TBkServerIOHandler* value);
    void SetIOHandler(std::unique_ptr<TBkServerIOHandler> value);
    // Frees an owned previous scheduler; watches the new one (owned when handed
    // over as a unique_ptr) and attaches it to the I/O handler. EBkException
    // "Cannot change the scheduler while the server is Active." while active.
    // Destroy an assigned scheduler only while the server is inactive.
    TBkScheduler* Scheduler() const { return FScheduler.Get(); }
    void SetScheduler(TBkScheduler* value);
    void SetScheduler(std::unique_ptr<TBkScheduler> value);

    // Backlog passed to listen.
    std::int32_t ListenQueue = 15;
    // Above 0: the receive time-out (milliseconds) accepted sockets start
    // with, set once on each listening socket, whose accepted sockets inherit it.
    std::int32_t ClientReceiveTimeout = 0;
    // Above 0: most connections (contexts) at once; a client beyond is closed
    // right after its accept.
    std::int32_t MaxConnections = 0;
    // rsTrue and rsOSDependent set SO_REUSEADDR before bind, so that a restart
    // binds while closed connections still hold the port in TIME_WAIT (it never
    // lets two listeners share a port); rsFalse sets nothing.
    TBkReuseSocket ReuseSocket = TBkReuseSocket::rsOSDependent;
    // Stored only: the stop waits as long as any worker runs.
    std::int32_t TerminateWaitTime = 5000;
    // Makes the context of each accepted connection (TBkContext by default).
    TBkContextClass ContextKind;

    // The contexts of the open connections (any thread; locks itself).
    TBkContextList& LiveContexts() { return FLiveContexts; }
    // The running listeners; exists only while active (UI thread).
    TBkThreadSafeList<TBkListenerThread>* Listeners() const { return FListeners.get(); }
    bool OwnsScheduler() const { return FScheduler.Owns(); }
    bool OwnsServerIOHandler() const { return FIOHandler.Owns(); }

    // --- Events (set while inactive) ---
    // UI thread: every binding is bound, before any listen.
    TNotifyEvent OnAfterBind;
    // Copied into each listener; fired on that listener when it starts.
    TBkNotifyThreadEvent OnBeforeListenerRun;
    // Worker thread: once before the first ExecuteConnection.
    TBkServerThreadEvent OnConnect;
    // Worker thread: once after the last ExecuteConnection, also when it
    // raised; not when OnConnect raised.
    TBkServerThreadEvent OnDisconnect;
    // Listener thread: an accept step failed.
    TBkListenExceptionEvent OnListenException;
    // Stored; nothing fires them (an exception escaping a connection ends its
    // worker quietly).
    TBkServerThreadEvent OnBeforeConnect;
    TBkServerThreadExceptionEvent OnException;
    // Worker thread: fired by this class's ExecuteConnection on each call.
    TBkServerThreadEvent OnServe;

    // --- Called by listeners and workers ---
    // Listener thread: takes a client accepted for yarn. At MaxConnections it
    // is refused (ConnectionRefused, closed, EAbort); else it gets a context
    // wired to the hooks below, ContextReady, and starts on yarn.
    void AdoptClient(std::unique_ptr<TBkIOHandler> handler, TBkYarn* yarn);
    // Listener thread: the context exists and is wired; empty here.
    virtual void ContextReady(TBkContext* context);
    // Listener thread: a client refused at MaxConnections, before it is closed;
    // empty here.
    virtual void ConnectionRefused(TBkIOHandler* peerIOHandler);
    // Worker thread: the intercept's ConnectionOpened, then NotifyConnect.
    virtual void RunConnectHooks(TBkContext* context);
    // Worker thread: NotifyDisconnect, then the intercept's ConnectionClosed.
    virtual void RunDisconnectHooks(TBkContext* context);
    // Worker thread, again and again while it returns true: fires OnServe, then
    // true while the client is still connected.
    virtual bool ExecuteConnection(TBkContext* context);
    // Listener thread: fires OnListenException.
    virtual void NotifyListenException(TBkListenerThread* listener, const std::exception& failure);
    // Worker thread: writes reply and a line end to the context's connection.
    virtual void WriteGreeting(TBkContext* context, const std::string& reply);

protected:
    // Sets this class's defaults (see TBkComponent::InitDefaults).
    void InitDefaults() override;
    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

    // UI thread, before StartServing; empty here.
    virtual void CheckCanActivate() {}
    virtual void NotifyAfterBind();
    virtual void NotifyBeforeConnect(TBkContext* context);
    virtual void NotifyConnect(TBkContext* context);
    virtual void NotifyDisconnect(TBkContext* context);

    // UI thread. Creates what is missing (bindings, I/O handler, scheduler),
    // binds, listens and starts the listeners; any failure rolls back through
    // SetActive(false) and passes on.
    virtual void StartServing();
    // UI thread. Stops and frees the listeners, disconnects every client, ends
    // every yarn and waits until LiveContexts is empty; frees an owned scheduler.
    virtual void StopServing();
    // UI thread; takes LiveContexts, then the scheduler's LiveYarns (never both).
    // Disconnects every live connection, ends all yarns, and waits until every
    // context has been destroyed (the last one's removal ends the wait).
    void EndAllConnections();

private:
    void StopListeners();
    void CreateDefaultBindings();
    void BindAll();
    void AttachIOHandler(TBkServerIOHandler* value, std::unique_ptr<TBkServerIOHandler> owned);
    void AttachScheduler(TBkScheduler* value, std::unique_ptr<TBkScheduler> owned);
    // Points holder at value, owned when owned is given: stops watching the
    // previous one and lets go of it (destroying it when owned), then watches
    // the new one.
    template <class T>
    void Hold(TMaybeOwned<T>& holder, T* value, std::unique_ptr<T> owned);

    bool FActive = false;
    std::unique_ptr<TBkSocketHandles> FBindings;
    TBkServerIntercept* FIntercept = nullptr;
    TMaybeOwned<TBkServerIOHandler> FIOHandler;
    TMaybeOwned<TBkScheduler> FScheduler;
    std::unique_ptr<TBkThreadSafeList<TBkListenerThread>> FListeners;
    TBkContextList FLiveContexts;
};

}  // namespace blinket
