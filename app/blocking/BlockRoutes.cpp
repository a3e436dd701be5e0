#include "app/blocking/BlockRoutes.h"

#include <unistd.h>

#include "app/hosts/BoundedRead.h"

namespace blinket {

std::vector<std::string> TBlockingPaths::DefaultModuleFolders() {
    return {"/usr/lib/" BLINKET_MULTIARCH, "/lib/" BLINKET_MULTIARCH};
}

bool NsswitchListsBlinket(const std::string& text) {
    // glibc keeps the last hosts: line when there are several.
    bool listed = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        line = line.substr(0, line.find('#'));
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line.compare(first, 6, "hosts:") != 0) continue;
        // Services and "[NOTFOUND=return]" actions; an action's words are no service.
        bool inAction = false;
        listed = false;
        std::size_t at = first + 6;
        while (at < line.size()) {
            const std::size_t from = line.find_first_not_of(" \t", at);
            if (from == std::string::npos) break;
            std::size_t to = line.find_first_of(" \t[]", from);
            if (to == from) {
                inAction = line[from] == '[';
                at = from + 1;
                continue;
            }
            if (to == std::string::npos) to = line.size();
            listed = listed || (!inAction && line.compare(from, to - from, "blinket") == 0);
            at = to;
        }
    }
    return listed;
}

bool SystemRouteInstalled(const TBlockingPaths& paths) {
    bool installed = false;
    for (const std::string& folder : paths.ModuleFolders)
        installed = installed || ::access((folder + "/" + kNssModule).c_str(), R_OK) == 0;
    if (!installed) return false;
    try {
        return NsswitchListsBlinket(ReadListFile(paths.Nsswitch, 1u << 20));
    } catch (const EBlocklist&) {
        // No readable nsswitch.conf: glibc then uses its built-in order, which has no blinket.
        return false;
    }
}

}  // namespace blinket
