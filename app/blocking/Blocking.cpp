#include "app/blocking/Blocking.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Lib/System/BkGlobal.h"
#include "app/blocking/BlockDigest.h"
#include "app/blocking/BlockSources.h"
#include "app/blocking/ListDownload.h"
#include "app/blocking/ListText.h"
#include "app/hosts/BlockIndexWriter.h"
#include "app/hosts/BoundedRead.h"
#include "app/hosts/HostName.h"
#include "app/hosts/HostsFile.h"
#include "app/hosts/HostsFileWriter.h"
#include "app/hosts/HostsHelper.h"
#include "app/nss/BlockIndex.h"
#include "app/settings/BrowserAddress.h"
#include "app/settings/SettingsFile.h"

namespace blinket {

// The merged set with what each source gave.
struct TBlocking::TBuilt {
    TDomainSet Set;
    std::vector<TSourceCount> Counts;
};

// The block in place.
struct TBlocking::TPlaced {
    TBlockRoute Route = TBlockRoute::None;
    bool HasBlock = false;             // /etc/hosts holds one
    std::vector<std::string> InHosts;  // its names
    bool HasIndex = false;             // the index file is there
    std::string Index;                 // its bytes, when the system route reads it
    std::string Digest;                // of the block in place
    std::string Problem;               // why what is in place cannot be told
};

namespace {

// The offered list's path when source names one.
std::string OfferedPath(const std::string& source) {
    for (const TOfferedList& list : OfferedLists())
        if (list.Name == source) return list.Path;
    return {};
}

bool IsOfferedName(const std::string& source) { return source == "easylist" || source == "easyprivacy"; }

std::string ReadSource(const std::string& source) {
    if (IsOfferedName(source) && ::access(source.c_str(), F_OK) != 0) {
        const std::string path = OfferedPath(source);
        if (path.empty())
            throw EBlocklist(source + " is offered when Debian's webext-ublock-origin-firefox or "
                                      "webext-ublock-origin-chromium package is installed");
        return ListText(ReadListFile(path));
    }
    return ListText(ReadListFile(source));
}

// FNV-1a: a stable file name for a URL's copy.
std::string CacheName(const std::string& url) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : url) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.txt", static_cast<unsigned long long>(hash));
    return name;
}

TSourceCount Counted(const std::string& source, const THostsList& list) {
    return {source,
            static_cast<int>(list.Domains.size()),
            static_cast<int>(list.Names.size()),
            static_cast<int>(list.Exceptions.size()),
            list.Skipped,
            list.RejectedCount,
            list.Duplicates,
            {}};
}

// Why a list read up to its first name past the cap cannot be blocked.
std::string PastCap(const std::string& source, const THostsList& list) {
    const std::string cap = Grouped(static_cast<long long>(kMaxBlockHosts));
    return TerminalSafe(source) + " gives more than " + cap +
           (list.PastCapExceptions ? " exceptions" : " domains and names") + " (reading stopped at line " +
           Grouped(list.PastCapAt) + "); a block holds at most " + cap;
}

// What a read gives a block: its domains and its names.
std::size_t Yield(const THostsList& list) { return list.Domains.size() + list.Names.size(); }

// Whether a fresh read of a source may stand for it: one that yields nothing
// (an error page, an empty answer, a format not understood) is refused, and
// so is one that yields under half of what its last good copy did (a
// download cut short); lastGood 0: there is no copy. The reason, or empty.
std::string RefusalReason(const THostsList& read, std::size_t lastGood) {
    const std::size_t yields = Yield(read);
    if (yields == 0 && read.Exceptions.empty()) return "no host names in it";
    if (yields * 2 < lastGood)
        return Grouped(static_cast<long long>(yields)) + " domains and names where its last good copy gave " +
               Grouped(static_cast<long long>(lastGood)) + " (cut short or not the list?)";
    return {};
}

