// Blocking, the application's side: reads the sources the user chose, merges
// them into the set of blocked domains (see DomainSet.h: exceptions and the
// hosts the user allowed taken out, the hosts the user blocked added, the
// most specific entry deciding), and
// has the privileged helper write it, every name sent to the browser address
// when it is on lo, else to 127.0.0.1. The helper is reached through a
// TBlockHelperClient (the real one runs it directly as root, else through
// pkexec). What it remembers lives in blocking.conf (see BlockingState.h),
// among it the digest of the block written last, so that its state is told
// without reading the sources again. The command line, the window's dialog
// and the context menus' "Allow HOST" and "Block HOST…" all call these. Failures raise
// EBlocklist with the reason; the block is then as it was. Any one thread at
// a time (the operations read and write the config folder and wait for the
// helper).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/blocking/BlockHelperClient.h"
#include "app/blocking/BlockRoutes.h"
#include "app/blocking/BlockingState.h"
#include "app/blocking/BlocklistParser.h"
#include "app/blocking/DomainSet.h"
#include "app/settings/Settings.h"
#include "platform/rtl/AsciiText.h"

namespace blinket {

// One source as read for a block. Value type.
struct TSourceCount {
    std::string Source;
    int Domains = 0;     // "||name^" names: the name and everything under it
    int Names = 0;       // names alone
    int Exceptions = 0;  // "@@||name^" names taken out
    TSkippedRules Skipped;
    int Rejected = 0;    // lines or names that are not host names
    int Duplicates = 0;
    std::string Refused;  // why this read was refused (the counts are then its last good copy's); empty when taken
};

// A block as built (and, for Apply, written). Value type.
struct TBlockPlan {
    TBlockRoute Route = TBlockRoute::Hosts;  // where it went, or would go now
    std::string Address;                     // the browser address or 127.0.0.1
    // System route: the index's entries (domains with everything under
    // them, names alone, allowed names under blocked domains). Hosts route:
    // the names of /etc/hosts in Names, Domains of them blocked by a domain
    // rule whose subdomains the file cannot block.
    int Domains = 0;
    int Names = 0;
    int Allowed = 0;
    std::vector<TSourceCount> Counts;
};

// What `blinket hosts status`, the dialog and the status panel show. Value type.
struct TBlockingStatus {
    TBlockingState State;
    bool SystemRoute = false;    // the name-service module is installed: Apply writes the index
    TBlockRoute Route = TBlockRoute::None;  // the block in place now
    bool HasBlock = false;       // /etc/hosts holds a block
    int InHosts = 0;             // its names
    bool HasIndex = false;       // the index file is there
    bool Matches = false;        // the block in place is the one Blinket wrote last
    bool UpToDate = false;       // and the sources as last read give the same, for the route there is now
    std::string Mismatch;        // why not, when not
    std::string Unreadable;      // why the block in place cannot be read (a torn block), when it cannot
    int Domains = 0;             // what the block in place blocks (as in TWrittenBlock)
    int Names = 0;
    std::string Address;         // where a block would send names now
};

// A line of a source, for `blinket hosts check`. Value type.
struct TRuleLine {
    std::string Source;  // empty: the user (an allowed host, or one the user blocked)
    int Line = 0;
    std::string Rule;    // the line as written
};

// Why a name is blocked or not. Value type.
struct THostCheck {
    std::string Name;
    TBlockRoute Route = TBlockRoute::None;  // of the block in place; None: blocking is off
    bool Blocked = false;                   // by that block
    TDomainVerdict Verdict;                 // what the sources and the allowed hosts say now
    TRuleLine By;                           // the rule behind Verdict.Entry
    TRuleLine Over;                         // the block an allowed name lifts (Verdict.Lifts)
    bool Stale = false;                     // the sources give another block than the one written
};

class TBlocking {
public:
    // The real helper of the settings and the system's files.
    explicit TBlocking(const TSettings& settings);
    TBlocking(const TSettings& settings, std::unique_ptr<TBlockHelperClient> helper, TBlockingPaths paths);
    TBlocking(const TBlocking&) = delete;
    TBlocking& operator=(const TBlocking&) = delete;

    // A line per step of long work ("easyprivacy: 42,060 domains, …").
    std::function<void(const std::string&)> OnProgress;
    // done of total steps of the operation that runs (a source read, the write).
    std::function<void(int done, int total)> OnStep;

