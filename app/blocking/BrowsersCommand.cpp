/*
 * Carries out the browsers command and gives other callers the same actions as functions. The
 * functions build a TBrowserProxy from the settings when they need one, since its state lives in
 * browsers.conf. Switching on first builds the whole auto-config to see that it fits, then changes
 * the desktop's settings, then words the answer. Errors travel as exceptions up to
 * BrowsersCommand, which turns the two expected kinds into a message and exit status 1.
 */
#include "app/blocking/BrowsersCommand.h"

#include "app/blocking/Blocking.h"
#include "app/blocking/BrowserBlock.h"
#include "app/blocking/BrowserProxy.h"
#include "app/blocking/ProxyAutoConfig.h"
#include "app/hosts/EBlocklist.h"
#include "app/hosts/HostName.h"

namespace blinket {

namespace {

constexpr const char* kUsage =
    "usage: blinket hosts browsers on [SOURCE...] | off | status\n"
    "on: point the browsers (through the desktop's proxy settings) at the proxy auto-config the running\n"
    "  Blinket serves, blocking the sources (given, else the remembered ones) for you alone; no password.\n"
    "off: give the proxy settings from before back. status: whether it is on, and the address.\n";

TBrowserProxy ProxyOf(const TSettings& settings) {
    return TBrowserProxy(settings.BrowsersFile, DesktopProxyOf(settings.Desktop), settings.Kioslaverc);
}

// Needs at least one entry in settings.Bind. An IPv6 address goes in brackets and port 80 is left
// out as the default of http: a listener on "::" with port 8080 is reached at "[::1]:8080".
std::string AddressOf(const TSettings& settings) {
    const TBindAddress& first = settings.Bind.front();
    const std::string host = first.IPv6 ? "[" + first.IP + "]" : first.IP;
    // A listener on every address is reached on loopback.
    const std::string reached = host == "0.0.0.0" ? "127.0.0.1" : host == "[::]" ? "[::1]" : host;
    return "http://" + reached + (first.Port == 80 ? std::string() : ":" + std::to_string(first.Port)) +
           "/blinket.pac";
}

}  // namespace

std::string BrowsersStatusLine(const TSettings& settings) {
    const TBrowserProxy proxy = ProxyOf(settings);
    // Asked before the sources are read, so that an off route costs no more than reading
    // browsers.conf.
    if (!proxy.IsOn()) return "Browsers: off";
    long long domains = 0;
    // The comparison adds 1 for an entry that blocks a whole subtree and 0 for the others.
    for (const TDomainEntry& entry : TBlocking(settings).Entries()) domains += entry.Rule == TDomainRule::Subtree;
    return "Browsers: on (" + DesktopProxyName(proxy.Desktop()) + "), " + Grouped(domains) +
           (domains == 1 ? " domain" : " domains");
}

bool BrowsersAreOn(const TSettings& settings) { return ProxyOf(settings).IsOn(); }

// The built text is thrown away; what counts is whether building it throws. Just EProxyAutoConfig
// becomes a returned reason, while EBlocklist passes on to the caller.
std::string BrowsersWouldNotFit(const TSettings& settings) {
    // Built as the running program would serve it, with blocked hosts sent to it.
    const TBindAddress& first = settings.Bind.front();
    try {
        BrowserProxyAutoConfig(settings, (first.IPv6 ? "[" + first.IP + "]" : first.IP) + ":" + std::to_string(first.Port));
    } catch (const EProxyAutoConfig& e) {
        return e.Message;
    }
    return {};
}

std::string BrowsersOn(const TSettings& settings) {
    // One that does not fit is known before the browsers are pointed at it.
    if (std::string why = BrowsersWouldNotFit(settings); !why.empty()) throw EProxyAutoConfig(why);
    TBrowserProxy proxy = ProxyOf(settings);
    proxy.On(AddressOf(settings));
    // proxy.URL() is read after On, which has by then stored the address and its version.
    std::string told = "Browsers: on (" + DesktopProxyName(proxy.Desktop()) + "); they load " + proxy.URL() +
                       " from the running Blinket";
    if (proxy.Desktop() == TDesktopProxy::dpNone) told += "\n" + TBrowserProxy::Instructions(proxy.URL());
    return told;
}

void BrowsersOff(const TSettings& settings) { ProxyOf(settings).Off(); }

void RenewBrowsers(const TSettings& settings) {
    TBrowserProxy proxy = ProxyOf(settings);
    if (proxy.IsOn()) proxy.Renew();
}

// Takes the version from the caller and does not look at browsers.conf, unlike TBrowserProxy::URL.
std::string ProxyAutoConfigURL(const TSettings& settings, unsigned long version) {
    return AddressOf(settings) + "?v=" + std::to_string(version);
}

int BrowsersCommand(const std::vector<std::string>& arguments, const TSettings& settings, std::FILE* out,
                    std::FILE* err) {
    const std::string verb = arguments.empty() ? std::string() : arguments[0];
    // "on" may be followed by sources, while "off" and "status" must stand alone. No argument at
    // all leaves verb empty and ends here too.
    if (verb != "on" && ((verb != "off" && verb != "status") || arguments.size() != 1)) {
        std::fputs(kUsage, err);
        return 2;
    }
    // BrowsersOn and BrowsersOff use objects of their own; this one still sees their changes, as
    // IsOn and URL read the file at the call.
    TBrowserProxy proxy = ProxyOf(settings);
    try {
        if (verb == "on") {
            if (arguments.size() > 1) {
                TBlocking blocking(settings);
                // Comes before BrowsersOn, which builds the auto-config from the remembered
                // sources.
                blocking.SetSources(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
            }
            std::fprintf(out, "%s\n", BrowsersOn(settings).c_str());
        } else if (verb == "off") {
            BrowsersOff(settings);
            std::fprintf(out, "Browsers: off (the proxy settings from before are back)\n");
        } else {
            std::fprintf(out, "%s\n", BrowsersStatusLine(settings).c_str());
            if (proxy.IsOn()) std::fprintf(out, "Address: %s\n", proxy.URL().c_str());
        }
    } catch (const EBlocklist& e) {
        std::fprintf(err, "blinket hosts browsers: %s\n", TerminalSafe(e.Message).c_str());
        return 1;
    } catch (const EProxyAutoConfig& e) {
        std::fprintf(err, "blinket hosts browsers: %s\n", TerminalSafe(e.Message).c_str());
        return 1;
    }
    return 0;
}

}  // namespace blinket