// "easyprivacy: 42,060 domains, 12 names, 20 exceptions; 12,711 rules skipped (…)".
std::string CountLine(const TSourceCount& count) {
    const TSkippedRules& skipped = count.Skipped;
    std::string line = TerminalSafe(count.Source) + ": " + Plural(count.Domains, "domain", "domains") + ", " +
                       Plural(count.Names, "name", "names") + ", " +
                       Plural(count.Exceptions, "exception", "exceptions");
    if (skipped.Total() > 0)
        line += "; " + Plural(skipped.Total(), "rule", "rules") + " skipped (" + Grouped(skipped.SiteLimited) +
                " limited to some sites, " + Grouped(skipped.TypeLimited) + " to some request types, " +
                Grouped(skipped.Cosmetic) + " cosmetic, " + Grouped(skipped.Other) + " other)";
    if (count.Rejected > 0) line += "; " + Plural(count.Rejected, "line", "lines") + " not host names";
    return line;
}

// The state with sources as the chosen ones, in their order, each once; one
// chosen again keeps what is known of its last read.
void ChooseSources(TBlockingState& state, const std::vector<std::string>& sources) {
    std::vector<TBlockSource> chosen;
    for (const std::string& given : sources) {
        const std::string source = NormalizeSource(given);
        TBlockSource entry;
        entry.Source = source;
        for (const TBlockSource& known : state.Sources)
            if (known.Source == source) entry = known;
        bool twice = false;
        for (const TBlockSource& already : chosen) twice = twice || already.Source == source;
        if (!twice) chosen.push_back(entry);
    }
    state.Sources = std::move(chosen);
}

void RequireSources(const TBlockingState& state) {
    if (state.Sources.empty() && state.Blocked.empty())
        throw EBlocklist("no blocklist chosen yet: name one (a file, an http(s) address, easylist or easyprivacy)");
}

std::string AddressNow() { return BrowserAddressOnLoopback() ? kBrowserAddress : "127.0.0.1"; }

// name as the lists and the helper keep it; EBlocklist when it is no host name.
std::string HostNameOf(const std::string& given) {
    std::string name = LowerCase(given);
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (!IsHostName(name)) throw EBlocklist("not a host name: " + given);
    return name;
}

// The bytes of the first block in a hosts file's text, from its BEGIN line to
// the end of its END line (without the newline, which a block that ends a
// file may lack); empty when there is none.
std::string FirstBlock(const std::string& text) {
    std::size_t begin = text.starts_with("# BEGIN blinket") ? 0 : text.find("\n# BEGIN blinket");
    if (begin == std::string::npos) return {};
    begin += text[begin] == '\n' ? 1 : 0;
    constexpr std::string_view kEnd = "\n# END blinket";
    for (std::size_t end = text.find(kEnd, begin); end != std::string::npos; end = text.find(kEnd, end + 1)) {
        const std::size_t after = end + kEnd.size();
        if (after == text.size() || text[after] == '\n' || text[after] == '\r') return text.substr(begin, after - begin);
    }
    return {};
}

// What the helper is given for a block, and what it will write.
struct TRendered {
    std::vector<std::string> Arguments;
    std::string Input;
    std::string Digest;  // of the bytes the helper writes
    int Domains = 0, Names = 0, Allowed = 0;
};

TRendered RenderHosts(const TDomainSet& set, const std::string& address) {
    std::size_t domains = 0;
    const std::vector<std::string> names = set.ExactNames(&domains);
    TRendered rendered;
    rendered.Arguments = {"apply", address};
    for (const std::string& name : names) rendered.Input += name + "\n";
    const std::string block = HostsBlock(names, address);
    // As FirstBlock reads it back.
    rendered.Digest = DigestHex(std::string_view(block).substr(0, block.size() - 1));
    rendered.Domains = static_cast<int>(domains);
    rendered.Names = static_cast<int>(names.size());
    return rendered;
}

const char* RuleWord(TDomainRule rule) {
    return rule == TDomainRule::Subtree ? "subtree" : rule == TDomainRule::Exact ? "exact" : "allowed";
}

