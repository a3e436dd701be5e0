/*
 * Finds readable copies of the offered lists by scanning dpkg's file lists, and tells web
 * addresses from other sources by their scheme.
 */
#include "app/blocking/BlockSources.h"

#include <unistd.h>

#include <fstream>

#include "Lib/System/BkGlobal.h"

namespace blinket {

std::vector<TOfferedList> OfferedLists(const std::string& dpkgInfo) {
    static const char* const kPackages[] = {"webext-ublock-origin-firefox", "webext-ublock-origin-chromium"};
    static const char* const kNames[] = {"easylist", "easyprivacy"};
    std::vector<TOfferedList> lists;
    for (const char* package : kPackages) {
        // Without the package's file list the stream fails to open, so the loop below reads
        // nothing.
        std::ifstream files(dpkgInfo + "/" + package + ".list");
        std::string line;
        while (std::getline(files, line)) {
            for (const char* name : kNames) {
                const std::string tail = std::string("/assets/thirdparties/easylist/") + name + ".txt";
                if (!line.ends_with(tail) || ::access(line.c_str(), R_OK) != 0) continue;
                // The first readable path keeps the name, so the Firefox package's copy goes
                // before the Chromium one's.
                bool known = false;
                for (const TOfferedList& list : lists) known = known || list.Name == name;
                if (!known) lists.push_back({name, line});
            }
        }
    }
    return lists;
}

bool IsURLSource(const std::string& source) {
    const std::string lower = LowerCase(source.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

}  // namespace blinket
