#include "app/hosts/HostsHelper.h"

#include <string_view>
#include <unordered_set>

#include "app/hosts/BlockAddress.h"
#include "app/hosts/BoundedRead.h"
#include "app/hosts/HostName.h"
#include "app/hosts/HostsFile.h"

namespace blinket {

namespace {

constexpr const char* kUsage =
    "usage: blinket-hosts-helper apply ADDRESS   (host names on standard input, one a line)\n"
    "       blinket-hosts-helper remove\n";

// The names of the input, each checked; EBlocklist at the first bad one.
std::vector<std::string> ReadNames(int in) {
    const std::string text = ReadListDescriptor(in, "the list of names", kMaxHelperInput);
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    std::size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string name = text.substr(start, end - start);
        ++number;
        start = end + 1;
        if (!IsHostName(name))
            throw EBlocklist("line " + std::to_string(number) + " is not a host name: " +
                             TerminalSafe(name.substr(0, 300)));
        if (!seen.insert(name).second) continue;
        if (names.size() == kMaxBlockHosts)
            throw EBlocklist("more than " + std::to_string(kMaxBlockHosts) + " host names");
        names.push_back(name);
    }
    return names;
}

}  // namespace

int HostsHelperMain(const std::vector<std::string>& arguments, int in, std::FILE* err, const THostsPaths& paths) {
    const bool apply = arguments.size() == 2 && arguments[0] == "apply";
    const bool remove = arguments.size() == 1 && arguments[0] == "remove";
    if (!apply && !remove) {
        std::fputs(kUsage, err);
        return 2;
    }
    try {
        std::string block;
        if (apply) {
            const std::string& address = arguments[1];
            if (!IsBlockAddress(address)) {
                std::fprintf(err, "blinket-hosts-helper: the address must be %s or 127.0.0.1\n", kBrowserAddress);
                return 2;
            }
            block = HostsBlock(ReadNames(in), address);
        }
        RewriteHostsFile(paths, block);
        return 0;
    } catch (const Exception& e) {
        std::fprintf(err, "blinket-hosts-helper: %s; %s left as it was\n", e.Message.c_str(), paths.Hosts.c_str());
        return 1;
    }
}

}  // namespace blinket
