// TBkServerIOHandlerStack: the server I/O handler of this program: every
// accepted client gets a TBkIOHandlerStack. Public.
#pragma once

#include "server/BkServerIOHandlerSocket.h"

namespace blinket {

class TBkServerIOHandlerStack : public TBkServerIOHandlerSocket {
public:
    explicit TBkServerIOHandlerStack(TComponent* owner = nullptr);

    // A new, unopened TBkIOHandlerStack.
    std::unique_ptr<TBkIOHandler> CreatePeerIOHandler() override;
};

}  // namespace blinket
