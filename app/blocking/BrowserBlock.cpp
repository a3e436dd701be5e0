/*
 * Turns the blocking entries into the proxy auto-config text that browsers load, and stamps the
 * files it depends on. Entries are sorted by rule into three lists, and the proxy settings saved
 * in browsers.conf give the route for unblocked hosts, which is why the stamp covers that file as
 * well as blocking.conf.
 */
#include "app/blocking/BrowserBlock.h"

#include <sys/stat.h>

#include "app/blocking/Blocking.h"
#include "app/blocking/BrowserProxy.h"
#include "app/blocking/ProxyAutoConfig.h"

namespace blinket {

namespace {

std::string FileStamp(const std::string& path) {
    struct stat info {};
    // A file that stat cannot find counts as "-", so its appearing or going away changes the stamp
    // too.
    if (::stat(path.c_str(), &info) != 0) return "-";
    return std::to_string(info.st_ino) + "." + std::to_string(info.st_size) + "." +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

}  // namespace

std::string BrowserProxyAutoConfig(const TSettings& settings, const std::string& proxy) {
    TProxyAutoConfigSet set;
    for (const TDomainEntry& entry : TBlocking(settings).Entries()) {
        switch (entry.Rule) {
            case TDomainRule::Subtree: set.Domains.push_back(entry.Name); break;
            case TDomainRule::Exact: set.Exact.push_back(entry.Name); break;
            case TDomainRule::Allowed: set.Allowed.push_back(entry.Name); break;
        }
    }
    const TBrowserProxy route(settings.BrowsersFile, DesktopProxyOf(settings.Desktop), settings.Kioslaverc);
    return ProxyAutoConfig(set, {proxy, route.PreviousRule()});
}

std::string BrowserBlockStamp(const TSettings& settings) {
    return FileStamp(settings.BlockingFile) + "/" + FileStamp(settings.BrowsersFile);
}

}  // namespace blinket
