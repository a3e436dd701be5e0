// TBkServerIOHandlerSocket: accepts clients on a listening socket, in waits of
// 250 ms so that a stopped listener notices within that time, and gives each
// accepted socket a handler of PeerHandlerClass. Public.
#pragma once

#include <functional>
#include <memory>

#include "io/BkIOHandlerSocket.h"
#include "server/BkServerIOHandler.h"

namespace blinket {

using TBkIOHandlerSocketClass = std::function<std::unique_ptr<TBkIOHandlerSocket>()>;

class TBkServerIOHandlerSocket : public TBkServerIOHandler {
public:
    // Longest single wait for a client before the listener is checked again.
    static constexpr std::int32_t AcceptWaitSlice = 250;

    explicit TBkServerIOHandlerSocket(TComponent* owner = nullptr);

    // Listener thread. Opens a new peer handler and waits for a client in slices
    // of AcceptWaitSlice while listener is not stopped; returns the handler with
    // the accepted client, or none when listener was (or got) stopped. A failed
    // accept raises its EBkSocketError (the listener reports it and goes on).
    std::unique_ptr<TBkIOHandler> AcceptConnection(TBkSocketHandle& listening,
                                                   TBkThread& listener, TBkYarn* yarn) override;

    // Makes the handler of each accepted socket. The plain socket handler cannot
    // read, so the default makes a TBkIOHandlerStack.
    TBkIOHandlerSocketClass PeerHandlerClass;

protected:
    void InitDefaults() override;
};

}  // namespace blinket
