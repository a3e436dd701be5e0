// TBlocking with a stand-in for the privileged helper: the stand-in runs the
// helper's own code in this process on files of the test's folder, so that
// what TBlocking sends is what the helper takes, and records every call.
// Apply, remove, allow, disallow, the user's own blocked hosts, status, the
// route, `hosts check`, and that
// an operation reads each source and /etc/hosts no more than once.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <map>
#include <set>

#include "app/blocking/Blocking.h"
#include "app/blocking/HostsCommand.h"
#include "app/hosts/EBlocklist.h"
#include "app/hosts/HostsFile.h"
#include "app/hosts/HostsHelper.h"
#include "tests/support/TempFolder.h"
#include "tests/unit/app/hosts/HelperInProcess.h"

using namespace blinket;
using blinket::test::TempFolder;

namespace {

using V = std::vector<std::string>;

// Counts, per watched file, how often it was opened for reading and closed.
// Watches the file's folder: the helper replaces the file by a rename.
class TReadCounter {
public:
    TReadCounter() : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) { EXPECT_GE(FFd, 0); }
    ~TReadCounter() { ::close(FFd); }
    void Watch(const std::string& path) {
        const std::string folder = path.substr(0, path.rfind('/'));
        FFolders[::inotify_add_watch(FFd, folder.c_str(), IN_CLOSE_NOWRITE)] = folder;
        FFiles.insert(path);
    }
    // Reads since the last call, per path; discard drops them instead.
    std::map<std::string, int> Take(bool discard = false) {
        std::map<std::string, int> reads;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(FFd, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                const std::string path = FFolders[event->wd] + "/" + (event->len > 0 ? event->name : "");
                if (!discard && FFiles.count(path) != 0) ++reads[path];
                at += sizeof(inotify_event) + event->len;
            }
        return discard ? std::map<std::string, int>() : reads;
    }

private:
    int FFd;
    std::map<int, std::string> FFolders;
    std::set<std::string> FFiles;
};

// The helper's own main on the test's files; what it says on stderr becomes
// the EBlocklist a real client would raise. A refusal can be scripted.
class TFakeHelper : public TBlockHelperClient {
public:
    struct TCall {
        V Arguments;
        std::string Input;
    };

    TFakeHelper(THostsPaths paths, std::vector<TCall>& calls, TReadCounter* reads)
        : FPaths(std::move(paths)), FCalls(calls), FReads(reads) {}

    std::string Refusal;

    void Run(const std::vector<std::string>& arguments, const std::string& input) override {
        FCalls.push_back({arguments, input});
        if (!Refusal.empty()) throw EBlocklist(Refusal);
        // What the helper reads is its business, not the client's.
        if (FReads != nullptr) FClientReads = FReads->Take();
        std::string text;
        const int status = blinket::test::RunHelperInProcess(arguments, input, FPaths, text);
        if (FReads != nullptr) FReads->Take(true);
        if (status != 0) throw EBlocklist(text);
    }

    // The client's reads before the last call.
    std::map<std::string, int> FClientReads;

private:
    THostsPaths FPaths;
    std::vector<TCall>& FCalls;
    TReadCounter* FReads;
};

const std::string kForeign = "127.0.0.1 localhost\n10.0.0.7 nas.home\n";

class BlockingTest : public ::testing::Test {
protected:
    BlockingTest() {
        Settings.BlockingFile = Folder.Path + "/blocking.conf";
        Paths.Hosts = Folder.File("hosts", kForeign);
        Paths.Index = Folder.Path + "/index/blocked.index";
        Paths.Nsswitch = Folder.File("nsswitch.conf", "hosts: files dns\n");
        Paths.ModuleFolders = {Folder.Path + "/lib"};
        HelperPaths.Hosts = Paths.Hosts;
        HelperPaths.Backup = Folder.Path + "/hosts.backup";
        HelperPaths.Lock = Folder.Path + "/hosts.lock";
        HelperPaths.Index = Paths.Index;
        List = Folder.File("list.txt", "[Adblock Plus 2.0]\n"
                                       "||ads.example^\n"
                                       "||track.example^$popup\n"
                                       "0.0.0.0 pixel.example\n"
                                       "@@||ok.ads.example^\n"
                                       "example.org##.banner\n");
    }

