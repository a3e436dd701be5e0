#include "app/hosts/HostsHelper.h"

#include <string_view>
#include <unordered_set>
#include <utility>

#include "app/hosts/BlockAddress.h"
#include "app/hosts/BlockIndexFile.h"
#include "app/hosts/BoundedRead.h"
#include "app/hosts/HostName.h"
#include "app/hosts/HostsLock.h"
#include "app/hosts/HostsFile.h"
#include "app/hosts/HostsFileWriter.h"

namespace blinket {

namespace {

constexpr const char* kUsage =
    "usage: blinket-hosts-helper apply ADDRESS   (host names on standard input, one a line)\n"
    "       blinket-hosts-helper index ADDRESS   (subtree|exact|allowed NAME on standard input, one a line)\n"
    "       blinket-hosts-helper move\n"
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

// The block of /etc/hosts (read as the rewrite reads it) as the index of its
// names, each exact, sent to its address; empty when there is no block. Each
// name is checked as the input of apply is; names is set to the entries.
// EBlocklist when the block cannot become an index.
std::string MovedIndex(const THostsLock& lock, const THostsPaths& paths, std::size_t& names) {
    const THostsFileRead read = ReadHostsFile(lock, paths);
    const THostsFileText parts = SplitHostsFile(read.Text, read.Path);
    names = 0;
    if (!parts.HasBlock) return {};
    if (parts.Addresses.size() != 1 || !IsBlockAddress(parts.Addresses[0]))
        throw EBlocklist("the block in " + paths.Hosts + " sends its names to " +
                         (parts.Addresses.empty() ? std::string("no address") : Quoted(parts.Addresses[0])) +
                         (parts.Addresses.size() > 1 ? " and others" : "") + ", not to " + kBrowserAddress +
                         " or 127.0.0.1 alone; apply the lists again instead");
    std::vector<TBlockEntry> entries;
    for (const std::string& name : parts.Blocked) {
        if (!IsHostName(name)) throw EBlocklist("the block holds " + Quoted(name) + ", which is not a host name");
        if (IsSystemName(name))
            throw EBlocklist("the block holds " + name + ", a name of the system's own, never blocked");
        if (entries.size() == kMaxBlockHosts)
            throw EBlocklist("the block holds more than " + std::to_string(kMaxBlockHosts) + " host names");
        entries.push_back({name, TIndexRule::Exact});
    }
    TBlockIndexOptions options;
    options.Address = parts.Addresses[0];
    TBuiltBlockIndex built = BuildBlockIndex(entries, options);
    names = built.Entries;
    return std::move(built.Bytes);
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
    const bool move = arguments.size() == 1 && arguments[0] == "move";
    const bool remove = arguments.size() == 1 && arguments[0] == "remove";
    if (!apply && !index && !move && !remove) {
        std::fputs(kUsage, err);
        return 2;
    }
    if ((apply || index) && !IsBlockAddress(arguments[1])) {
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
        if (move) {
            // The names and the address come from the file itself, read under
            // the lock: nothing else writes it in between.
            stage = paths.Hosts + " and " + paths.Index;
            const THostsLock lock(paths);
            std::size_t names = 0;
            const std::string bytes = MovedIndex(lock, paths, names);
            if (bytes.empty()) {
                std::fprintf(err, "blinket-hosts-helper: no block in %s to move; nothing changed\n", paths.Hosts.c_str());
                return 0;
            }
            WriteBlockIndexFile(paths.Index, bytes);
            stage = paths.Hosts;
            std::fprintf(err, "blinket-hosts-helper: the %zu names of the block in %s moved to the index %s; %s\n",
                         names, paths.Hosts.c_str(), paths.Index.c_str(), RewriteHostsFile(lock, paths, {}).c_str());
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
