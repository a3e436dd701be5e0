// TBkServerIntercept: an optional component a server tells when each of its
// connections opens and closes (the server's Intercept). The I/O handlers have
// no byte hooks, so this is where per-connection observation plugs in. Public.
#pragma once

#include "io/BkComponent.h"

namespace blinket {

class TBkContext;

class TBkServerIntercept : public TBkBaseComponent {
public:
    explicit TBkServerIntercept(TComponent* owner = nullptr) : TBkBaseComponent(owner) {}

    // Worker thread: the connection's worker has started, before OnConnect.
    virtual void ConnectionOpened(TBkContext* /*context*/) {}
    // Worker thread: after OnDisconnect.
    virtual void ConnectionClosed(TBkContext* /*context*/) {}
};

}  // namespace blinket