    // A TBlocking on the test's files; reads, when given, counts what it reads.
    std::unique_ptr<TBlocking> Blocking(TReadCounter* reads = nullptr) {
        auto helper = std::make_unique<TFakeHelper>(HelperPaths, Calls, reads);
        Helper = helper.get();
        return std::make_unique<TBlocking>(Settings, std::move(helper), Paths);
    }

    std::string Hosts() const { return Folder.Read("hosts"); }
    // The name-service module installed as the package installs it, or gone.
    void InstallModule(bool installed = true) {
        std::filesystem::create_directories(Folder.Path + "/lib");
        if (installed) Folder.File("lib/libnss_blinket.so.2", "");
        else std::filesystem::remove(Folder.Path + "/lib/libnss_blinket.so.2");
        Folder.File("nsswitch.conf", installed ? "passwd: files\nhosts: files blinket [NOTFOUND=return] dns\n"
                                               : "hosts: files dns\n");
    }
    bool HasIndex() const { return std::filesystem::exists(Paths.Index); }
    V BlockNames() const { return SplitHostsFile(Hosts()).Blocked; }

    TempFolder Folder;
    TSettings Settings;
    TBlockingPaths Paths;
    THostsPaths HelperPaths;
    std::string List;
    std::vector<TFakeHelper::TCall> Calls;
    TFakeHelper* Helper = nullptr;
};

TEST_F(BlockingTest, ApplyReadsEachSourceOnceAndStatusReadsNoSource) {
    TReadCounter reads;
    reads.Watch(List);
    reads.Watch(Paths.Hosts);
    auto blocking = Blocking(&reads);
    std::vector<std::string> progress;
    blocking->OnProgress = [&progress](const std::string& line) { progress.push_back(line); };
    const TBlockPlan plan = blocking->Apply({List});

    ASSERT_EQ(1u, Calls.size());
    EXPECT_EQ((V{"apply", plan.Address}), Calls[0].Arguments);
    EXPECT_EQ("ads.example\npixel.example\n", Calls[0].Input);
    EXPECT_EQ((std::map<std::string, int>{{List, 1}}), Helper->FClientReads) << "the source once, /etc/hosts never";
    EXPECT_EQ(TBlockRoute::Hosts, plan.Route);
    EXPECT_EQ(2, plan.Names);
    EXPECT_EQ(1, plan.Domains) << "ads.example is a domain blocked as an exact name";
    ASSERT_EQ(1u, plan.Counts.size());
    EXPECT_EQ(1, plan.Counts[0].Domains);
    EXPECT_EQ(1, plan.Counts[0].Names);
    EXPECT_EQ(1, plan.Counts[0].Exceptions);
    EXPECT_EQ((TSkippedRules{0, 1, 1, 0}), plan.Counts[0].Skipped);
    EXPECT_EQ((V{"ads.example", "pixel.example"}), BlockNames());
    EXPECT_EQ(0u, Hosts().find(kForeign));
    EXPECT_NE(progress.end(), std::find(progress.begin(), progress.end(),
                                        List + ": 1 domain, 1 name, 1 exception; 2 rules skipped (0 limited to some "
                                               "sites, 1 to some request types, 1 cosmetic, 0 other)"));

    reads.Take(true);  // the test's own
    const TBlockingStatus status = blocking->Status();
    EXPECT_EQ((std::map<std::string, int>{{Paths.Hosts, 1}}), reads.Take()) << "/etc/hosts once, no source";
    EXPECT_FALSE(status.SystemRoute);
    EXPECT_EQ(TBlockRoute::Hosts, status.Route);
    EXPECT_TRUE(status.HasBlock);
    EXPECT_EQ(2, status.InHosts);
    EXPECT_TRUE(status.Matches);
    EXPECT_TRUE(status.UpToDate) << status.Mismatch;
    EXPECT_EQ("Blocking: 2 names in /etc/hosts", BlockingSummary(status));
    ASSERT_EQ(1u, status.State.Sources.size());
    EXPECT_EQ(1, status.State.Sources[0].Domains);
    EXPECT_FALSE(status.State.Sources[0].LastRead.empty());
}

