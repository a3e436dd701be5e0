#include "server/BkServerIOHandlerStack.h"

#include "io/BkIOHandlerStack.h"

namespace blinket {

TBkServerIOHandlerStack::TBkServerIOHandlerStack(TComponent* owner)
    : TBkServerIOHandlerSocket(owner) {}

std::unique_ptr<TBkIOHandler> TBkServerIOHandlerStack::CreatePeerIOHandler() {
    return std::make_unique<TBkIOHandlerStack>();
}

}  // namespace blinket
