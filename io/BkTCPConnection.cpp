#include "io/BkTCPConnection.h"

#include <exception>

#include "io/BkIOExceptions.h"
#include "platform/rtl/ScopeEnd.h"

namespace blinket {

TBkTCPConnection::TBkTCPConnection(TComponent* owner) : TBkComponent(owner) {}

TBkTCPConnection::~TBkTCPConnection() {
    // Closed directly, not through Disconnect and the events it raises.
    if (FIOHandler.Get() != nullptr) FIOHandler.Get()->CloseIO();
    TBkTCPConnection::SetIOHandler(nullptr);
}

void TBkTCPConnection::SetIOHandler(TBkIOHandler* handler) { Attach(handler, nullptr); }

void TBkTCPConnection::SetIOHandler(std::unique_ptr<TBkIOHandler> handler) {
    TBkIOHandler* pointer = handler.get();
    Attach(pointer, std::move(handler));
}

void TBkTCPConnection::Attach(TBkIOHandler* handler, std::unique_ptr<TBkIOHandler> owned) {
    if (handler == FIOHandler.Get()) {
        // The same handler again only gains an owner; passing it by plain pointer leaves ownership
        // as it is.
        if (owned != nullptr) FIOHandler.Own(std::move(owned));
        return;
    }
    // Cleared before the old handler may be destroyed, so it does not point at a dead object.
    FSocketIOHandler = nullptr;
    if (FIOHandler.Owns())
        FIOHandler.Refer(nullptr);  // destroys it
    else if (FIOHandler.Get() != nullptr)
        FIOHandler.Get()->SetWorkTarget(nullptr);
    if (handler != nullptr) {
        handler->SetWorkTarget(this);
        FreeNotification(handler);
    }
    FSocketIOHandler = handler != nullptr ? handler->AsSocketHandler() : nullptr;
    if (owned != nullptr)
        FIOHandler.Own(std::move(owned));
    else
        FIOHandler.Refer(handler);
}

void TBkTCPConnection::HandOver(std::unique_ptr<TBkIOHandler> handler) {
    std::lock_guard guard(FDisconnectLock);
    TBkIOHandlerSocket* next = handler != nullptr ? handler->AsSocketHandler() : nullptr;
    if (FSocketIOHandler == nullptr || next == nullptr)
        throw EBkException("Only a socket handler can hand its connection to another.");
    next->TakeOver(*FSocketIOHandler);
    SetIOHandler(std::move(handler));
}

bool TBkTCPConnection::IsConnected() { return FIOHandler.Get() != nullptr && FIOHandler.Get()->IsConnected(); }

void TBkTCPConnection::Disconnect(bool notifyPeer) {
    std::exception_ptr failure;
    if (notifyPeer) {
        try {
            if (IsConnected()) NotifyPeerOfDisconnect();
        } catch (...) {
            // Kept for later so that a failed notice still lets the close run; it is rethrown at
            // the end.
            failure = std::current_exception();
        }
    }
    {
        std::lock_guard guard(FDisconnectLock);
        // A handler of these events may call Disconnect again on this thread;
        // the close under way is the one it asks for.
        if (!FDisconnecting && FIOHandler.Get() != nullptr && FIOHandler.Get()->IsOpen()) {
            FDisconnecting = true;
            // Cleared even when an event handler throws; otherwise later calls would skip the
            // close for good.
            const TScopeEnd done([this] { FDisconnecting = false; });
            NotifyStatus(StatusDisconnecting);
            FIOHandler.Get()->CloseIO();
            NotifyDisconnected();
            NotifyStatus(StatusDisconnected);
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void TBkTCPConnection::VerifyStillConnected(bool raise) {
    if (FIOHandler.Get() != nullptr)
        FIOHandler.Get()->DetectDisconnect(raise, false);
    else if (raise)
        throw EBkException(RSNotConnected);
}

void TBkTCPConnection::RequireIOHandler() const {
    EBkNotConnected::RaiseIfNotAssigned(FIOHandler.Get(), RSNotConnectedRequire);
}

void TBkTCPConnection::NotifyDisconnected() {
    if (OnDisconnected) OnDisconnected(this);
}

void TBkTCPConnection::Notification(TComponent* component, TOperation operation) {
    TBkComponent::Notification(component, operation);
    // Attach is not used here: it would call into or destroy a handler that is already being
    // removed.
    if (operation == TOperation::opRemove && component != nullptr && component == FIOHandler.Get()) {
        FIOHandler.Forget();
        FSocketIOHandler = nullptr;
    }
}

}  // namespace blinket