TEST_F(BlockingTest, AFailedWriteRemembersTheChoiceButNotTheNewCounts) {
    auto blocking = Blocking();
    blocking->Apply({List});
    const TBlockingState written = blocking->State();
    const std::string other = Folder.File("other.txt", "||a.example^\n||b.example^\n0.0.0.0 c.example\n");
    Folder.File("list.txt", "||ads.example^\n||more.example^\n");
    Helper->Refusal = "not authorized";
    EXPECT_THROW(blocking->Apply({List, other}), EBlocklist);
    TBlockingState state = blocking->State();
    ASSERT_EQ(2u, state.Sources.size()) << "the choice is kept for the next try";
    EXPECT_EQ(written.Sources[0], state.Sources[0]) << "the counts and date of the block written last";
    EXPECT_EQ(0, state.Sources[1].Domains + state.Sources[1].Names) << "never written";
    EXPECT_TRUE(state.Sources[1].LastRead.empty());
    EXPECT_EQ(written.Written, state.Written);

    Helper->Refusal.clear();
    blocking->Apply();
    state = blocking->State();
    EXPECT_EQ(2, state.Sources[0].Domains);
    EXPECT_EQ(0, state.Sources[0].Names);
    EXPECT_EQ(2, state.Sources[1].Domains);
    EXPECT_EQ(1, state.Sources[1].Names);
}

TEST_F(BlockingTest, AnIndexBeyondTheHelpersEntriesIsRefusedBeforeItStarts) {
    // 500,001 domains and as many allowed names under them: each list's
    // yield is within the bound, the index's entries (allowed ones too) not.
    std::string text;
    for (int i = 0; i <= 500000; ++i) {
        const std::string domain = "d" + std::to_string(i) + ".example";
        text += "||" + domain + "^\n@@||ok." + domain + "^\n";
    }
    Folder.File("list.txt", text);
    InstallModule();
    auto blocking = Blocking();
    try {
        blocking->Apply({List});
        ADD_FAILURE() << "applied";
    } catch (const EBlocklist& e) {
        EXPECT_EQ("the sources give 1,000,002 entries; a block holds at most 1,000,000; " + Paths.Index +
                      " left as it was",
                  e.Message);
    }
    EXPECT_TRUE(Calls.empty());
    EXPECT_FALSE(HasIndex());
    EXPECT_EQ(0, blocking->State().Sources[0].Domains);
}

// A list past the helper's count is refused as soon as reading passes it,
// before the helper starts, with where reading stopped.
TEST_F(BlockingTest, AListPastTheHelpersCountIsRefusedWhereReadingPassesIt) {
    std::string text = "# 1,200,000 names\n";
    for (int i = 0; i < 1200000; ++i) text += "n" + std::to_string(i) + ".x\n";
    Folder.File("list.txt", text);
    const std::string past = List + " gives more than 1,000,000 domains and names (reading stopped at line 1,000,002); "
                             "a block holds at most 1,000,000";
    auto blocking = Blocking();
    try {
        blocking->Apply({List});
        ADD_FAILURE() << "applied";
    } catch (const EBlocklist& e) {
        EXPECT_EQ(past + "; " + Paths.Hosts + " left as it was", e.Message);
    }
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(kForeign, Hosts());
    EXPECT_TRUE(blocking->State().Sources.empty()) << "nothing remembered";
    try {
        CountSource(List);
        ADD_FAILURE() << "counted";
    } catch (const EBlocklist& e) {
        EXPECT_EQ(past, e.Message);
    }
}

