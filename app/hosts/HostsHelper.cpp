#include "app/hosts/HostsHelper.h"

#include <string_view>
#include <unordered_set>

#include "app/hosts/BlockAddress.h"
#include "app/hosts/BlockIndexFile.h"
#include "app/hosts/BoundedRead.h"
#include "app/hosts/HostName.h"
#include "app/hosts/HostsLock.h"
#include "app/hosts/HostsFile.h"

namespace blinket {

namespace {

constexpr const char* kUsage =
    "usage: blinket-hosts-helper apply ADDRESS   (host names on standard input, one a line)\n"
    "       blinket-hosts-helper index ADDRESS   (subtree|exact|allowed NAME on standard input, one a line)\n"
    "       blinket-hosts-helper remove\n";

std::string Quoted(const std::string& line) { return TerminalSafe(line.substr(0, 300)); }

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
            throw EBlocklist("line " + std::to_string(number) + " is not a host name: " + Quoted(name));
        if (IsSystemName(name))
            throw EBlocklist("line " + std::to_string(number) + " is a name of the system's own, never blocked: " +
                             name);
        if (!seen.insert(name).second) continue;
        if (names.size() == kMaxBlockHosts)
            throw EBlocklist("more than " + std::to_string(kMaxBlockHosts) + " host names");
        names.push_back(name);
    }
    return names;
}

}  // namespace

std::vector<TBlockEntry> ParseIndexEntries(const std::string& text) {
    std::vector<TBlockEntry> entries;
    std::size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        ++number;
        start = end + 1;
        const std::size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string name = space == std::string::npos ? std::string() : line.substr(space + 1);
        TBlockEntry entry;
        entry.Name = name;
        if (word == "subtree") entry.Rule = TIndexRule::Subtree;
        else if (word == "exact") entry.Rule = TIndexRule::Exact;
        else if (word == "allowed") entry.Rule = TIndexRule::Allowed;
        else throw EBlocklist("line " + std::to_string(number) + " has no rule (subtree, exact, allowed): " + Quoted(line));
        if (!IsHostName(name))
            throw EBlocklist("line " + std::to_string(number) + " is not a host name: " + Quoted(name));
        // An allowed one lifts a block; only a blocked one would take the name away.
        if (entry.Rule != TIndexRule::Allowed && IsSystemName(name))
            throw EBlocklist("line " + std::to_string(number) + " is a name of the system's own, never blocked: " +
                             name);
        // A subtree takes every name under it: none may be the system's own.
        if (entry.Rule == TIndexRule::Subtree)
            if (const std::string own = SystemNameUnder(name); !own.empty())
                throw EBlocklist("line " + std::to_string(number) + " is a domain over " + own +
                                 ", a name of the system's own, never blocked: " + name);
        if (entries.size() == kMaxBlockHosts)
            throw EBlocklist("more than " + std::to_string(kMaxBlockHosts) + " entries");
        entries.push_back(std::move(entry));
    }
    return entries;
}

int HostsHelperMain(const std::vector<std::string>& arguments, int in, std::FILE* err, const THostsPaths& paths) {
    const bool apply = arguments.size() == 2 && arguments[0] == "apply";
    const bool index = arguments.size() == 2 && arguments[0] == "index";
    const bool remove = arguments.size() == 1 && arguments[0] == "remove";
    if (!apply && !index && !remove) {
        std::fputs(kUsage, err);
        return 2;
    }
    if (!remove && !IsBlockAddress(arguments[1])) {
        std::fprintf(err, "blinket-hosts-helper: the address must be %s or 127.0.0.1\n", kBrowserAddress);
        return 2;
    }
    // One route's block at a time: writing one takes the other's away, after
    // the new one is in place, so that names never pass in between.
    std::string stage = paths.Index;
    try {
        // The input is read and checked first: a slow caller holds no lock.
        // Then one change at a time, of both routes.
        if (index) {
            TBlockIndexOptions options;
            options.Address = arguments[1];
            const std::string text = ReadListDescriptor(in, "the list of entries", kMaxHelperInput);
            const std::string bytes = BuildBlockIndex(ParseIndexEntries(text), options).Bytes;
            const THostsLock lock(paths);
            WriteBlockIndexFile(paths.Index, bytes);
            stage = paths.Hosts;
            std::fprintf(err, "blinket-hosts-helper: index written to %s; %s\n", paths.Index.c_str(),
                         RewriteHostsFile(lock, paths, {}).c_str());
            return 0;
        }
        stage = paths.Hosts;
        const std::string block = apply ? HostsBlock(ReadNames(in), arguments[1]) : std::string();
        const THostsLock lock(paths);
        const std::string done = RewriteHostsFile(lock, paths, block);
        stage = paths.Index;
        RemoveBlockIndexFile(paths.Index);
        std::fprintf(err, "blinket-hosts-helper: %s\n", done.c_str());
        return 0;
    } catch (const Exception& e) {
        std::fprintf(err, "blinket-hosts-helper: %s; %s left as it was\n", e.Message.c_str(), stage.c_str());
        return 1;
    }
}

}  // namespace blinket
