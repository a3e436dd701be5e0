// The block as the browsers' route serves it: the proxy auto-config of the
// set that the remembered sources and the allowed hosts give now (the same
// set as the system route's index), and a stamp of the files it is made
// from, so that the running program builds it again after a change made by
// the window or the command line. Reads files: call it off the UI thread.
// Any thread.
#pragma once

#include <string>

#include "app/settings/Settings.h"

namespace blinket {

// proxy: where blocked hosts go ("127.0.0.1:3128"). Hosts that are not blocked
// go as the desktop's settings sent them before the route was switched on.
// EBlocklist when blocking.conf is bad; EProxyAutoConfig when it would not fit.
std::string BrowserProxyAutoConfig(const TSettings& settings, const std::string& proxy);

// Changes whenever blocking.conf or browsers.conf does.
std::string BrowserBlockStamp(const TSettings& settings);

}  // namespace blinket