TEST_F(BlockingTest, StatusTellsAHandEditAndSourcesThatChanged) {
    auto blocking = Blocking();
    blocking->Apply({List});
    const std::string written = Hosts();

    // A name added inside the block by hand.
    Folder.File("hosts", written.substr(0, written.find("# END")) + "127.0.0.1 mine.example\n# END blinket\n");
    TBlockingStatus status = blocking->Status();
    EXPECT_TRUE(status.HasBlock);
    EXPECT_FALSE(status.Matches);
    EXPECT_FALSE(status.UpToDate);
    EXPECT_NE(std::string::npos, status.Mismatch.find("not the one Blinket wrote last")) << status.Mismatch;
    EXPECT_EQ("Blocking: 3 names in /etc/hosts", BlockingSummary(status));

    // The file as written (the block ends a file without a newline when the file had none), then an update.
    Folder.File("hosts", written.substr(0, written.size() - 1));
    EXPECT_TRUE(blocking->Status().UpToDate) << blocking->Status().Mismatch;
    Folder.File("list.txt", "||ads.example^\n||more.example^\n");
    blocking->Update();
    EXPECT_EQ(1u, Calls.size()) << "an update writes no block";
    status = blocking->Status();
    EXPECT_TRUE(status.Matches);
    EXPECT_FALSE(status.UpToDate);
    EXPECT_NE(std::string::npos, status.Mismatch.find("the sources have changed")) << status.Mismatch;
    EXPECT_EQ(2, status.State.Sources[0].Domains);

    blocking->Apply();
    EXPECT_TRUE(blocking->Status().UpToDate);
    EXPECT_EQ((V{"ads.example", "more.example"}), BlockNames());
}

TEST_F(BlockingTest, AllowAndDisallowWriteOnlyWhenTheBlockChanges) {
    auto blocking = Blocking();
    // Nothing written yet: remembered only.
    blocking->Allow("Pixel.Example.");
    EXPECT_TRUE(Calls.empty());
    blocking->Disallow("pixel.example");
    EXPECT_TRUE(Calls.empty());

    blocking->Apply({List});
    ASSERT_EQ(1u, Calls.size());
    blocking->Allow("pixel.example");
    EXPECT_EQ(2u, Calls.size());
    EXPECT_EQ((V{"ads.example"}), BlockNames());
    EXPECT_EQ((V{"pixel.example"}), blocking->State().Allowed);
    EXPECT_TRUE(blocking->Status().UpToDate);

    // Not in the block: a name no list names, one under a domain (a hosts
    // file holds the domain alone), one allowed already, one a list excepts.
    for (const char* name : {"other.example", "sub.ads.example", "pixel.example", "ok.ads.example"})
        blocking->Allow(name);
    EXPECT_EQ(2u, Calls.size());
    blocking->Disallow("other.example");
    blocking->Disallow("ok.ads.example");
    EXPECT_EQ(2u, Calls.size());

    blocking->Disallow("pixel.example");
    EXPECT_EQ(3u, Calls.size());
    EXPECT_EQ((V{"ads.example", "pixel.example"}), BlockNames());

    // A refused password: the host is allowed, the block is not written; allowing it again writes it.
    Helper->Refusal = "not authorized";
    EXPECT_THROW(blocking->Allow("pixel.example"), EBlocklist);
    EXPECT_EQ((V{"ads.example", "pixel.example"}), BlockNames());
    Helper->Refusal.clear();
    blocking->Allow("pixel.example");
    EXPECT_EQ((V{"ads.example"}), BlockNames());
    EXPECT_THROW(blocking->Disallow("never.allowed"), EBlocklist);
    EXPECT_THROW(blocking->Allow("bad name"), EBlocklist);
}