TRendered RenderIndex(const TDomainSet& set, const std::string& address) {
    TRendered rendered;
    rendered.Arguments = {"index", address};
    std::vector<TBlockEntry> entries;
    for (const TDomainEntry& entry : set.Entries()) {
        rendered.Input += std::string(RuleWord(entry.Rule)) + " " + entry.Name + "\n";
        entries.push_back({entry.Name, static_cast<TIndexRule>(entry.Rule)});
        int& count = entry.Rule == TDomainRule::Subtree ? rendered.Domains
                     : entry.Rule == TDomainRule::Exact  ? rendered.Names
                                                         : rendered.Allowed;
        ++count;
    }
    // The helper builds the same bytes from the same entries.
    TBlockIndexOptions options;
    options.Address = address;
    rendered.Digest = DigestHex(BuildBlockIndex(entries, options).Bytes);
    return rendered;
}

TRendered Render(TBlockRoute route, const TDomainSet& set, const std::string& address) {
    return route == TBlockRoute::System ? RenderIndex(set, address) : RenderHosts(set, address);
}

// Whether the verdict on name changes the block of route: the system route
// blocks what the set blocks, a hosts file only names whose own entry blocks.
bool InBlock(const TDomainVerdict& verdict, const std::string& name, TBlockRoute route) {
    return verdict.Blocked && (route == TBlockRoute::System || verdict.Entry == name);
}

}  // namespace

std::string DomainsText(long long domains) {
    return Plural(domains, "domain and everything under it", "domains and everything under them");
}

std::string NormalizeSource(const std::string& source) {
    for (const char c : source)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw EBlocklist("a source may not hold control characters: " + source);
    if (source.empty()) throw EBlocklist("an empty source");
    if (IsURLSource(source) || source[0] == '/') return source;
    if (IsOfferedName(source) && ::access(source.c_str(), F_OK) != 0) return source;
    char folder[4096];
    if (::getcwd(folder, sizeof folder) == nullptr) throw EBlocklist("cannot tell the current folder");
    return std::string(folder) + "/" + source;
}

TSourceCount CountSource(const std::string& source) {
    if (IsURLSource(source)) throw EBlocklist("a downloaded list is counted when it is read: " + TerminalSafe(source));
    const THostsList list = ParseHostsList(ReadSource(source), kMaxBlockHosts);
    if (list.PastCapAt != 0) throw EBlocklist(PastCap(source, list));
    return Counted(source, list);
}

std::string BlockingSummary(const TBlockingStatus& status) {
    if (status.Route == TBlockRoute::Hosts)
        return "Blocking: " + Plural(status.InHosts, "name", "names") + " in /etc/hosts";
    if (status.Route == TBlockRoute::System) {
        if (!status.Matches) return "Blocking: by an index Blinket did not write";
        return "Blocking: " + DomainsText(status.Domains) + ", " + Plural(status.Names, "name", "names");
    }
    return "Blocking: off";
}

namespace {

// rule: what the line does (the user's own lines tell an allowed host from a blocked one).
std::string RuleText(const TRuleLine& line, TDomainRule rule) {
    if (line.Source.empty()) return rule == TDomainRule::Allowed ? "you (an allowed host)" : "you (a host you blocked)";
    return TerminalSafe(line.Source) + " line " + std::to_string(line.Line) + ": " + TerminalSafe(line.Rule);
}

// What an entry covers: "example.com and everything under it", "ads.example.com alone".
std::string Covers(const std::string& entry, TDomainRule rule) {
    return entry + (rule == TDomainRule::Exact ? " alone" : " and everything under it");
}

}  // namespace

