/*
 * Runs a TCP server's life cycle: it binds and listens on all bindings, hands accepted clients to
 * workers, and takes everything down again. Starting fills in a missing I/O handler and scheduler,
 * binds all sockets, then starts a listener per binding; listeners call AdoptClient, which wraps
 * the client in a context and starts it on its yarn. FLiveContexts is the shared state that ties
 * the two ends together: contexts enter it when made and leave it when destroyed, and stopping
 * waits for it to become empty. Stopping must go in the order listeners, connections, scheduler,
 * so that no new client appears while the old ones are being ended.
 */
#include "server/BkCustomTCPServer.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "io/BkIOExceptions.h"
#include "io/BkTCPConnection.h"
#include "server/BkListenerThread.h"
#include "server/BkScheduler.h"
#include "server/BkSchedulerOfThreadDefault.h"
#include "server/BkServerIOHandlerStack.h"
#include "server/BkServerIntercept.h"

namespace blinket {

namespace {

// Length of one wait in EndAllConnections, which repeats it; it does not limit the stop as a
// whole.
constexpr auto PollInterval = std::chrono::milliseconds(500);

// Tries to open an IPv6 stream socket and takes an EBkException as "no". It tells that the system
// can make such a socket, not that a particular address can be bound.
bool IPv6Available() {
    TBkSocketHandle probe;
    try {
        probe.SetIPVersion(Bk_IPv6);
        probe.OpenSocket(SOCK_STREAM, 0);
    } catch (const EBkException&) {
        return false;
    }
    return true;
}

}  // namespace

TBkCustomTCPServer::TBkCustomTCPServer(TComponent* owner)
    : TBkComponent(owner), FBindings(std::make_unique<TBkSocketHandles>(this)) {
    // A virtual call in a constructor reaches this class's version, so a derived class's defaults
    // are not set by it.
    InitDefaults();
}

TBkCustomTCPServer::~TBkCustomTCPServer() {
    try {
        TBkCustomTCPServer::SetActive(false);
    } catch (...) {
        // A destructor cannot report; the stop has still waited for every worker.
    }
    // Before the owner tree goes: an owned handler tells this server it goes.
    if (FIOHandler.Owns()) FIOHandler.Refer(nullptr);
}

void TBkCustomTCPServer::InitDefaults() {
    // A replacement for this factory must pass list on to TBkContext. A context missing from the
    // list would be neither counted against MaxConnections nor disconnected and waited for by the
    // stop.
    ContextKind = [](std::unique_ptr<TBkTCPConnection> connection, TBkYarn* yarn,
                     TBkContextList* list) {
        return std::make_unique<TBkContext>(std::move(connection), yarn, list);
    };
    TerminateWaitTime = 5000;
    ListenQueue = 15;
    MaxConnections = 0;
    ReuseSocket = TBkReuseSocket::rsOSDependent;
}

void TBkCustomTCPServer::Loaded() {
    TBkComponent::Loaded();
    if (FActive) {
        // While loading, SetActive merely stored the flag. It is cleared first because
        // SetActive(true) returns early if the flag is already true.
        FActive = false;
        SetActive(true);
    }
}

void TBkCustomTCPServer::Notification(TComponent* component, TOperation operation) {
    TBkComponent::Notification(component, operation);
    if (operation != TOperation::opRemove || component == nullptr) return;
    if (component == FScheduler.Get()) {
        // The scheduler has already ended its yarns in its own destructor.
        FScheduler.Forget();
        // The handler must not keep a pointer to the scheduler that is going. The holder was
        // emptied just before, so EndAllConnections finds no scheduler, skips EndAllYarns and goes
        // straight to waiting for the contexts.
        if (FIOHandler.Get() != nullptr) FIOHandler.Get()->AttachScheduler(nullptr);
        try {
            EndAllConnections();
        } catch (...) {
            // Reached from the scheduler's destructor, which must not raise.
        }
    }
    if (component == FIOHandler.Get()) FIOHandler.Forget();
    if (component == FIntercept) FIntercept = nullptr;
}

// FActive is written by StartServing and StopServing, not here, outside of loading and designing.
// An exception from CheckCanActivate therefore leaves the server inactive with nothing to undo.
void TBkCustomTCPServer::SetActive(bool value) {
    if (Designing() || Loading()) {
        FActive = value;
        return;
    }
    if (value == FActive) return;
    if (value) {
        CheckCanActivate();
        StartServing();
    } else {
        StopServing();
    }
}

void TBkCustomTCPServer::SetBindings(const TBkSocketHandles& value) {
    FBindings->Clear();
    for (int i = 0; i < value.Count(); ++i) FBindings->Add()->Assign(*value.Items(i));
}

void TBkCustomTCPServer::SetDefaultPort(std::int32_t value) { FBindings->DefaultPort = value; }

void TBkCustomTCPServer::SetIntercept(TBkServerIntercept* value) {
    if (value == FIntercept) return;
    if (FIntercept != nullptr) RemoveFreeNotification(FIntercept);
    FIntercept = value;
    if (value != nullptr) FreeNotification(value);
}

// Both setters of the handler and the scheduler end here. If owned is set, it holds the same
// object as value, which is why value can still be used after owned was moved into the holder.
template <class T>
void TBkCustomTCPServer::Hold(TMaybeOwned<T>& holder, T* value, std::unique_ptr<T> owned) {
    // Unwatched first, while the pointer is still valid: the next step may destroy the object.
    if (holder.Get() != nullptr) RemoveFreeNotification(holder.Get());
    holder.Refer(nullptr);  // destroys an owned one
    if (owned != nullptr)
        holder.Own(std::move(owned));
    else
        holder.Refer(value);
    if (value != nullptr) FreeNotification(value);
}

void TBkCustomTCPServer::SetIOHandler(TBkServerIOHandler* value) { AttachIOHandler(value, nullptr); }

void TBkCustomTCPServer::SetIOHandler(std::unique_ptr<TBkServerIOHandler> value) {
    // Read before the move, which leaves value empty.
    TBkServerIOHandler* pointer = value.get();
    AttachIOHandler(pointer, std::move(value));
}

void TBkCustomTCPServer::AttachIOHandler(TBkServerIOHandler* value, std::unique_ptr<TBkServerIOHandler> owned) {
    EBkException::RaiseIf(FActive, "Cannot change the IOHandler while the server is Active.");
    if (value == FIOHandler.Get()) return;
    Hold(FIOHandler, value, std::move(owned));
    // AttachScheduler does the same from its side, so the handler knows the current scheduler
    // whichever of the two is set first.
    if (value != nullptr) value->AttachScheduler(FScheduler.Get());
}

void TBkCustomTCPServer::SetScheduler(TBkScheduler* value) { AttachScheduler(value, nullptr); }

void TBkCustomTCPServer::SetScheduler(std::unique_ptr<TBkScheduler> value) {
    TBkScheduler* pointer = value.get();
    AttachScheduler(pointer, std::move(value));
}

void TBkCustomTCPServer::AttachScheduler(TBkScheduler* value, std::unique_ptr<TBkScheduler> owned) {
    EBkException::RaiseIf(FActive, "Cannot change the scheduler while the server is Active.");
    if (value == FScheduler.Get()) return;
    Hold(FScheduler, value, std::move(owned));  // an owned one ends any remaining yarn as it goes
    if (FIOHandler.Get() != nullptr) FIOHandler.Get()->AttachScheduler(value);
}

// Used when no binding was configured. The bindings made here stay after a stop, so the next start
// finds them and does not probe for IPv6 again.
void TBkCustomTCPServer::CreateDefaultBindings() {
    FBindings->Add();
    if (IPv6Available()) FBindings->Add()->SetIPVersion(Bk_IPv6);
}

void TBkCustomTCPServer::BindAll() {
    for (int i = 0; i < FBindings->Count(); ++i) {
        TBkSocketHandle* binding = FBindings->Items(i);
        // Clears what an earlier start may have left, so that a nonzero value belongs to this
        // attempt.
        binding->LastBindError = 0;
        try {
            binding->OpenSocket(SOCK_STREAM, 0);
            // An IPv6 socket would also claim the IPv4 port; the IPv4 binding has it.
            if (binding->IPVersion() == Bk_IPv6) binding->SetOption(IPPROTO_IPV6, IPV6_V6ONLY, 1);
            // Here the OS's own behaviour is to refuse a port that closed connections
            // still hold in TIME_WAIT; allowing that never lets two listeners share it.
            if (ReuseSocket != TBkReuseSocket::rsFalse)
                binding->SetOption(SOL_SOCKET, SO_REUSEADDR, 1);
        } catch (const EBkSocketError& error) {
            // Kept on the binding, so the owner can tell which address failed and why.
            binding->LastBindError = error.ErrorNumber;
            throw;
        }
        // The options above have to be set before this call, because bind is what takes them into
        // account.
        binding->BindLocal();
    }
}

void TBkCustomTCPServer::StartServing() {
    if (FBindings->Count() == 0) CreateDefaultBindings();
    // The setters refuse to work while FActive is true; it is still false here, and becomes true
    // at the end of the start.
    if (FIOHandler.Get() == nullptr) SetIOHandler(std::make_unique<TBkServerIOHandlerStack>(this));
    FIOHandler.Get()->PrepareIOHandler();
    if (FScheduler.Get() == nullptr) SetScheduler(std::make_unique<TBkSchedulerOfThreadDefault>(this));
    FScheduler.Get()->PrepareScheduler();
    try {
        // All bindings are bound before the first one listens, so if the second address is taken,
        // no client has yet been accepted on the first.
        BindAll();
        NotifyAfterBind();
        FListeners = std::make_unique<TBkThreadSafeList<TBkListenerThread>>();
        for (int i = 0; i < FBindings->Count(); ++i) {
            TBkSocketHandle* binding = FBindings->Items(i);
            binding->BeginListening(ListenQueue);
            if (ClientReceiveTimeout > 0) binding->SetReceiveTimeout(ClientReceiveTimeout);
            TBkThreadPtr<TBkListenerThread> listener(new TBkListenerThread(
                binding, *FIOHandler.Get(), *FScheduler.Get(),
                [this](std::unique_ptr<TBkIOHandler> handler, TBkYarn* yarn) { AdoptClient(std::move(handler), yarn); }));
            listener->OnListenerStarting = OnBeforeListenerRun;
            // Goes through the virtual NotifyListenException, so a derived class can step in,
            // whereas the starting event above is a plain copy made now.
            listener->OnListenException = [this](TBkListenerThread* thread, const std::exception& failure) {
                NotifyListenException(thread, failure);
            };
            listener->SetPriority(TThreadPriority::tpHighest);
            FListeners->Add(listener.get());
            // The listener is already in FListeners when it is released, so StopListeners frees
            // it, also when StartRunning throws.
            listener.release()->StartRunning();
        }
    } catch (...) {
        // The rollback reuses the normal stop. FActive is set to true just so that
        // SetActive(false) sees a change and runs StopServing; without it the call would return at
        // once and leave the listeners already started running.
        for (int i = FBindings->Count() - 1; i >= 0; --i) FBindings->Items(i)->ReleaseSocket();
        FActive = true;
        try {
            SetActive(false);
        } catch (...) {
            // The start's own failure is the one to report.
        }
        // The inner handler has finished by now, so this passes on the failure that broke the
        // start, not one from the rollback.
        throw;
    }
    // Set last, so Active() still answers false inside OnAfterBind.
    FActive = true;
}

void TBkCustomTCPServer::StopServing() {
    // Cleared first, because SetScheduler raises while the server is active.
    FActive = false;
    try {
        StopListeners();
        EndAllConnections();
    } catch (...) {
        if (FScheduler.Owns()) SetScheduler(nullptr);
        throw;
    }
    // An owned scheduler goes after the last context is gone, and the next start makes a new one.
    // An assigned scheduler, and the I/O handler in either case, stay for the next start.
    if (FScheduler.Owns()) SetScheduler(nullptr);
}

void TBkCustomTCPServer::StopListeners() {
    if (!FListeners) return;
    {
        std::lock_guard guard(*FListeners);
        // A copy, so removing listeners inside the loop does not disturb the iteration.
        const std::vector<TBkListenerThread*> listeners = FListeners->Snapshot();
        for (TBkListenerThread* listener : listeners) {
            // The request comes before the socket is released, so that the thread finds it when it
            // wakes. Releasing comes before Free, which would otherwise wait for a thread still
            // blocked on its socket.
            listener->RequestTerminate();
            listener->ListenBinding->ReleaseSocket();  // wakes its wait for clients
            listener->Free();                          // waits until it has ended
            FListeners->Remove(listener);
        }
    }
    FListeners.reset();
}

// Must not run on one of this server's own workers: that worker's context could not leave the list
// while the worker waits here for the list to empty.
void TBkCustomTCPServer::EndAllConnections() {
    {
        // Only while disconnecting: each worker's context leaves this list as it ends.
        std::lock_guard guard(FLiveContexts);
        // The pointers stay valid under the lock, because a context's destructor needs the same
        // lock to leave the list before it frees its connection.
        const std::vector<TBkContext*> contexts = FLiveContexts.Snapshot();
        for (TBkContext* context : contexts)
            if (context->ClientConnection() != nullptr) context->ClientConnection()->Disconnect(false);
    }
    // The lock has been given back by now; workers need it to remove their contexts, and would be
    // stuck if it were still held.
    if (FScheduler.Get() != nullptr) FScheduler.Get()->EndAllYarns();
    // If the last worker needs 1200 ms, the waits end with false at about 500 and 1000 ms, and the
    // third one returns true as the list empties.
    while (!FLiveContexts.WaitUntilEmpty(PollInterval)) {
    }
}

void TBkCustomTCPServer::AdoptClient(std::unique_ptr<TBkIOHandler> handler, TBkYarn* yarn) {
    auto connection = std::make_unique<TBkTCPConnection>(nullptr);
    connection->SetIOHandler(std::move(handler));
    // The new client is not in the list yet: with MaxConnections 2 and two live contexts,
    // HasFewerThan(2) is false and the third client is refused. Zero or less means no limit.
    if (MaxConnections > 0 && !FLiveContexts.HasFewerThan(static_cast<std::uint64_t>(MaxConnections))) {
        ConnectionRefused(connection->IOHandler());
        connection->Disconnect(true);
        // Leaves before a context exists, so the yarn is not started; the connection is freed as
        // the exception unwinds.
        throw EAbort();
    }
    std::unique_ptr<TBkContext> context = ContextKind(std::move(connection), yarn, &FLiveContexts);
    // The handlers are wired before StartTask, since the worker may call them right away. They can
    // hold a plain this because the stop waits until the contexts are gone.
    context->StartHandler = [this](TBkContext* c) { RunConnectHooks(c); };
    context->RunHandler = [this](TBkContext* c) { return ExecuteConnection(c); };
    context->EndHandler = [this](TBkContext* c) { RunDisconnectHooks(c); };
    ContextReady(context.get());
    // From here the worker owns the context, also when starting it fails.
    FScheduler.Get()->StartTask(yarn, std::move(context));
}

void TBkCustomTCPServer::ContextReady(TBkContext*) {}

void TBkCustomTCPServer::ConnectionRefused(TBkIOHandler*) {}

void TBkCustomTCPServer::RunConnectHooks(TBkContext* context) {
    // The intercept is outermost: it opens before OnConnect and closes after OnDisconnect. If it
    // raises here, OnConnect does not fire.
    if (FIntercept != nullptr) FIntercept->ConnectionOpened(context);
    NotifyConnect(context);
}

void TBkCustomTCPServer::RunDisconnectHooks(TBkContext* context) {
    NotifyDisconnect(context);
    if (FIntercept != nullptr) FIntercept->ConnectionClosed(context);
}

bool TBkCustomTCPServer::ExecuteConnection(TBkContext* context) {
    if (OnServe) OnServe(context);
    // Tested after OnServe, so a handler that disconnects the client ends the loop with this same
    // call.
    return context != nullptr && context->ClientConnection() != nullptr &&
           context->ClientConnection()->IsConnected();
}

void TBkCustomTCPServer::NotifyListenException(TBkListenerThread* listener,
                                               const std::exception& failure) {
    if (OnListenException) OnListenException(listener, failure);
}

// The context and its connection must exist; unlike ExecuteConnection, this method does not test
// for them.
void TBkCustomTCPServer::WriteGreeting(TBkContext* context, const std::string& reply) {
    TBkTCPConnection* connection = context->ClientConnection();
    connection->RequireIOHandler();
    connection->IOHandler()->WriteTextLine(reply);
}

void TBkCustomTCPServer::NotifyAfterBind() {
    // An unset event is skipped, here and in the notifiers below, because calling an empty
    // std::function throws.
    if (OnAfterBind) OnAfterBind(this);
}

void TBkCustomTCPServer::NotifyBeforeConnect(TBkContext* context) {
    if (OnBeforeConnect) OnBeforeConnect(context);
}

void TBkCustomTCPServer::NotifyConnect(TBkContext* context) {
    if (OnConnect) OnConnect(context);
}

void TBkCustomTCPServer::NotifyDisconnect(TBkContext* context) {
    if (OnDisconnect) OnDisconnect(context);
}

}  // namespace blinket
