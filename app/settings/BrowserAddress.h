// The browser address 192.0.2.80: an address of a documentation range that is
// never routed, put on the loopback interface by the administrator. Browsers
// that refuse public pages' requests to loopback and private addresses count
// it as public, so ad images mapped to it reach Blinket. Any thread.
#pragma once

#include <string>

#include "app/hosts/BlockAddress.h"

namespace blinket {

// What its absence costs, in one line for the status.
inline constexpr const char* kBrowserAddressCost =
    "without it browsers (Chromium, Firefox) refuse the ad images of public pages mapped to 127.0.0.1";

// Whether the browser address is on the loopback interface now.
bool BrowserAddressOnLoopback();

}  // namespace blinket