TEST_F(BlockingTest, TheUsersBlockedHostsJoinTheBlockAndExcludeTheAllowedOnes) {
    auto blocking = Blocking();
    // With no block in place: remembered; a block of them alone needs no list.
    blocking->Block("Own.Example.");
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ((V{"own.example"}), blocking->State().Blocked);
    blocking->Apply();
    EXPECT_EQ((V{"own.example"}), BlockNames());
    blocking->Unblock("own.example");
    EXPECT_TRUE(BlockNames().empty()) << "the last one goes out of the block too";
    EXPECT_TRUE(blocking->Status().UpToDate);

    blocking->Apply({List});
    const std::size_t applied = Calls.size();
    // A list's exception and a name already in the block as a domain.
    blocking->Block("ok.ads.example");
    blocking->Block("ads.example");
    EXPECT_EQ((V{"ads.example", "pixel.example", "ok.ads.example"}), BlockNames());
    EXPECT_EQ(applied + 1, Calls.size()) << "ads.example changes nothing written";
    EXPECT_EQ("ok.ads.example is blocked, by you (a host you blocked) (ok.ads.example and everything under it)\n",
              HostCheckText(blocking->Check("ok.ads.example")));

    // Allowed and blocked exclude each other, both ways.
    blocking->Allow("ok.ads.example");
    EXPECT_EQ((V{"ads.example"}), blocking->State().Blocked);
    EXPECT_EQ((V{"ok.ads.example"}), blocking->State().Allowed);
    EXPECT_EQ((V{"ads.example", "pixel.example"}), BlockNames());
    blocking->Block("ok.ads.example");
    EXPECT_TRUE(blocking->State().Allowed.empty());
    EXPECT_EQ((V{"ads.example", "ok.ads.example"}), blocking->State().Blocked);

    blocking->Unblock("OK.ads.example");
    EXPECT_EQ((V{"ads.example", "pixel.example"}), BlockNames());
    EXPECT_THROW(blocking->Unblock("ok.ads.example"), EBlocklist);
    for (const char* refused : {"localhost", "x.localhost", "bad name", ""})
        EXPECT_THROW(blocking->Block(refused), EBlocklist) << refused;
    EXPECT_EQ((V{"ads.example"}), blocking->State().Blocked);

    // With the module the index holds it with everything under it.
    InstallModule();
    blocking->Block("own.example");
    EXPECT_EQ("subtree ads.example\nallowed ok.ads.example\nsubtree own.example\nexact pixel.example\n",
              Calls.back().Input);
    EXPECT_EQ(0u, HostCheckText(blocking->Check("deep.own.example")).find("deep.own.example is blocked, by you (a host you blocked)"));
}

TEST_F(BlockingTest, ASourceThatCannotBeReadLeavesTheOthersToBlock) {
    auto blocking = Blocking();
    const std::string missing = Folder.Path + "/missing.txt";
    const TBlockPlan plan = blocking->Apply({missing, List});
    EXPECT_EQ((V{"ads.example", "pixel.example"}), BlockNames());
    ASSERT_EQ(2u, plan.Counts.size());
    EXPECT_NE(std::string::npos, plan.Counts[0].Refused.find("cannot read " + missing)) << plan.Counts[0].Refused;
    EXPECT_EQ(0, plan.Counts[0].Domains + plan.Counts[0].Names);
    EXPECT_TRUE(plan.Counts[1].Refused.empty());
    EXPECT_TRUE(blocking->State().Sources[0].LastRead.empty()) << "never read";
    // Alone it would empty the block: refused, the block stays.
    EXPECT_THROW(blocking->Apply({missing}), EBlocklist);
    EXPECT_EQ((V{"ads.example", "pixel.example"}), BlockNames());
}

