#include "server/BkServerIOHandlerSocket.h"

#include <cerrno>

#include "io/BkIOExceptions.h"
#include "io/BkIOHandlerStack.h"
#include "io/BkSocketHandle.h"
#include "server/BkThread.h"

namespace blinket {

TBkServerIOHandlerSocket::TBkServerIOHandlerSocket(TComponent* owner) : TBkServerIOHandler(owner) {
    InitDefaults();
}

void TBkServerIOHandlerSocket::InitDefaults() {
    PeerHandlerClass = [] { return std::make_unique<TBkIOHandlerStack>(); };
}

std::unique_ptr<TBkIOHandler> TBkServerIOHandlerSocket::AcceptConnection(TBkSocketHandle& listening,
                                                                         TBkThread& listener,
                                                                         TBkYarn*) {
    std::unique_ptr<TBkIOHandlerSocket> handler = PeerHandlerClass();
    handler->OpenIO();
    while (!listener.IsStopped()) {
        // The accept comes first: under load the next client is already
        // waiting, and a wait would only say so. The wait (in slices, so that
        // a stop is seen) is for an empty queue.
        const int error = handler->Binding()->AcceptFrom(listening);
        // A stopped listener gives up even a client it has just accepted.
        if (listener.IsStopped()) return nullptr;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            listening.SelectReadable(AcceptWaitSlice);
            continue;
        }
        if (error != 0) EBkSocketError::RaiseSocketError(error);
        handler->AcceptCompleted();
        return handler;
    }
    return nullptr;
}

}  // namespace blinket
