// The parts of blocking that work on text and plain files: the hosts file
// around the block, the remembered state, bounded reading of a list, the
// rewrite of a hosts file in a folder of the test's own, and the counts of
// the EasyPrivacy list Debian ships.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "Lib/System/BkGlobal.h"
#include "app/BlockingState.h"
#include "app/BlocklistFile.h"
#include "app/HostsBlock.h"
#include "app/HostsFile.h"
#include "app/HostsFileWriter.h"

using namespace blinket;

namespace {

using V = std::vector<std::string>;

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/blinket-block-XXXXXX";
        EXPECT_NE(::mkdtemp(pattern), nullptr);
        Path = pattern;
    }
    ~TempFolder() { std::filesystem::remove_all(Path); }
    std::string File(const std::string& name, const std::string& text) const {
        const std::string path = Path + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(Path + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string Path;
};

const std::string kBlock = HostsBlock(V{"a.example", "b.example"}, "127.0.0.1");

TEST(HostsFile, BlockInAndOutLeavesTheRestByteForByte) {
    const std::string texts[] = {
        "",
        "127.0.0.1 localhost\n",
        "127.0.0.1 localhost",                       // no final newline
        "127.0.0.1 localhost\r\n# \xc3\xa9\t\n\n",  // CRLF, bytes above ASCII, blank line
    };
    for (const std::string& text : texts) {
        const THostsFileText parts = SplitHostsFile(text);
        EXPECT_FALSE(parts.HasBlock);
        EXPECT_EQ(text, parts.Outside);
        const std::string with = JoinHostsFile(parts, kBlock);
        EXPECT_EQ(0u, with.find(text)) << text;
        const THostsFileText again = SplitHostsFile(with);
        EXPECT_TRUE(again.HasBlock);
        EXPECT_EQ((V{"a.example", "b.example"}), again.Blocked);
        EXPECT_EQ(text, again.Outside) << text;
        EXPECT_EQ(with, JoinHostsFile(again, kBlock)) << "a second block replaces the first";
        EXPECT_EQ(text, JoinHostsFile(again, "")) << "taken out, the text is as before";
    }
}

TEST(HostsFile, BlockInTheMiddleAndTwoBlocks) {
    const std::string middle = "a\n" + kBlock + "b\n";
    const THostsFileText parts = SplitHostsFile(middle);
    EXPECT_EQ("a\nb\n", parts.Outside);
    const std::string other = HostsBlock(V{"c.example"}, "192.0.2.80");
    EXPECT_EQ("a\n" + other + "b\n", JoinHostsFile(parts, other)) << "the new block goes where the old one was";
    // Appended twice by hand (`… | sudo tee -a`): one block comes back.
    const THostsFileText twice = SplitHostsFile("a\n" + kBlock + "b\n" + kBlock);
    EXPECT_EQ("a\nb\n", twice.Outside);
    EXPECT_EQ("a\n" + other + "b\n", JoinHostsFile(twice, other));
    // A BEGIN without its END is not guessed at.
    EXPECT_THROW(SplitHostsFile("a\n# BEGIN blinket: 2\n127.0.0.1 a.example\nb\n"), EBlocklist);
}

TEST(BlockingState, RoundTripAndBadFiles) {
    TBlockingState state;
    state.Sources.push_back({"easyprivacy", 42000, "2026-12-15 21:30 UTC", "", ""});
    state.Sources.push_back({"https://lists.example/hosts.txt", 12, "", "\"abc\"", "Tue, 15 Dec 2026 20:00:00 GMT"});
    state.Allowed = {"ok.example", "shop.example"};
    std::string problem;
    EXPECT_EQ(state, ParseBlockingState(BlockingStateText(state), problem));
    EXPECT_EQ(TBlockingState(), ParseBlockingState("# nothing yet\n\nfuture=1\n", problem));
    for (const char* bad : {"hosts=3\n", "source=a\nhosts=x\n", "source=a\nhosts=-1\n", "no equals\n", "=x\n"})
        EXPECT_FALSE(ParseBlockingState(bad, problem).has_value()) << bad;

    TempFolder folder;
    EXPECT_EQ(TBlockingState(), ReadBlockingState(folder.Path + "/missing.conf"));
    WriteBlockingState(folder.Path + "/sub/blocking.conf", state);
    EXPECT_EQ(state, ReadBlockingState(folder.Path + "/sub/blocking.conf"));
    EXPECT_THROW(ReadBlockingState(folder.File("bad.conf", "allow\n")), EBlocklist);
}

TEST(BlocklistFile, ReadingIsBounded) {
    TempFolder folder;
    EXPECT_EQ("a.example\n", ReadListFile(folder.File("list.txt", "a.example\n")));
    EXPECT_EQ(std::string(100, 'x'), ReadListFile(folder.File("full.txt", std::string(100, 'x')), 100));
    EXPECT_THROW(ReadListFile(folder.File("over.txt", std::string(101, 'x')), 100), EBlocklist);
    EXPECT_THROW(ReadListFile("/dev/zero", 1 << 20), EBlocklist);
    EXPECT_THROW(ReadListFile(folder.Path), EBlocklist);
    EXPECT_THROW(ReadListFile(folder.Path + "/missing.txt"), EBlocklist);

    // A FIFO whose writer stays silent: the read gives up instead of hanging.
    const std::string fifo = folder.Path + "/fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // Both ends at once (Linux allows it): this test is the writer that stays.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(10, ::write(writer, "a.example\n", 10));
    try {
        ReadListFile(fifo, 1 << 20, 1);
        ADD_FAILURE() << "a silent FIFO was read to its end";
    } catch (const EBlocklist& e) {
        EXPECT_NE(std::string::npos, e.Message.find("sent nothing for 1 seconds")) << e.Message;
    }
    ::close(writer);
}

TEST(HostsFileWriter, RewritesKeepingOwnerModeAndOneBackup) {
    TempFolder folder;
    THostsPaths paths{folder.File("hosts", "127.0.0.1 localhost"), folder.Path + "/hosts.blinket-backup",
                      folder.Path + "/lock"};
    ASSERT_EQ(0, ::chmod(paths.Hosts.c_str(), 0604));
    RewriteHostsFile(paths, kBlock);
    EXPECT_EQ("127.0.0.1 localhost\n" + kBlock.substr(0, kBlock.size() - 1), folder.Read("hosts"));
    EXPECT_EQ("127.0.0.1 localhost", folder.Read("hosts.blinket-backup"));
    struct stat info {};
    ASSERT_EQ(0, ::stat(paths.Hosts.c_str(), &info));
    EXPECT_EQ(0604u, info.st_mode & 07777);
    // Replacing the block keeps the backup of the file from before the first.
    const std::string other = HostsBlock(V{"c.example"}, "127.0.0.1");
    RewriteHostsFile(paths, other);
    EXPECT_EQ("127.0.0.1 localhost\n" + other.substr(0, other.size() - 1), folder.Read("hosts"));
    EXPECT_EQ("127.0.0.1 localhost", folder.Read("hosts.blinket-backup"));
    RewriteHostsFile(paths, "");
    EXPECT_EQ("127.0.0.1 localhost", folder.Read("hosts"));
    // No temporary file is left beside it: hosts, backup, lock.
    EXPECT_EQ(3, std::distance(std::filesystem::directory_iterator(folder.Path), {}));
    // A hand-broken block is refused and the file left alone.
    folder.File("hosts", "a\n# BEGIN blinket\n");
    EXPECT_THROW(RewriteHostsFile(paths, kBlock), EBlocklist);
    EXPECT_EQ("a\n# BEGIN blinket\n", folder.Read("hosts"));
}

// The list Debian's uBlock Origin package ships: every "||name^" rule with a
// plain name becomes a host (the oracle is a regular expression over the
// lines), the rest is counted.
TEST(HostsBlock, EasyPrivacyAsDebianShipsIt) {
    const std::vector<TOfferedList> lists = OfferedLists();
    std::string path;
    for (const TOfferedList& list : lists)
        if (list.Name == "easyprivacy") path = list.Path;
    if (path.empty()) GTEST_SKIP() << "webext-ublock-origin-firefox is not installed";
    const std::string text = ReadListFile(path);
    const THostsList list = ParseHostsList(text);

    const std::regex domainRule(R"(^\|\|([a-z0-9_.-]+)\^(\$.*)?$)", std::regex::icase);
    std::set<std::string> hosts;
    std::size_t rules = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '!' || line[0] == '[') continue;
        ++rules;
        std::smatch m;
        std::string name;
        if (std::regex_match(line, m, domainRule) && IsHostName(name = LowerCase(m[1].str()))) hosts.insert(name);
    }
    EXPECT_GT(hosts.size(), 30000u);
    EXPECT_EQ(hosts.size(), list.Names.size());
    EXPECT_EQ(hosts, std::set<std::string>(list.Names.begin(), list.Names.end()));
    EXPECT_EQ(rules, list.Names.size() + static_cast<std::size_t>(list.Duplicates) + list.Exceptions.size() +
                         static_cast<std::size_t>(list.Skipped) + list.Rejected.size())
        << "every rule is taken, an exception, skipped or rejected";
    std::printf("easyprivacy: %zu hosts, %zu exceptions, %d rules skipped, %zu rejected, %d duplicates\n",
                list.Names.size(), list.Exceptions.size(), list.Skipped, list.Rejected.size(), list.Duplicates);
}

}  // namespace