std::string HostCheckText(const THostCheck& check) {
    const TDomainVerdict& verdict = check.Verdict;
    const std::string rule =
        verdict.Listed ? RuleText(check.By, verdict.Rule) + " (" + Covers(verdict.Entry, verdict.Rule) + ")" : "";
    const std::string lifted =
        verdict.Lifts ? ", over " + RuleText(check.Over, verdict.OverRule) + " (" + Covers(verdict.Over, verdict.OverRule) + ")"
                      : "";
    const bool sourcesBlock = InBlock(verdict, check.Name, check.Route);
    std::string text = check.Name;
    if (check.Route == TBlockRoute::None) {
        text += " is not blocked: blocking is off";
        if (verdict.Blocked) text += "; " + rule + " would block it";
    } else if (check.Blocked && sourcesBlock) {
        text += " is blocked, by " + rule;
    } else if (check.Blocked) {
        text += " is blocked by the block in place, but the sources no longer block it";
        if (verdict.Listed) text += ": allowed by " + rule + lifted;
    } else if (sourcesBlock) {
        text += " is not blocked by the block in place, but the sources block it now: " + rule;
    } else if (!verdict.Listed) {
        text += " is not blocked: no source names it or a domain above it";
    } else if (!verdict.Blocked) {
        text += " is not blocked: allowed by " + rule + lifted;
    } else {
        text += " is not blocked: " + RuleText(check.By, verdict.Rule) + " names " + Covers(verdict.Entry, verdict.Rule) +
                ", but /etc/hosts holds " + verdict.Entry +
                " alone (the name-service module, which blocks subdomains, is not installed)";
    }
    text += "\n";
    if (check.Stale)
        text += "note: the sources give another block than the one in place (they changed since it was written); "
                "apply to bring it up to date\n";
    return text;
}

TBlocking::TBlocking(const TSettings& settings)
    : TBlocking(settings, std::make_unique<TRootHelperClient>(settings.HostsHelper, settings.Pkexec),
                TBlockingPaths()) {}

TBlocking::TBlocking(const TSettings& settings, std::unique_ptr<TBlockHelperClient> helper, TBlockingPaths paths)
    : FSettings(settings), FHelper(std::move(helper)), FPaths(std::move(paths)) {}

std::string TBlocking::CachePath(const std::string& url) const {
    return FSettings.BlockingFile.substr(0, FSettings.BlockingFile.rfind('/') + 1) + "lists/" + CacheName(url);
}

TBlocking::TSourceRead TBlocking::ReadForBlock(TBlockSource& source, bool download) const {
    TSourceRead read;
    if (!IsURLSource(source.Source)) {
        // A file has no copy to fall back on: refused, it adds nothing.
        read.Text = ReadSource(source.Source);
        read.List = ParseHostsList(read.Text, kMaxBlockHosts);
        read.Refused = RefusalReason(read.List, 0);
        source.LastRead = UTCStamp();
        return read;
    }
    const std::string cache = CachePath(source.Source);
    const bool cached = ::access(cache.c_str(), R_OK) == 0;
    const auto keep = [&cache, &read] {
        read.Text = ListText(ReadListFile(cache));
        read.List = ParseHostsList(read.Text, kMaxBlockHosts);
    };
    if (!download) {
        if (!cached) throw EBlocklist(source.Source + " has not been downloaded yet; apply first");
        keep();
        return read;
    }
    TDownloadRequest request;
    request.URL = source.Source;
    // Without the copy a 304 would leave nothing to read.
    if (cached) {
        request.ETag = source.ETag;
        request.LastModified = source.LastModified;
    }
    request.TimeoutSeconds = FSettings.DownloadTimeout;
    std::size_t shown = 0;
    TDownload got = DownloadList(request, [this, &shown, &source](std::size_t bytes, std::size_t total) {
        // A line per MiB, so that a slow link shows it is moving.
        if (bytes < shown + (1u << 20)) return;
        shown = bytes;
        Progress("downloading " + TerminalSafe(source.Source) + ": " + std::to_string(bytes >> 10) + " KiB" +
                 (total > 0 ? " of " + std::to_string(total >> 10) + " KiB" : std::string()));
    });
    if (got.NotModified) {
        source.LastRead = UTCStamp();
        Progress(TerminalSafe(source.Source) + ": unchanged since the last download");
        keep();
        return read;
    }
    read.Text = ListText(std::move(got.Body));
    read.List = ParseHostsList(read.Text, kMaxBlockHosts);
    // Refused by Build; the last good copy stays.
    if (read.List.PastCapAt != 0) return read;
    const std::size_t lastGood = cached ? static_cast<std::size_t>(source.Domains) + static_cast<std::size_t>(source.Names) : 0;
    read.Refused = RefusalReason(read.List, lastGood);
    if (!read.Refused.empty()) {
        // The copy stays with its validators and date, so the next download asks again.
        if (cached) keep();
        return read;
    }
    source.LastRead = UTCStamp();
    ForceFolder(cache.substr(0, cache.rfind('/') + 1));
    WriteFileAtomically(cache, read.Text);
    source.ETag = got.ETag;
    source.LastModified = got.LastModified;
    return read;
}