TEST_F(BlockingTest, RemoveAndARefusedHelper) {
    auto blocking = Blocking();
    Helper->Refusal = "not authorized";
    EXPECT_THROW(blocking->Apply({List}), EBlocklist);
    EXPECT_EQ(kForeign, Hosts());
    TBlockingState state = blocking->State();
    EXPECT_EQ(1u, state.Sources.size()) << "the choice is kept for the next try";
    EXPECT_EQ(TBlockRoute::None, state.Written.Route);
    EXPECT_EQ("Blocking: off", BlockingSummary(blocking->Status()));

    Helper->Refusal.clear();
    blocking->Apply();
    EXPECT_EQ(TBlockRoute::Hosts, blocking->State().Written.Route);
    blocking->Remove();
    EXPECT_EQ((V{"remove"}), Calls.back().Arguments);
    EXPECT_EQ(kForeign, Hosts());
    state = blocking->State();
    EXPECT_EQ(TBlockRoute::None, state.Written.Route);
    EXPECT_EQ(1u, state.Sources.size());
    const TBlockingStatus status = blocking->Status();
    EXPECT_EQ(TBlockRoute::None, status.Route);
    EXPECT_EQ("Blocking: off", BlockingSummary(status));
    // Allowing with no block in place writes nothing.
    blocking->Allow("ads.example");
    EXPECT_EQ((V{"remove"}), Calls.back().Arguments);
}

// The real client on stand-ins for the helper (run through env(1) where
// pkexec would ask for the password): what it feeds arrives whole, what the
// helper says becomes the error, and a helper that ends without reading all
// of a large input does not end this process (SIGPIPE left as it comes).
TEST(RootHelperClient, FeedsTheInputAndTellsTheHelpersReason) {
    TempFolder folder;
    const auto script = [&folder](const char* name, const std::string& body) {
        const std::string path = folder.File(name, "#!/bin/sh\n" + body);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    };
    std::signal(SIGPIPE, SIG_DFL);
    const std::string input(4u << 20, 'x');
    TRootHelperClient taking(script("taking", "cat >'" + folder.Path + "/got'; echo \"$@\" >'" + folder.Path +
                                                  "/arguments'\n"),
                             "/usr/bin/env");
    taking.Run({"apply", "127.0.0.1"}, input);
    EXPECT_EQ(input, folder.Read("got"));
    EXPECT_EQ("apply 127.0.0.1\n", folder.Read("arguments"));
    TRootHelperClient refusing(script("refusing", "echo 'blinket-hosts-helper: line 1 is not a host name' >&2\nexit 1\n"),
                               "/usr/bin/env");
    try {
        refusing.Run({"apply", "127.0.0.1"}, input);
        ADD_FAILURE() << "no error";
    } catch (const EBlocklist& e) {
        EXPECT_EQ("blinket-hosts-helper: line 1 is not a host name", e.Message);
    }
    TRootHelperClient missing(folder.Path + "/none", folder.Path + "/none");
    EXPECT_THROW(missing.Run({"remove"}, {}), EBlocklist);
}

TEST(BlockRoutes, TheHostsLineListsBlinket) {
    const struct {
        const char* text;
        bool listed;
    } cases[] = {
        {"hosts: files blinket [NOTFOUND=return] dns\n", true},
        {"hosts:files mdns4_minimal [NOTFOUND=return] blinket dns\n", true},
        {"  hosts:\tfiles\tblinket\n", true},
        {"hosts: files dns\n", false},
        {"hosts: files blinketx dns\n", false},
        {"hosts: files [blinket=return] dns\n", false},
        {"# hosts: files blinket\nhosts: files dns\n", false},
        {"hosts: files dns # blinket\n", false},
        {"networks: files blinket\nhosts: files dns\n", false},
        {"ghosts: blinket\n", false},
        // glibc keeps the last hosts: line
        {"hosts: files blinket\nhosts: files dns\n", false},
        {"hosts: files dns\nhosts: files blinket dns\n", true},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.listed, NsswitchListsBlinket(c.text)) << c.text;
}

