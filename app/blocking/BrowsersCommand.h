// `blinket hosts browsers on [SOURCE...] | off | status`: the browsers' route
// of the block, for the user alone (no password): the desktop's proxy
// settings point the browsers at the proxy auto-config that the running
// Blinket serves, built from the remembered sources. Main thread.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/settings/Settings.h"

namespace blinket {

// arguments after "browsers". Exit status: 0 done, 1 failed, 2 usage.
int BrowsersCommand(const std::vector<std::string>& arguments, const TSettings& settings, std::FILE* out,
                    std::FILE* err);

// The route's state in a line: "Browsers: off", or "Browsers: on (GNOME proxy
// settings), 90,531 domains" (reading the sources for the count).
std::string BrowsersStatusLine(const TSettings& settings);

// Whether the route is on (browsers.conf says so).
bool BrowsersAreOn(const TSettings& settings);

// Why the auto-config of the remembered sources would not fit in a browser
// (its size and the bound); empty when it fits. Reads the sources. EBlocklist
// when blocking.conf is bad.
std::string BrowsersWouldNotFit(const TSettings& settings);

// Switches the route on for the remembered sources: the auto-config is built
// first, so one that would not fit (EProxyAutoConfig) is refused before the
// desktop's settings change. Returns what to tell the user: where it is on,
// and what to do by hand where no desktop settings were found. EBlocklist
// when the settings cannot be changed.
std::string BrowsersOn(const TSettings& settings);
// Gives the proxy settings from before back. EBlocklist when it cannot.
void BrowsersOff(const TSettings& settings);

// After a change of the block: while the route is on, the browsers are given
// a new address of the auto-config, so they load it again. EBlocklist when the
// desktop's settings cannot be changed.
void RenewBrowsers(const TSettings& settings);

// The auto-config's address for the settings' first HTTP address, with the
// block's version as its query so that browsers load a new one at once.
std::string ProxyAutoConfigURL(const TSettings& settings, unsigned long version);

}  // namespace blinket