TBlocking::TSourceRead TBlocking::ReadOrRefuse(TBlockSource& source, bool download) const {
    try {
        return ReadForBlock(source, download);
    } catch (const EBlocklist& e) {
        // A source that cannot be had is refused like one that yields too
        // little: the others still make the block, a downloaded list's last
        // good copy stands in for it, and the refusal is told with its reason.
        TSourceRead read;
        if (IsURLSource(source.Source) && download && ::access(CachePath(source.Source).c_str(), R_OK) == 0)
            read = ReadForBlock(source, false);
        read.Refused = e.Message;
        return read;
    }
}

void TBlocking::Progress(const std::string& line) const {
    if (OnProgress) OnProgress(line);
}

void TBlocking::Step(int done, int total) const {
    if (OnStep) OnStep(done, total);
}

TBlockingState TBlocking::State() const { return ReadBlockingState(FSettings.BlockingFile); }

TBlockRoute TBlocking::RouteNow() const {
    return SystemRouteInstalled(FPaths) ? TBlockRoute::System : TBlockRoute::Hosts;
}

const std::string& TBlocking::TargetNow() const {
    return RouteNow() == TBlockRoute::System ? FPaths.Index : FPaths.Hosts;
}

TBlocking::TBuilt TBlocking::Build(TBlockingState& state, bool report, bool download, int steps,
                                   std::vector<std::string>* texts) const {
    TBuilt built;
    int number = 0;
    for (TBlockSource& source : state.Sources) {
        if (report) Progress("reading " + TerminalSafe(source.Source) + TamperNote(source.Source) + " ...");
        TSourceRead read = ReadOrRefuse(source, download);
        const THostsList& list = read.List;
        // No block can hold it (the helper would refuse it after all the
        // merging), so it was read only up to its first name past the cap;
        // Write checks the merged block again.
        if (list.PastCapAt != 0)
            throw EBlocklist(PastCap(source.Source, list) + "; " + TargetNow() + " left as it was");
        TSourceCount count = Counted(source.Source, list);
        count.Refused = read.Refused;
        if (texts != nullptr) texts->push_back(std::move(read.Text));
        source.Domains = count.Domains;
        source.Names = count.Names;
        source.Exceptions = count.Exceptions;
        if (report && !count.Refused.empty())
            Progress(TerminalSafe(source.Source) + ": refused, " + count.Refused + "; " +
                     (Yield(list) > 0 ? "its last good copy (read " + source.LastRead + ") is used"
                                      : "it adds nothing"));
        if (report) Progress(CountLine(count));
        built.Set.Add(list, number++);
        built.Counts.push_back(count);
        if (steps > 0) Step(number, steps);
    }
    for (const std::string& name : state.Allowed) built.Set.Allow(name);
    for (const std::string& name : state.Blocked) built.Set.Block(name);
    return built;
}

