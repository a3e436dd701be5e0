// TBkTCPConnection: one client connection as the server hands it to the
// client's worker. It holds the I/O handler (owning it when handed over), closes
// the connection (Disconnect, firing OnStatus "Disconnecting.", OnDisconnected,
// OnStatus "Disconnected."), and is where the handler's work events surface
// (the handler's WorkTarget). Public.
//
// Thread use: the worker thread, except Disconnect(false), which the thread
// stopping the server may call for every live connection. That thread must
// hold the connection alive meanwhile (the server disconnects under its
// context-list lock, and a context leaves that list before it frees its
// connection). Concurrent Disconnects are serialised: the second finds the
// handler closed and fires nothing. An event handler may call Disconnect on the
// same connection: it returns at once, the close under way being the one asked.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "io/BkIOHandler.h"
#include "io/BkIOHandlerSocket.h"
#include "io/BkComponent.h"
#include "platform/rtl/MaybeOwned.h"

namespace blinket {

class TBkTCPConnection;

using TBkNotifyEvent = std::function<void(TBkTCPConnection* ASender)>;

class TBkTCPConnection : public TBkComponent {
public:
    explicit TBkTCPConnection(TComponent* owner = nullptr);
    // Closes the handler, then lets go of it (destroying it when owned).
    ~TBkTCPConnection() override;

    TBkIOHandler* IOHandler() const { return FIOHandler.Get(); }
    // Takes handler, owned when handed over as a unique_ptr (destroyed when the
    // connection lets go of it), else only referred to. Destroys an owned
    // previous handler and makes the new one forward its work reports here. The
    // same handler again changes nothing, unless it comes as a unique_ptr: then
    // the connection owns it. Worker or listener thread.
    void SetIOHandler(TBkIOHandler* handler);
    void SetIOHandler(std::unique_ptr<TBkIOHandler> handler);
    bool OwnsIOHandler() const { return FIOHandler.Owns(); }
    // Goes on with handler (owned from now) in place of the present socket
    // handler, which hands it the live socket and the bytes not yet read
    // (TBkIOHandlerSocket::TakeOver) and is let go of like any replaced one.
    // Worker thread; takes the disconnect lock, so that a server stop closes
    // the old handler before the change or the new one after it. EBkException
    // when either is not a socket handler.
    void HandOver(std::unique_ptr<TBkIOHandler> handler);
    // The handler when it is a socket handler, else none.
    TBkIOHandlerSocket* SocketIOHandler() const { return FSocketIOHandler; }

    // Fired by NotifyDisconnected (under the disconnect lock: a handler must not
    // wait for the thread that stops the server; it may call Disconnect).
    TBkNotifyEvent OnDisconnected;

    // The handler's IsConnected; false without a handler. Worker thread.
    virtual bool IsConnected();
    // notifyPeer (worker thread only): when still connected, NotifyPeerOfDisconnect
    // first. Then, when the handler is open: the status and disconnect events
    // around its CloseIO. Any thread for Disconnect(false); takes the disconnect lock.
    virtual void Disconnect(bool notifyPeer = true);
    // The handler's DetectDisconnect(raise, false); without a handler, "Not
    // Connected" (EBkException) when raise is set. Worker thread.
    virtual void VerifyStillConnected(bool raise = true);
    // EBkNotConnected "Not connected." without a handler.
    void RequireIOHandler() const;

protected:
    virtual void NotifyDisconnected();
    // Hook run by Disconnect before closing; nothing here.
    virtual void NotifyPeerOfDisconnect() {}
    void Notification(TComponent* component, TOperation operation) override;

private:
    void Attach(TBkIOHandler* handler, std::unique_ptr<TBkIOHandler> owned);

    TMaybeOwned<TBkIOHandler> FIOHandler;
    TBkIOHandlerSocket* FSocketIOHandler = nullptr;
    // Recursive: the events fired under it may call Disconnect on this thread.
    std::recursive_mutex FDisconnectLock;
    bool FDisconnecting = false;  // under FDisconnectLock
};

}  // namespace blinket
