#include "server/BkServerIOHandler.h"

namespace blinket {

TBkServerIOHandler::TBkServerIOHandler(TComponent* owner) : TBkComponent(owner) {}

std::unique_ptr<TBkIOHandler> TBkServerIOHandler::AcceptConnection(TBkSocketHandle&, TBkThread&,
                                                                   TBkYarn*) {
    return nullptr;
}

std::unique_ptr<TBkIOHandler> TBkServerIOHandler::CreatePeerIOHandler() { return nullptr; }

}  // namespace blinket
