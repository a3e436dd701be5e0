/*
 * Looks for the browser address among the IPv4 addresses of loopback interfaces, walking the
 * system's interface list and stopping at the first match.
 */
#include "app/settings/BrowserAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace blinket {

bool BrowserAddressOnLoopback() {
    in_addr wanted{};
    inet_pton(AF_INET, kBrowserAddress, &wanted);
    ifaddrs* list = nullptr;
    // No list, no address: the program starts as without it.
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so that is tested before the family
        // is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        if ((entry->ifa_flags & IFF_LOOPBACK) == 0) continue;
        found = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == wanted.s_addr;
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace blinket
