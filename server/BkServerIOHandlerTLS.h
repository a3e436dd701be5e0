// TBkServerIOHandlerTLS: the server I/O handler of a TLS listener. Every
// accepted client gets a TBkIOHandlerTLS (in pass-through mode until the HTTP
// server starts TLS on it) carrying this handler's settings and events, and
// the certificate authority in force when the client was accepted. Public.
//
// Thread use: settings and events are set on the UI thread before the server
// is switched on; the events run on connection worker threads, many at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "io/BkIOHandlerTLS.h"
#include "server/BkServerIOHandlerSocket.h"

namespace blinket {

class TBkServerIOHandlerTLS : public TBkServerIOHandlerSocket {
public:
    explicit TBkServerIOHandlerTLS(TComponent* owner = nullptr);

    // A new, unopened TBkIOHandlerTLS with this handler's settings.
    std::unique_ptr<TBkIOHandler> CreatePeerIOHandler() override;
    // Listener thread. As the socket handler's; the accepted client's handler
    // then takes the authority set at this moment (the handler is made before
    // the wait for a client, so a switch during that wait still counts).
    std::unique_ptr<TBkIOHandler> AcceptConnection(TBkSocketHandle& listening,
                                                   TBkThread& listener, TBkYarn* yarn) override;

    // Handed to every client's handler (see TBkIOHandlerTLS).
    std::int32_t HelloTimeout = TBkIOHandlerTLS::DefaultHelloTimeout;
    TBkTLSClientHelloEvent OnClientHello;
    // The certificate authority new connections use (none: count and refuse):
    // every client accepted after the change. Any thread; connections already
    // accepted keep the one they had.
    std::shared_ptr<TBkTLSAuthority> Authority() const;
    void SetAuthority(std::shared_ptr<TBkTLSAuthority> value);

protected:
    void InitDefaults() override;

private:
    std::unique_ptr<TBkIOHandlerTLS> NewPeer();

    mutable std::mutex FAuthorityLock;
    std::shared_ptr<TBkTLSAuthority> FAuthority;
};

}  // namespace blinket