void TBlocking::Write(TBlockingState& state, const TBuilt& built, TBlockPlan& plan, bool onlyChanged) {
    plan.Route = RouteNow();
    plan.Address = AddressNow();
    const TRendered rendered = Render(plan.Route, built.Set, plan.Address);
    if (onlyChanged && plan.Route == state.Written.Route && rendered.Digest == state.Written.Digest) return;
    plan.Domains = rendered.Domains;
    plan.Names = rendered.Names;
    plan.Allowed = rendered.Allowed;
    plan.Counts = built.Counts;
    const std::string& target = TargetNow();
    std::string refused;
    for (const TSourceCount& count : built.Counts)
        if (!count.Refused.empty()) refused += "; " + TerminalSafe(count.Source) + " refused, " + count.Refused;
    // Refusals that leave nothing would empty the block they were meant to keep.
    const int blocked = plan.Route == TBlockRoute::System ? rendered.Domains + rendered.Names : rendered.Names;
    if (blocked == 0 && !refused.empty())
        throw EBlocklist("nothing to block" + refused + "; " + target + " left as it was");
    // The helper's bounds, before it starts: it would read everything first.
    const std::size_t lines =
        static_cast<std::size_t>(plan.Route == TBlockRoute::System ? blocked + rendered.Allowed : blocked);
    if (lines > kMaxBlockHosts)
        throw EBlocklist("the sources give " + Grouped(static_cast<long long>(lines)) +
                         (plan.Route == TBlockRoute::System ? " entries" : " names") + "; a block holds at most " +
                         Grouped(static_cast<long long>(kMaxBlockHosts)) + "; " + target + " left as it was");
    if (rendered.Input.size() > kMaxHelperInput)
        throw EBlocklist("the block's entries take " + std::to_string(rendered.Input.size() >> 20) +
                         " MiB; the helper takes at most " + std::to_string(kMaxHelperInput >> 20) + " MiB; " +
                         target + " left as it was");
    if (plan.Route == TBlockRoute::System)
        Progress("writing the index of " + Plural(rendered.Domains, "domain", "domains") + " and " +
                 Plural(rendered.Names, "name", "names") + " for " + plan.Address + " ...");
    else
        Progress("writing " + Plural(rendered.Names, "name", "names") + " to " + FPaths.Hosts + " for " +
                 plan.Address + " ...");
    FHelper->Run(rendered.Arguments, rendered.Input);
    state.Written = {plan.Route, rendered.Digest, rendered.Domains, rendered.Names};
    state.Built = rendered.Digest;
    WriteBlockingState(FSettings.BlockingFile, state);
}

TBlockPlan TBlocking::Apply(const std::vector<std::string>& sources) {
    TBlockingState state = State();
    if (!sources.empty()) ChooseSources(state, sources);
    RequireSources(state);
    TBlockingState chosen = state;
    const int steps = static_cast<int>(state.Sources.size()) + 1;
    const TBuilt built = Build(state, true, true, steps);
    // The choice is remembered first, so that a refused password keeps it for
    // the next try; what the sources gave only once it is written (Write). The
    // validators belong to the copies in lists/, which the reading replaced.
    for (std::size_t i = 0; i < chosen.Sources.size(); ++i) {
        chosen.Sources[i].ETag = state.Sources[i].ETag;
        chosen.Sources[i].LastModified = state.Sources[i].LastModified;
    }
    WriteBlockingState(FSettings.BlockingFile, chosen);
    TBlockPlan plan;
    Write(state, built, plan);
    Step(steps, steps);
    return plan;
}

void TBlocking::SetSources(const std::vector<std::string>& sources) {
    TBlockingState state = State();
    ChooseSources(state, sources);
    WriteBlockingState(FSettings.BlockingFile, state);
}

TBlockPlan TBlocking::Update() {
    TBlockingState state = State();
    RequireSources(state);
    const TBuilt built = Build(state, true, true, static_cast<int>(state.Sources.size()));
    TBlockPlan plan;
    plan.Route = RouteNow();
    plan.Address = AddressNow();
    const TRendered rendered = Render(plan.Route, built.Set, plan.Address);
    plan.Domains = rendered.Domains;
    plan.Names = rendered.Names;
    plan.Allowed = rendered.Allowed;
    plan.Counts = built.Counts;
    state.Built = rendered.Digest;
    WriteBlockingState(FSettings.BlockingFile, state);
    return plan;
}

