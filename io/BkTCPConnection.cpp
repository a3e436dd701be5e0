#include "io/BkTCPConnection.h"

#include <exception>

#include "io/BkIOExceptions.h"
#include "platform/rtl/ScopeEnd.h"

namespace blinket {

TBkTCPConnection::TBkTCPConnection(TComponent* owner) : TBkComponent(owner) {}

TBkTCPConnection::~TBkTCPConnection() {
    if (FIOHandler != nullptr) FIOHandler->CloseIO();
    TBkTCPConnection::SetIOHandler(nullptr);
}

void TBkTCPConnection::SetIOHandler(TBkIOHandler* handler) {
    if (handler == FIOHandler) return;
    if (OwnsIOHandler && FIOHandler != nullptr) {
        TBkIOHandler* old = FIOHandler;
        FIOHandler = nullptr;
        FSocketIOHandler = nullptr;
        delete old;
    }
    OwnsIOHandler = false;
    if (FIOHandler != nullptr) FIOHandler->SetWorkTarget(nullptr);
    if (handler != nullptr) {
        handler->SetWorkTarget(this);
        FreeNotification(handler);
    }
    FSocketIOHandler = dynamic_cast<TBkIOHandlerSocket*>(handler);
    FIOHandler = handler;
}

bool TBkTCPConnection::IsConnected() { return FIOHandler != nullptr && FIOHandler->IsConnected(); }

void TBkTCPConnection::Disconnect(bool notifyPeer) {
    std::exception_ptr failure;
    if (notifyPeer) {
        try {
            if (IsConnected()) NotifyPeerOfDisconnect();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    {
        std::lock_guard guard(FDisconnectLock);
        // A handler of these events may call Disconnect again on this thread;
        // the close under way is the one it asks for.
        if (!FDisconnecting && FIOHandler != nullptr && FIOHandler->IsOpen()) {
            FDisconnecting = true;
            const TScopeEnd done([this] { FDisconnecting = false; });
            NotifyStatus(StatusDisconnecting);
            FIOHandler->CloseIO();
            NotifyDisconnected();
            NotifyStatus(StatusDisconnected);
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void TBkTCPConnection::VerifyStillConnected(bool raise) {
    if (FIOHandler != nullptr)
        FIOHandler->DetectDisconnect(raise, false);
    else if (raise)
        throw EBkException(RSNotConnected);
}

void TBkTCPConnection::RequireIOHandler() const {
    EBkNotConnected::RaiseIfNotAssigned(FIOHandler, RSNotConnectedRequire);
}

void TBkTCPConnection::NotifyDisconnected() {
    if (OnDisconnected) OnDisconnected(this);
}

void TBkTCPConnection::Notification(TComponent* component, TOperation operation) {
    TBkComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component != nullptr && component == FIOHandler) {
        FIOHandler = nullptr;
        FSocketIOHandler = nullptr;
    }
}

}  // namespace blinket