TEST_F(BlockingTest, WithTheModuleTheIndexIsWrittenAndTheHostsBlockTakenOut) {
    auto blocking = Blocking();
    blocking->Apply({List});
    ASSERT_EQ((V{"ads.example", "pixel.example"}), BlockNames());
    EXPECT_FALSE(blocking->Status().SystemRoute);

    InstallModule();
    TBlockingStatus status = blocking->Status();
    EXPECT_TRUE(status.SystemRoute);
    EXPECT_EQ(TBlockRoute::Hosts, status.Route);
    EXPECT_TRUE(status.Matches);
    EXPECT_FALSE(status.UpToDate);
    EXPECT_NE(std::string::npos, status.Mismatch.find("the name-service module is installed now")) << status.Mismatch;

    const TBlockPlan plan = blocking->Apply();
    EXPECT_EQ(TBlockRoute::System, plan.Route);
    EXPECT_EQ((V{"index", plan.Address}), Calls.back().Arguments);
    // The exception under the domain stays in: it lifts a block.
    EXPECT_EQ("subtree ads.example\nallowed ok.ads.example\nexact pixel.example\n", Calls.back().Input);
    EXPECT_EQ(1, plan.Domains);
    EXPECT_EQ(1, plan.Names);
    EXPECT_EQ(1, plan.Allowed);
    EXPECT_EQ(kForeign, Hosts()) << "the old block is out of /etc/hosts";
    ASSERT_TRUE(HasIndex());
    EXPECT_EQ(std::filesystem::perms(0644), std::filesystem::status(Paths.Index).permissions());

    status = blocking->Status();
    EXPECT_EQ(TBlockRoute::System, status.Route);
    EXPECT_FALSE(status.HasBlock);
    EXPECT_TRUE(status.HasIndex);
    EXPECT_TRUE(status.Matches);
    EXPECT_TRUE(status.UpToDate) << status.Mismatch;
    EXPECT_EQ("Blocking: 1 domain and everything under it, 1 name", BlockingSummary(status));
    EXPECT_EQ("www.ads.example is blocked, by " + List + " line 2: ||ads.example^ (ads.example and everything under it)\n",
              HostCheckText(blocking->Check("www.ads.example")));
    EXPECT_EQ(0u, HostCheckText(blocking->Check("x.ok.ads.example")).find("x.ok.ads.example is not blocked: allowed by "));

    // Allowing a name under a domain changes what the index blocks: written again.
    const std::size_t calls = Calls.size();
    blocking->Allow("cdn.ads.example");
    EXPECT_EQ(calls + 1, Calls.size());
    EXPECT_EQ(0u, HostCheckText(blocking->Check("img.cdn.ads.example")).find("img.cdn.ads.example is not blocked: allowed by you"));

    // A damaged index blocks nothing; the status says it is not Blinket's.
    const std::string index = Folder.Read("index/blocked.index");
    Folder.File("index/blocked.index", index.substr(0, index.size() - 1));
    status = blocking->Status();
    EXPECT_FALSE(status.Matches);
    EXPECT_NE(std::string::npos, status.Mismatch.find("the index is not the one Blinket wrote last")) << status.Mismatch;
    EXPECT_EQ("Blocking: by an index Blinket did not write", BlockingSummary(status));
    EXPECT_FALSE(blocking->Check("ads.example").Blocked);
    Folder.File("index/blocked.index", index);

    // Without the module the index blocks nothing.
    InstallModule(false);
    status = blocking->Status();
    EXPECT_EQ(TBlockRoute::None, status.Route);
    EXPECT_NE(std::string::npos, status.Mismatch.find("module that reads it is not installed")) << status.Mismatch;
    InstallModule();

    blocking->Remove();
    EXPECT_FALSE(HasIndex());
    EXPECT_EQ(kForeign, Hosts());
    EXPECT_EQ("Blocking: off", BlockingSummary(blocking->Status()));

    // And back to /etc/hosts: the hosts route takes the index away.
    blocking->Apply();
    EXPECT_TRUE(HasIndex());
    InstallModule(false);
    blocking->Apply();
    EXPECT_FALSE(HasIndex());
    EXPECT_EQ((V{"ads.example", "pixel.example"}), BlockNames());
}