void TBlocking::Remove() {
    Progress("taking the block out ...");
    FHelper->Run({"remove"}, {});
    TBlockingState state = State();
    state.Written = {};
    WriteBlockingState(FSettings.BlockingFile, state);
}

void TBlocking::Rewrite(TBlockingState& state, bool evenEmpty) {
    if (state.Written.Route == TBlockRoute::None) return;
    if (state.Sources.empty() && state.Blocked.empty() && !evenEmpty) return;
    const TBuilt built = Build(state, false, false, 0);
    TBlockPlan plan;
    Write(state, built, plan, true);
}

namespace {

// name as given, in lower case and without a final dot, for taking it off a list.
std::string ListedName(const std::string& given) {
    std::string name = LowerCase(given);
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

// Puts name on to (adds true) or takes it off one list of the user's hosts;
// whether the list changed.
bool Listed(std::vector<std::string>& list, const std::string& name, bool add) {
    const auto at = std::find(list.begin(), list.end(), name);
    if (add == (at != list.end())) return false;
    if (add) list.push_back(name);
    else list.erase(at);
    return true;
}

}  // namespace

void TBlocking::Allow(const std::string& given) {
    const std::string name = HostNameOf(given);
    TBlockingState state = State();
    const bool unblocked = Listed(state.Blocked, name, false);
    if (Listed(state.Allowed, name, true) || unblocked) WriteBlockingState(FSettings.BlockingFile, state);
    // Also when known: the last write may have been refused.
    Rewrite(state, unblocked);
}

void TBlocking::Disallow(const std::string& given) {
    TBlockingState state = State();
    if (!Listed(state.Allowed, ListedName(given), false))
        throw EBlocklist(TerminalSafe(given) + " is not an allowed host");
    WriteBlockingState(FSettings.BlockingFile, state);
    Rewrite(state);
}

void TBlocking::Block(const std::string& given) {
    const std::string name = HostNameOf(given);
    if (IsSystemName(name))
        throw EBlocklist(name + " is one of this machine's own names, which a block never takes");
    TBlockingState state = State();
    const bool disallowed = Listed(state.Allowed, name, false);
    if (Listed(state.Blocked, name, true) || disallowed) WriteBlockingState(FSettings.BlockingFile, state);
    // Also when known: the last write may have been refused.
    Rewrite(state);
}

void TBlocking::Unblock(const std::string& given) {
    TBlockingState state = State();
    if (!Listed(state.Blocked, ListedName(given), false))
        throw EBlocklist(TerminalSafe(given) + " is not one of your blocked hosts");
    WriteBlockingState(FSettings.BlockingFile, state);
    Rewrite(state, true);
}

TBlocking::TPlaced TBlocking::Placed() const {
    TPlaced placed;
    try {
        const std::string text = ReadListFile(FPaths.Hosts, kMaxHostsFileBytes);
        THostsFileText parts = SplitHostsFile(text, FPaths.Hosts);
        placed.HasBlock = parts.HasBlock;
        placed.InHosts = std::move(parts.Blocked);
        if (parts.HasBlock) {
            placed.Route = TBlockRoute::Hosts;
            placed.Digest = DigestHex(FirstBlock(text));
        }
        placed.HasIndex = ::access(FPaths.Index.c_str(), F_OK) == 0;
        // Without the module nothing reads the index: whatever it holds blocks nothing.
        if (placed.HasIndex && RouteNow() == TBlockRoute::System) {
            placed.Index = ReadListFile(FPaths.Index, kMaxIndexBytes);
            placed.Route = TBlockRoute::System;
            placed.Digest = DigestHex(placed.Index);
        }
    } catch (const EBlocklist& e) {
        placed.Problem = e.Message;
    }
    return placed;
}

TBlockingStatus TBlocking::Status() const {
    TBlockingStatus status;
    status.State = State();
    status.Address = AddressNow();
    status.SystemRoute = RouteNow() == TBlockRoute::System;
    const TWrittenBlock& written = status.State.Written;
    const TPlaced placed = Placed();
    status.Route = placed.Route;
    status.HasBlock = placed.HasBlock;
    status.InHosts = static_cast<int>(placed.InHosts.size());
    status.HasIndex = placed.HasIndex;
    if (!placed.Problem.empty()) {
        status.Mismatch = placed.Problem;
        status.Unreadable = placed.Problem;
        return status;
    }
    if (status.Route == TBlockRoute::None) {
        status.Mismatch = placed.HasIndex ? "the index is there, but the name-service module that reads it is not "
                                            "installed (or not listed in /etc/nsswitch.conf)"
                                          : "no block in place";
        return status;
    }
    status.Matches = written.Route == status.Route && placed.Digest == written.Digest;
    status.UpToDate = status.Matches && status.State.Built == written.Digest && RouteNow() == status.Route;
    if (status.Matches) {
        status.Domains = written.Domains;
        status.Names = written.Names;
    } else {
        status.Names = status.InHosts;
    }
    const std::string where = status.Route == TBlockRoute::System ? "the index" : "the block in " + FPaths.Hosts;
    if (!status.Matches)
        status.Mismatch = where + " is not the one Blinket wrote last (changed by hand, or by another version); apply again";
    else if (RouteNow() != status.Route)
        status.Mismatch = RouteNow() == TBlockRoute::System
                              ? "the name-service module is installed now: apply again to block every name under "
                                "the domains"
                              : "the name-service module is gone: apply again to write /etc/hosts";
    else if (!status.UpToDate)
        status.Mismatch = "the sources have changed since the block was written; apply again";
    return status;
}

std::vector<TDomainEntry> TBlocking::Entries() const {
    TBlockingState state = State();
    return Build(state, false, false, 0).Set.Entries();
}

THostCheck TBlocking::Check(const std::string& given) const {
    THostCheck check;
    check.Name = HostNameOf(given);
    TBlockingState state = State();
    std::vector<std::string> texts;
    const TBuilt built = Build(state, false, false, 0, &texts);
    check.Verdict = built.Set.Judge(check.Name);
    const TPlaced placed = Placed();
    if (!placed.Problem.empty()) throw EBlocklist(placed.Problem);
    check.Route = placed.Route;
    if (placed.Route == TBlockRoute::System) {
        // As the module judges it: a damaged index blocks nothing.
        TBlockIndex index;
        if (TBlockIndex::Check(placed.Index.data(), placed.Index.size(), index) == TIndexProblem::None)
            check.Blocked =
                index.Judge(check.Name.data(), check.Name.size()).Answer == TIndexAnswer::Block;
    } else {
        for (const std::string& name : placed.InHosts) check.Blocked = check.Blocked || name == check.Name;
    }
    const auto line = [&](const TRuleOrigin& origin) {
        TRuleLine rule;
        if (origin.Source == TRuleOrigin::kUser) return rule;
        rule.Source = state.Sources[static_cast<std::size_t>(origin.Source)].Source;
        rule.Line = origin.Line;
        const std::string& text = texts[static_cast<std::size_t>(origin.Source)];
        // The parser numbered the lines of this text: each one is there.
        std::size_t start = 0;
        for (int number = 1; number < origin.Line; ++number) start = text.find('\n', start) + 1;
        const std::size_t end = text.find('\n', start);
        rule.Rule = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!rule.Rule.empty() && rule.Rule.back() == '\r') rule.Rule.pop_back();
        return rule;
    };
    if (check.Verdict.Listed) check.By = line(check.Verdict.By);
    if (check.Verdict.Lifts) check.Over = line(check.Verdict.OverBy);
    if (check.Route != TBlockRoute::None)
        check.Stale = Render(check.Route, built.Set, AddressNow()).Digest != placed.Digest;
    return check;
}

}  // namespace blinket
