// EBlocklist: a blocklist, a name list or a hosts file that cannot be read or
// used; Message says why. Raised on both sides of blocking (the program and
// the root helper). Any thread.
#pragma once

#include "platform/rtl/Exception.h"

namespace blinket {

class EBlocklist : public Exception {
public:
    using Exception::Exception;
};

}  // namespace blinket
