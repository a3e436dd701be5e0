#include "app/blocking/Blocking.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

#include "Lib/System/BkGlobal.h"
#include "app/hosts/BoundedRead.h"
#include "app/settings/BrowserAddress.h"
#include "app/blocking/BlocklistParser.h"
#include "app/hosts/HostsFile.h"
#include "app/blocking/ListDownload.h"
#include "app/settings/SettingsFile.h"
#include "platform/rtl/ScopeEnd.h"
#include "app/blocking/BlockSources.h"
#include "app/hosts/HostName.h"

extern char** environ;

namespace blinket {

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
        return ReadListFile(path);
    }
    return ReadListFile(source);
}

// FNV-1a: a stable file name for a URL's copy.
std::string CacheName(const std::string& url) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : url) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.txt", static_cast<unsigned long long>(hash));
    return name;
}

// What a list gives: its names less its own exceptions.
std::size_t HostsTaken(const THostsList& list) {
    const std::unordered_set<std::string> excepted(list.Exceptions.begin(), list.Exceptions.end());
    std::size_t hosts = 0;
    for (const std::string& name : list.Names) hosts += excepted.count(name) == 0 ? 1 : 0;
    return hosts;
}

std::string Plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Writes input to fd, then closes it; a reader that stopped early is its business.
void Feed(int fd, const std::string& input) {
    std::size_t written = 0;
    while (written < input.size()) {
        const ssize_t n = ::write(fd, input.data() + written, input.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EPIPE: the helper refused and said why on stderr
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (text.size() < 65536) text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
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
    if (state.Sources.empty())
        throw EBlocklist("no blocklist chosen yet: name one (a file, an http(s) address, easylist or easyprivacy)");
}

}  // namespace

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

int CountSourceHosts(const std::string& source) {
    if (IsURLSource(source)) throw EBlocklist("a downloaded list is counted when it is read: " + TerminalSafe(source));
    return static_cast<int>(HostsTaken(ParseHostsList(ReadSource(source))));
}

std::vector<std::string> BlockedHostsNow(const std::string& hostsFile) {
    try {
        return SplitHostsFile(ReadListFile(hostsFile, 256u << 20)).Blocked;
    } catch (const Exception&) {
        // An unreadable or hand-broken file holds no block Blinket can count.
        return {};
    }
}

TBlocking::TBlocking(const TSettings& settings) : FSettings(settings) {}

std::string TBlocking::CachePath(const std::string& url) const {
    return FSettings.BlockingFile.substr(0, FSettings.BlockingFile.rfind('/') + 1) + "lists/" + CacheName(url);
}

std::string TBlocking::SourceText(TBlockSource& source, bool download) const {
    if (!IsURLSource(source.Source)) {
        std::string text = ReadSource(source.Source);
        source.LastRead = UTCStamp();
        return text;
    }
    const std::string cache = CachePath(source.Source);
    const bool cached = ::access(cache.c_str(), R_OK) == 0;
    if (!download) {
        if (!cached) throw EBlocklist(source.Source + " has not been downloaded yet; apply first");
        return ReadListFile(cache);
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
    const TDownload got = DownloadList(request, [this, &shown, &source](std::size_t bytes, std::size_t total) {
        // A line per MiB, so that a slow link shows it is moving.
        if (bytes < shown + (1u << 20)) return;
        shown = bytes;
        Progress("downloading " + TerminalSafe(source.Source) + ": " + std::to_string(bytes >> 10) + " KiB" +
                 (total > 0 ? " of " + std::to_string(total >> 10) + " KiB" : std::string()));
    });
    source.LastRead = UTCStamp();
    if (got.NotModified) {
        Progress(TerminalSafe(source.Source) + ": unchanged since the last download");
        return ReadListFile(cache);
    }
    ForceFolder(cache.substr(0, cache.rfind('/') + 1));
    WriteFileAtomically(cache, got.Body);
    source.ETag = got.ETag;
    source.LastModified = got.LastModified;
    return got.Body;
}

void TBlocking::Progress(const std::string& line) const {
    if (OnProgress) OnProgress(line);
}

void TBlocking::Step(int done, int total) const {
    if (OnStep) OnStep(done, total);
}

TBlockingState TBlocking::State() const { return ReadBlockingState(FSettings.BlockingFile); }

TBlockPlan TBlocking::Build(TBlockingState& state, bool report, bool download, int steps) const {
    TBlockPlan plan;
    plan.Address = BrowserAddressOnLoopback() ? kBrowserAddress : "127.0.0.1";
    std::unordered_set<std::string> seen, taken;
    std::vector<std::string> merged;
    for (TBlockSource& source : state.Sources) {
        if (report) Progress("reading " + TerminalSafe(source.Source) + " ...");
        const THostsList list = ParseHostsList(SourceText(source, download));
        const std::size_t hosts = HostsTaken(list);
        source.Hosts = static_cast<int>(hosts);
        plan.Counts.push_back({source.Source, source.Hosts, static_cast<int>(list.Exceptions.size()), list.Skipped,
                               static_cast<int>(list.Rejected.size())});
        if (report)
            Progress(TerminalSafe(source.Source) + ": " + Plural(hosts, "host", "hosts") + ", " +
                 Plural(list.Exceptions.size(), "exception", "exceptions") + ", " +
                 Plural(static_cast<std::size_t>(list.Skipped), "rule", "rules") + " skipped, " +
                 Plural(list.Rejected.size(), "line", "lines") + " not host names");
        for (const std::string& name : list.Names)
            if (seen.insert(name).second) merged.push_back(name);
        taken.insert(list.Exceptions.begin(), list.Exceptions.end());
        if (steps > 0) Step(static_cast<int>(plan.Counts.size()), steps);
    }
    taken.insert(state.Allowed.begin(), state.Allowed.end());
    for (std::string& name : merged)
        if (taken.count(name) == 0) plan.Names.push_back(std::move(name));
    return plan;
}

void TBlocking::RunHelper(const std::vector<std::string>& arguments, const std::string& input) {
    std::vector<std::string> command;
    if (::geteuid() != 0) command.push_back(FSettings.Pkexec);
    command.push_back(FSettings.HostsHelper);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);

    int in[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw EBlocklist("cannot start the helper: " + SysErrorMessage(errno));
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(in[0]);
        ::close(in[1]);
        throw EBlocklist("cannot start the helper: " + SysErrorMessage(error));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(err[0]);
        throw EBlocklist("cannot start " + command[0] + ": " + SysErrorMessage(spawned));
    }
    Feed(in[1], input);
    std::string said = ReadAll(err[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    while (!said.empty() && said.back() == '\n') said.pop_back();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    if (::geteuid() != 0 && WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127))
        throw EBlocklist("not authorized to change /etc/hosts (the password was not given); nothing changed" +
                         (said.empty() ? std::string() : ": " + TerminalSafe(said)));
    throw EBlocklist(said.empty() ? "the helper failed; /etc/hosts left as it was" : TerminalSafe(said));
}

void TBlocking::Write(const TBlockPlan& plan) {
    std::string input;
    for (const std::string& name : plan.Names) input += name + "\n";
    Progress("writing " + Plural(plan.Names.size(), "host", "hosts") + " to " + FHostsFile + " for " + plan.Address +
             " ...");
    RunHelper({"apply", plan.Address}, input);
}

TBlockPlan TBlocking::Apply(const std::vector<std::string>& sources) {
    TBlockingState state = State();
    if (!sources.empty()) ChooseSources(state, sources);
    RequireSources(state);
    const int steps = static_cast<int>(state.Sources.size()) + 1;
    TBlockPlan plan = Build(state, true, true, steps);
    // Remembered first: a refused password keeps the user's choice for the next try.
    WriteBlockingState(FSettings.BlockingFile, state);
    Write(plan);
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
    TBlockPlan plan = Build(state, true, true, static_cast<int>(state.Sources.size()));
    WriteBlockingState(FSettings.BlockingFile, state);
    return plan;
}

void TBlocking::Remove() {
    Progress("taking the block out of " + FHostsFile + " ...");
    RunHelper({"remove"}, {});
}

void TBlocking::Allow(const std::string& given) {
    std::string name = LowerCase(given);
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (!IsHostName(name)) throw EBlocklist("not a host name: " + given);
    TBlockingState state = State();
    bool known = false;
    for (const std::string& allowed : state.Allowed) known = known || allowed == name;
    if (!known) state.Allowed.push_back(name);
    WriteBlockingState(FSettings.BlockingFile, state);
    const std::vector<std::string> blocked = BlockedHostsNow(FHostsFile);
    bool inBlock = false;
    for (const std::string& host : blocked) inBlock = inBlock || host == name;
    if (!inBlock) return;
    TBlockPlan plan = Build(state);
    WriteBlockingState(FSettings.BlockingFile, state);
    Write(plan);
}

void TBlocking::Disallow(const std::string& given) {
    std::string name = LowerCase(given);
    if (!name.empty() && name.back() == '.') name.pop_back();
    TBlockingState state = State();
    std::vector<std::string> allowed;
    for (std::string& host : state.Allowed)
        if (host != name) allowed.push_back(std::move(host));
    if (allowed.size() == state.Allowed.size()) throw EBlocklist(TerminalSafe(given) + " is not an allowed host");
    state.Allowed = std::move(allowed);
    WriteBlockingState(FSettings.BlockingFile, state);
    if (BlockedHostsNow(FHostsFile).empty() || state.Sources.empty()) return;
    TBlockPlan plan = Build(state);
    WriteBlockingState(FSettings.BlockingFile, state);
    Write(plan);
}

TBlockingStatus TBlocking::Status() const {
    TBlockingStatus status;
    status.State = State();
    status.Address = BrowserAddressOnLoopback() ? kBrowserAddress : "127.0.0.1";
    std::string text;
    try {
        text = ReadListFile(FHostsFile, 256u << 20);
        const THostsFileText parts = SplitHostsFile(text);
        status.HasBlock = parts.HasBlock;
        status.InHosts = parts.Blocked;
    } catch (const EBlocklist& e) {
        status.Mismatch = e.Message;
        return status;
    }
    if (!status.HasBlock) {
        status.Mismatch = "no block in " + FHostsFile;
        return status;
    }
    try {
        TBlockingState state = status.State;
        const TBlockPlan plan = Build(state, false, false);
        // The block the helper would write now, byte for byte, against the file.
        // (Without its last newline: a block ends a file that had none without one.)
        const std::string block = HostsBlock(plan.Names, plan.Address);
        status.Matches = text.find(std::string_view(block).substr(0, block.size() - 1)) != std::string::npos;
        if (!status.Matches)
            status.Mismatch = "the sources now give " + Plural(plan.Names.size(), "host", "hosts") + " for " +
                              plan.Address + "; apply again to bring " + FHostsFile + " up to date";
    } catch (const EBlocklist& e) {
        status.Mismatch = e.Message;
    }
    return status;
}

}  // namespace blinket
