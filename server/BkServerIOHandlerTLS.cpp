#include "server/BkServerIOHandlerTLS.h"

namespace blinket {

TBkServerIOHandlerTLS::TBkServerIOHandlerTLS(TComponent* owner) : TBkServerIOHandlerSocket(owner) {
    InitDefaults();
}

void TBkServerIOHandlerTLS::InitDefaults() {
    PeerHandlerClass = [this] { return NewPeer(); };
}

std::unique_ptr<TBkIOHandler> TBkServerIOHandlerTLS::CreatePeerIOHandler() { return NewPeer(); }

std::unique_ptr<TBkIOHandler> TBkServerIOHandlerTLS::AcceptConnection(TBkSocketHandle& listening,
                                                                      TBkThread& listener, TBkYarn* yarn) {
    std::unique_ptr<TBkIOHandler> handler = TBkServerIOHandlerSocket::AcceptConnection(listening, listener, yarn);
    if (TBkIOHandlerTLS* tls = handler != nullptr ? handler->AsTLSHandler() : nullptr) tls->Authority = Authority();
    return handler;
}

std::unique_ptr<TBkIOHandlerTLS> TBkServerIOHandlerTLS::NewPeer() {
    auto handler = std::make_unique<TBkIOHandlerTLS>();
    handler->HelloTimeout = HelloTimeout;
    handler->OnClientHello = OnClientHello;
    handler->Authority = Authority();
    return handler;
}

std::shared_ptr<TBkTLSAuthority> TBkServerIOHandlerTLS::Authority() const {
    std::lock_guard<std::mutex> guard(FAuthorityLock);
    return FAuthority;
}

void TBkServerIOHandlerTLS::SetAuthority(std::shared_ptr<TBkTLSAuthority> value) {
    std::lock_guard<std::mutex> guard(FAuthorityLock);
    FAuthority = std::move(value);
}

}  // namespace blinket