TEST_F(BlockingTest, CheckSaysWhichRuleOfWhichSource) {
    const std::string second = Folder.File("second.txt", "! hosts\n0.0.0.0 x.ok.ads.example\n||ok.ads.example^\n");
    auto blocking = Blocking();
    blocking->SetSources({List, second});
    blocking->Allow("user.ads.example");
    const struct {
        const char* name;
        const char* text;
    } offCases[] = {
        {"ads.example", "ads.example is not blocked: blocking is off; " /* then the rule */},
    };
    for (const auto& c : offCases)
        EXPECT_EQ(0u, HostCheckText(blocking->Check(c.name)).find(c.text)) << HostCheckText(blocking->Check(c.name));

    blocking->Apply();
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"ADS.example.", "ads.example is blocked, by " + List + " line 2: ||ads.example^ (ads.example and everything under it)\n"},
        {"pixel.example", "pixel.example is blocked, by " + List + " line 4: 0.0.0.0 pixel.example (pixel.example alone)\n"},
        {"www.ads.example", "www.ads.example is not blocked: " + List +
                                " line 2: ||ads.example^ names ads.example and everything under it, but /etc/hosts holds "
                                "ads.example alone (the name-service module, which blocks subdomains, is not installed)\n"},
        {"ok.ads.example", "ok.ads.example is not blocked: allowed by " + List + " line 5: @@||ok.ads.example^ "
                           "(ok.ads.example and everything under it), over " + second +
                           " line 3: ||ok.ads.example^ (ok.ads.example and everything under it)\n"},
        {"x.ok.ads.example", "x.ok.ads.example is blocked, by " + second + " line 2: 0.0.0.0 x.ok.ads.example "
                             "(x.ok.ads.example alone)\n"},
        {"user.ads.example", "user.ads.example is not blocked: allowed by you (an allowed host) (user.ads.example and "
                             "everything under it), over " + List + " line 2: ||ads.example^ (ads.example and "
                             "everything under it)\n"},
        {"track.example", "track.example is not blocked: no source names it or a domain above it\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, HostCheckText(blocking->Check(c.name)));
    EXPECT_THROW(blocking->Check("not a name"), EBlocklist);

    // A source changed since: the answer tells the block in place from what the sources say now.
    Folder.File("second.txt", "||track.example^\n");
    EXPECT_EQ("track.example is not blocked by the block in place, but the sources block it now: " + second +
                  " line 1: ||track.example^ (track.example and everything under it)\n"
                  "note: the sources give another block than the one in place (they changed since it was written); "
                  "apply to bring it up to date\n",
              HostCheckText(blocking->Check("track.example")));
    const std::string text = HostCheckText(blocking->Check("x.ok.ads.example"));
    EXPECT_EQ("x.ok.ads.example is blocked by the block in place, but the sources no longer block it: allowed by " +
                  List + " line 5: @@||ok.ads.example^ (ok.ads.example and everything under it), over " + List +
                  " line 2: ||ads.example^ (ads.example and everything under it)\n",
              text.substr(0, text.find('\n') + 1));

    // The command refuses what is not a host name before it reads anything
    // (what it prints, blocking_test.py shows on a private /etc/hosts).
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(1, HostsCommand({"check", "bad\x1b"}, Settings, out, err));
    EXPECT_EQ(2, HostsCommand({"check"}, Settings, out, err));
    EXPECT_EQ(2, HostsCommand({"check", "a.example", "b.example"}, Settings, out, err));
    std::rewind(err);
    char line[512] = "";
    EXPECT_NE(nullptr, std::fgets(line, sizeof line, err));
    EXPECT_STREQ("blinket hosts check: not a host name: bad\\x1b\n", line);
    std::fclose(out);
    std::fclose(err);
}

}  // namespace
