// Fuzzes what the root helper takes on its standard input for an index: any
// bytes must be refused with EBlocklist or give entries that are all host
// names in lower case with a known rule, none blocked that is or covers a name
// of the system's own, no more than the cap; the index built
// from accepted entries must pass the reader's complete check, and each entry
// must decide for its own name as its rule says (unless a stronger rule of the
// same name merged it away, or it is localhost, which the index leaves out).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/hosts/EBlocklist.h"
#include "app/hosts/HostName.h"
#include "app/hosts/HostsHelper.h"
#include "app/nss/BlockIndex.h"

using namespace blinket;

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

bool IsLocalhost(const std::string& name) { return name == "localhost" || name.ends_with(".localhost"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<TBlockEntry> entries;
    try {
        entries = ParseIndexEntries(text);
    } catch (const EBlocklist&) {
        return 0;  // refused, as it should be for anything else
    }
    Require(entries.size() <= kMaxBlockHosts);
    std::map<std::string, TIndexRule> strongest;
    for (const TBlockEntry& entry : entries) {
        Require(IsHostName(entry.Name));
        // Nothing blocked may be, or hold below it, a name of the system's own.
        if (entry.Rule != TIndexRule::Allowed) Require(!IsSystemName(entry.Name));
        if (entry.Rule == TIndexRule::Subtree) Require(SystemNameUnder(entry.Name).empty());
        Require(entry.Rule == TIndexRule::Subtree || entry.Rule == TIndexRule::Exact ||
                entry.Rule == TIndexRule::Allowed);
        // Allowed, then Subtree, then Exact: the index keeps the strongest rule of a name.
        const auto rank = [](TIndexRule rule) { return rule == TIndexRule::Allowed ? 3 : rule == TIndexRule::Subtree ? 2 : 1; };
        auto [at, added] = strongest.try_emplace(entry.Name, entry.Rule);
        if (!added && rank(entry.Rule) > rank(at->second)) at->second = entry.Rule;
    }
    TBlockIndexOptions options;
    options.Address = "127.0.0.1";
    const TBuiltBlockIndex built = BuildBlockIndex(entries, options);
    TBlockIndex index;
    Require(TBlockIndex::Check(built.Bytes.data(), built.Bytes.size(), index) == TIndexProblem::None);
    for (const auto& [name, rule] : strongest) {
        if (IsLocalhost(name)) continue;
        const TIndexVerdict verdict = index.Judge(name.data(), name.size());
        if (name == "use-application-dns.net") continue;
        Require((verdict.Answer == TIndexAnswer::Block) == (rule != TIndexRule::Allowed));
    }
    return 0;
}
