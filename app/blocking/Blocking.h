// Blocking, the application's side: reads the sources the user chose, merges
// them into the block (deduplicated, exceptions and allowed hosts taken out,
// all sent to the browser address when it is on lo, else 127.0.0.1), and has
// the privileged helper write it into /etc/hosts: directly when running as
// root, else through pkexec (which asks for the password). What it remembers
// lives in blocking.conf (see BlockingState.h). The command line, the window's
// dialog and the statistics' "Allow this host" all call these. Failures raise
// EBlocklist with the reason; /etc/hosts is then as it was. Any one thread at
// a time (the operations read and write the config folder and wait for the
// helper).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/blocking/BlockingState.h"
#include "app/settings/Settings.h"

namespace blinket {

// One source as read for a block. Value type.
struct TSourceCount {
    std::string Source;
    int Hosts = 0;       // names it contributes before merging
    int Exceptions = 0;  // "@@" names it takes out
    int Skipped = 0;     // rules a hosts line cannot express
    int Rejected = 0;    // lines or names that are not host names
};

// The block to write. Value type.
struct TBlockPlan {
    std::vector<std::string> Names;
    std::string Address;  // the browser address or 127.0.0.1
    std::vector<TSourceCount> Counts;
};

// What `blinket hosts status` and the dialog show. Value type.
struct TBlockingStatus {
    TBlockingState State;
    bool HasBlock = false;              // /etc/hosts holds a block now
    std::vector<std::string> InHosts;   // its names
    bool Matches = false;               // it is the block the sources give now
    std::string Mismatch;               // why not, when it does not
    std::string Address;                // where a block would send names now
};

class TBlocking {
public:
    explicit TBlocking(const TSettings& settings);
    TBlocking(const TBlocking&) = delete;
    TBlocking& operator=(const TBlocking&) = delete;

    // A line per step of long work ("easyprivacy: 42060 hosts").
    std::function<void(const std::string&)> OnProgress;
    // done of total steps of the operation that runs (a source read, the write).
    std::function<void(int done, int total)> OnStep;

    // The state as remembered. EBlocklist when blocking.conf is bad.
    TBlockingState State() const;
    // Builds the block of the remembered sources, or of sources when any are
    // given (which are then remembered), and writes it.
    TBlockPlan Apply(const std::vector<std::string>& sources = {});
    // Remembers sources as the ones to block (one chosen again keeps what is
    // known of it); reads nothing, writes nothing to /etc/hosts.
    void SetSources(const std::vector<std::string>& sources);
    // Reads every remembered source again (downloading http(s) ones) and
    // remembers their counts and dates; /etc/hosts stays as it is.
    TBlockPlan Update();
    // Takes the block out of /etc/hosts; the sources stay remembered.
    void Remove();
    // Adds name to (or takes it off) the allowed hosts and, when /etc/hosts
    // holds a block, writes it again without (or with) the name.
    void Allow(const std::string& name);
    void Disallow(const std::string& name);
    TBlockingStatus Status() const;

private:
    TSettings FSettings;
    std::string FHostsFile = "/etc/hosts";

    // Reads every source (updating its count and date in state) and merges;
    // download: fetch http(s) sources again (else their kept copies).
    // steps: of the whole operation, for OnStep (0: not told).
    TBlockPlan Build(TBlockingState& state, bool report = true, bool download = false, int steps = 0) const;
    std::string SourceText(TBlockSource& source, bool download) const;
    // Where a URL's last download is kept: lists/ beside blocking.conf.
    std::string CachePath(const std::string& url) const;
    void Write(const TBlockPlan& plan);
    void RunHelper(const std::vector<std::string>& arguments, const std::string& input);
    void Progress(const std::string& line) const;
    void Step(int done, int total) const;
};

// The hosts a file or an offered list would give (after its own exceptions),
// read without remembering anything: an offered list's count before it is
// chosen. EBlocklist when it cannot be read or is a URL.
int CountSourceHosts(const std::string& source);

// Names in the /etc/hosts block now; empty when there is none or it cannot be read.
std::vector<std::string> BlockedHostsNow(const std::string& hostsFile = "/etc/hosts");

// A source as remembered: an offered list's name or an http(s) URL as it is,
// a file path made absolute. EBlocklist for a control byte in it.
std::string NormalizeSource(const std::string& source);

}  // namespace blinket