    // The state as remembered. EBlocklist when blocking.conf is bad.
    TBlockingState State() const;
    // Builds the block of the remembered sources, or of sources when any are
    // given (which are then remembered), and writes it by the route there is;
    // the sources' counts and dates are remembered once it is written.
    TBlockPlan Apply(const std::vector<std::string>& sources = {});
    // Remembers sources as the ones to block (one chosen again keeps what is
    // known of it); reads nothing, writes no block.
    void SetSources(const std::vector<std::string>& sources);
    // Reads every remembered source again (downloading http(s) ones) and
    // remembers their counts and dates; the block stays as it is.
    TBlockPlan Update();
    // Takes the block out; the sources stay remembered.
    void Remove();
    // Adds name to (or takes it off) the allowed hosts and, when the block
    // that gives differs from the one written last, writes it. Allowing a
    // host the user blocked takes it off the blocked hosts.
    void Allow(const std::string& name);
    void Disallow(const std::string& name);
    // The same for the user's own blocked hosts: Block blocks name and
    // everything under it whatever the lists say (EBlocklist for a system
    // name, which a block never takes) and takes it off the allowed hosts;
    // Unblock leaves name to the lists again. With no block in place they
    // are remembered for the next Apply.
    void Block(const std::string& name);
    void Unblock(const std::string& name);
    // Reads blocking.conf, /etc/hosts and the index once each; no source.
    TBlockingStatus Status() const;
    // The set the sources (the kept copies of downloaded ones) and the allowed
    // and blocked hosts give now, as its deciding entries; reads no network, writes nothing.
    std::vector<TDomainEntry> Entries() const;
    // Reads the sources (the kept copies of downloaded ones) and judges name.
    // EBlocklist for a name that is not a host name.
    THostCheck Check(const std::string& name) const;

private:
    struct TBuilt;
    struct TPlaced;

    TSettings FSettings;
    std::unique_ptr<TBlockHelperClient> FHelper;
    TBlockingPaths FPaths;

    // Reads every source once and merges; counts and dates go into state.
    // download: fetch http(s) sources again (else their kept copies).
    // steps: of the whole operation, for OnStep (0: not told). texts, when
    // given, keeps each source's text. EBlocklist for a source beyond the
    // helper's count alone, before it is merged (or read whole).
    TBuilt Build(TBlockingState& state, bool report, bool download, int steps,
                 std::vector<std::string>* texts = nullptr) const;
    // One source as read for a block. Value type.
    struct TSourceRead {
        std::string Text;     // as the parser read it
        THostsList List;      // that of the last good copy when the read was refused, if there is one
        std::string Refused;  // why the read was refused; empty when it was taken
    };
    // Reads (downloads) a source; a read that yields too little (see
    // RefusalReason) is refused, and a downloaded list's last good copy, its
    // validators and its date stay as they were and are used instead.
    TSourceRead ReadForBlock(TBlockSource& source, bool download) const;
    // ReadForBlock, with a source that cannot be read (or downloaded) refused
    // with the reason instead of stopping the block.
    TSourceRead ReadOrRefuse(TBlockSource& source, bool download) const;
    // Where a URL's last download is kept: lists/ beside blocking.conf.
    std::string CachePath(const std::string& url) const;
    TBlockRoute RouteNow() const;
    // The file the route there is now writes: /etc/hosts or the index.
    const std::string& TargetNow() const;
    // What is in place now: reads /etc/hosts (and the index) once.
    TPlaced Placed() const;
    // Has the helper write the block of built by the route there is now;
    // remembers it in state. onlyChanged: not when it is the block written last.
    // EBlocklist, before the helper starts, when refused sources left nothing
    // to block, or when the block is beyond the helper's bounds
    // (kMaxBlockHosts names or entries, kMaxHelperInput bytes).
    void Write(TBlockingState& state, const TBuilt& built, TBlockPlan& plan, bool onlyChanged = false);
    // Writes the block of state's sources again (the kept copies of
    // downloaded ones) when a block is in place and this one differs from it:
    // an allowed or blocked host changed what it blocks, or the last write
    // was refused. Without sources or blocked hosts it writes nothing unless
    // evenEmpty (the last blocked host went, and the block must lose it).
    void Rewrite(TBlockingState& state, bool evenEmpty = false);
    void Progress(const std::string& line) const;
    void Step(int done, int total) const;
};

// The status panel's line: "Blocking: off", "Blocking: 90,531 domains and
// everything under them, 1,204 names", "Blocking: 91,735 names in /etc/hosts".
std::string BlockingSummary(const TBlockingStatus& status);

// What check says, in lines: blocked or not, by which rule of which source,
// or allowed by whom.
std::string HostCheckText(const THostCheck& check);

// What a file or an offered list gives, read without remembering anything:
// an offered list's counts before it is chosen. EBlocklist when it cannot be
// read, is a URL or gives more than a block holds.
TSourceCount CountSource(const std::string& source);

// A source as remembered: an offered list's name or an http(s) URL as it is,
// a file path made absolute. EBlocklist for a control byte in it.
std::string NormalizeSource(const std::string& source);

// "1 domain and everything under it", "90,531 domains and everything under them".
std::string DomainsText(long long domains);

}  // namespace blinket
