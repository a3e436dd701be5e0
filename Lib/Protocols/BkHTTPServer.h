// TBkHTTPServer: the concrete HTTP server component the application places on
// its window. It adds nothing to TBkCustomHTTPServer; all events are public there.
#pragma once

#include "Lib/Protocols/BkCustomHTTPServer.h"

namespace blinket {

class TBkHTTPServer : public TBkCustomHTTPServer {
public:
    using TBkCustomHTTPServer::TBkCustomHTTPServer;
};

}  // namespace blinket
