// Which route a block can take on this machine. The system route needs the
// name-service module installed as the package installs it:
// libnss_blinket.so.2 in the multiarch library folder and "blinket" on the
// hosts: line of /etc/nsswitch.conf; else (a build tree, a container) the
// block goes into /etc/hosts. Reads two small files. Any thread.
#pragma once

#include <string>
#include <vector>

namespace blinket {

// The files blocking reads and the helper writes. Value type: the program
// uses the system's, the tests their own (the helper itself always uses the
// system's, whatever its caller's are).
struct TBlockingPaths {
    std::string Hosts = "/etc/hosts";
    std::string Index = "/var/lib/blinket-nss/blocked.index";
    std::string Nsswitch = "/etc/nsswitch.conf";
    std::vector<std::string> ModuleFolders = DefaultModuleFolders();

    // /usr/lib/<multiarch> and /lib/<multiarch>.
    static std::vector<std::string> DefaultModuleFolders();
};

// The file name glibc loads for the "blinket" service.
inline constexpr const char* kNssModule = "libnss_blinket.so.2";

// Whether nsswitch.conf text lists the blinket service on its hosts: line.
bool NsswitchListsBlinket(const std::string& text);

// Whether the module is installed and listed.
bool SystemRouteInstalled(const TBlockingPaths& paths);

}  // namespace blinket
