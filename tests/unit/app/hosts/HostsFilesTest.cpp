// What the root helper is built from, on text and on files in a folder of the
// test's own: the hosts file around the block, the block's text, bounded
// reading of a list, the rewrite of a hosts file, and printing outside text.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/hosts/BoundedRead.h"
#include "app/hosts/HostName.h"
#include "app/hosts/HostsFile.h"
#include "app/hosts/HostsFileWriter.h"
#include "app/hosts/HostsHelper.h"
#include "tests/support/TempFolder.h"

using namespace blinket;
using blinket::test::TempFolder;

namespace {

using V = std::vector<std::string>;

// Four lines, each ending in a newline: the BEGIN marker, two hosts lines and the END marker. The
// line numbers in the torn block messages and the expectations that cut off the last character
// depend on this shape.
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
        // The outside text must come first and unchanged. Where it has no final newline, the join
        // puts one before the block and leaves the block's own last newline off; that is how
        // splitting can later tell that the file had none.
        EXPECT_EQ(0u, with.find(text)) << text;
        const THostsFileText again = SplitHostsFile(with);
        EXPECT_TRUE(again.HasBlock);
        EXPECT_EQ((V{"a.example", "b.example"}), again.Blocked);
        EXPECT_EQ(text, again.Outside) << text;
        // Joining replaces rather than adds: the same block put in again gives the same bytes, so
        // repeated runs do not make the file grow.
        EXPECT_EQ(with, JoinHostsFile(again, kBlock)) << "a second block replaces the first";
        EXPECT_EQ(text, JoinHostsFile(again, "")) << "taken out, the text is as before";
    }
}

TEST(HostsFile, BlockInTheMiddleAndTwoBlocks) {
    const std::string middle = "a\n" + kBlock + "b\n";
    // Splitting takes the block out and remembers where it stood, so that a later join can put
    // another one between a and b instead of at the end.
    const THostsFileText parts = SplitHostsFile(middle);
    EXPECT_EQ("a\nb\n", parts.Outside);
    const std::string other = HostsBlock(V{"c.example"}, "192.0.2.80");
    EXPECT_EQ("a\n" + other + "b\n", JoinHostsFile(parts, other)) << "the new block goes where the old one was";
    // Appended twice by hand (`… | sudo tee -a`): one block comes back.
    const THostsFileText twice = SplitHostsFile("a\n" + kBlock + "b\n" + kBlock);
    // Both blocks are gone from the outside text, and the new one goes where the first stood, not
    // where the second did.
    EXPECT_EQ("a\nb\n", twice.Outside);
    EXPECT_EQ("a\n" + other + "b\n", JoinHostsFile(twice, other));
}

// Markers that do not pair up are not guessed at: the message names the
// marker's line and what to mend by hand.
TEST(HostsFile, ATornBlockIsRefusedWithWhatToMend) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"a\n# BEGIN blinket: 2\n127.0.0.1 a.example\nb\n",
         "/etc/hosts holds a torn blinket block (an older Blinket's or a hand edit's): line 2 (# BEGIN blinket: 2) "
         "begins it, but no \"# END blinket\" line ends it. Mend it by hand: delete that block's lines from line 2 on, "
         "or put a line \"# END blinket\" after its last line"},
        {"a\r\nb\r\n127.0.0.1 a.example\r\n# END blinket\r\nc\r\n",
         "/etc/hosts holds a torn blinket block (an older Blinket's or a hand edit's): line 4 (# END blinket) ends "
         "it, but no \"# BEGIN blinket\" line before it begins it. Mend it by hand: delete that block's lines up to "
         "line 4, or put a line \"# BEGIN blinket\" before its first line"},
        {"a\n" + kBlock + "# END blinket",
         "/etc/hosts holds a torn blinket block (an older Blinket's or a hand edit's): line 6 (# END blinket) ends "
         "it, but no \"# BEGIN blinket\" line before it begins it. Mend it by hand: delete that block's lines up to "
         "line 6, or put a line \"# BEGIN blinket\" before its first line"},
        {"# BEGIN blinket: old\x1b[2J\n127.0.0.1 a.example\n" + kBlock + "b\n",
         "/etc/hosts holds a torn blinket block (an older Blinket's or a hand edit's): line 1 (# BEGIN blinket: "
         "old\\x1b[2J) begins it, but no \"# END blinket\" line ends it before line 3 (# BEGIN blinket: 2 blocked "
         "hosts sent to 127.0.0.1) begins another. Mend it by hand: delete that block's lines from line 1 on, or put "
         "a line \"# END blinket\" after its last line"},
    };
    for (const auto& c : cases) {
        try {
            SplitHostsFile(c.text);
            ADD_FAILURE() << c.text;
        } catch (const EBlocklist& e) {
            EXPECT_EQ(c.message, e.Message);
        }
    }
    try {
        // The second argument is the file name the message gives; without it the message says
        // /etc/hosts, as in the cases above.
        SplitHostsFile("# END blinket\n", "/etc/hosts.d/real");
        ADD_FAILURE();
    } catch (const EBlocklist& e) {
        EXPECT_EQ(0u, e.Message.find("/etc/hosts.d/real holds a torn blinket block")) << e.Message;
    }
    // A marker's text that only looks like one stays a line of the file's own.
    const std::string lookalike = "# END blinket \n## BEGIN blinket\n# end blinket\n";
    // A trailing space, a doubled # and small letters each keep a line from being a marker. Were
    // one of them taken for a marker, this text would be refused as torn.
    EXPECT_EQ(lookalike, SplitHostsFile(lookalike).Outside);
}

TEST(HostsBlock, BlockFor127001) {
    // The exact text matters because splitting finds the block again by these marker lines. The
    // number in the first one is the count of names.
    EXPECT_EQ("# BEGIN blinket: 2 blocked hosts sent to 127.0.0.1\n127.0.0.1 a.example\n127.0.0.1 b.example\n"
              "# END blinket\n",
              HostsBlock(V{"a.example", "b.example"}, "127.0.0.1"));
}

TEST(BoundedRead, ReadingIsBounded) {
    TempFolder folder;
    EXPECT_EQ("a.example\n", ReadListFile(folder.File("list.txt", "a.example\n")));
    // The limit is inclusive: 100 bytes pass with a limit of 100, and the next line shows that 101
    // are refused rather than cut short.
    EXPECT_EQ(std::string(100, 'x'), ReadListFile(folder.File("full.txt", std::string(100, 'x')), 100));
    EXPECT_THROW(ReadListFile(folder.File("over.txt", std::string(101, 'x')), 100), EBlocklist);
    // This device has no end, so only the size limit can stop the read.
    EXPECT_THROW(ReadListFile("/dev/zero", 1 << 20), EBlocklist);
    EXPECT_THROW(ReadListFile(folder.Path), EBlocklist);
    EXPECT_THROW(ReadListFile(folder.Path + "/missing.txt"), EBlocklist);

    // A FIFO whose writer stays silent: the read gives up instead of hanging.
    const std::string fifo = folder.Path + "/fifo";
    // Opening a FIFO for both reading and writing does not wait for a peer. While this descriptor
    // stays open, the reader finds a writer present and gets no end of file, which leaves the time
    // limit as the only way out.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // Both ends at once (Linux allows it): this test is the writer that stays.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // Some data goes in first, so the test covers a writer that starts and then falls silent, not
    // just one that never sends. Ten bytes fit in the pipe's buffer, so this write does not block.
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
    // An unusual mode, so that a newly created file with common permissions could not pass the
    // check below by chance.
    ASSERT_EQ(0, ::chmod(paths.Hosts.c_str(), 0604));
    RewriteHostsFile(paths, kBlock);
    // The original had no final newline, so one is added before the block and the block's last one
    // is dropped. The file ends without a newline as before, and taking the block out gives back
    // the exact bytes.
    EXPECT_EQ("127.0.0.1 localhost\n" + kBlock.substr(0, kBlock.size() - 1), folder.Read("hosts"));
    EXPECT_EQ("127.0.0.1 localhost", folder.Read("hosts.blinket-backup"));
    struct stat info {};
    ASSERT_EQ(0, ::stat(paths.Hosts.c_str(), &info));
    // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
    // sticky bits.
    EXPECT_EQ(0604u, info.st_mode & 07777);
    // Replacing the block keeps the backup of the file from before the first.
    const std::string other = HostsBlock(V{"c.example"}, "127.0.0.1");
    RewriteHostsFile(paths, other);
    EXPECT_EQ("127.0.0.1 localhost\n" + other.substr(0, other.size() - 1), folder.Read("hosts"));
    // The second rewrite must not refresh the backup: by then the file holds a block, and copying
    // it would lose the text from before the first one.
    EXPECT_EQ("127.0.0.1 localhost", folder.Read("hosts.blinket-backup"));
    RewriteHostsFile(paths, "");
    EXPECT_EQ("127.0.0.1 localhost", folder.Read("hosts"));
    // No temporary file is left beside it: hosts, backup, lock.
    EXPECT_EQ(3, std::distance(std::filesystem::directory_iterator(folder.Path), {}));
    // A hand-broken block is refused and the file left alone.
    folder.File("hosts", "a\n# BEGIN blinket\n");
    // The torn block is found before anything is written, so the BEGIN without an END is still
    // there byte for byte afterwards.
    EXPECT_THROW(RewriteHostsFile(paths, kBlock), EBlocklist);
    EXPECT_EQ("a\n# BEGIN blinket\n", folder.Read("hosts"));
}

TEST(HostsFileWriter, RemovesTheTemporariesKilledWritersLeftAndNothingElse) {
    TempFolder folder;
    THostsPaths paths{folder.File("hosts", "127.0.0.1 localhost\n"), folder.Path + "/hosts.blinket-backup",
                      folder.Path + "/lock"};
    // The pattern is a dot, the name of the file being replaced, ".blinket-" and six letters or
    // digits. In the third name the file itself starts with a dot, hence two dots.
    const std::vector<std::string> left = {".hosts.blinket-Ab12Cd", ".hosts.blinket-backup.blinket-zzzzzz",
                                           "..hosts.blinket-recovery.blinket-000000"};
    // Each name misses the pattern in one way: five characters at the end, seven, a dash among the
    // six, no leading dot, and a file the writer does not replace.
    const std::vector<std::string> kept = {".hosts.blinket-Ab12C", ".hosts.blinket-Ab12Cd7", ".hosts.blinket-Ab-2Cd",
                                           "hosts.blinket-Ab12Cd", ".other.blinket-Ab12Cd"};
    for (const std::string& name : left) folder.File(name, "a killed writer's");
    for (const std::string& name : kept) folder.File(name, "someone else's");
    std::vector<std::string> expected = kept;
    // Only root can give a file away, so this case runs only as root. The name fits the pattern
    // with its six letters, which leaves the owner as the one reason to keep it.
    if (::geteuid() == 0) {
        // Another user's file of the same pattern is not the writer's to remove.
        const std::string theirs = folder.File(".hosts.blinket-NotMin", "another user's");
        ASSERT_EQ(0, ::chown(theirs.c_str(), 1000, 1000));
        expected.push_back(".hosts.blinket-NotMin");
    }
    // Even a run that changes nothing tidies up.
    EXPECT_EQ("/hosts unchanged", RewriteHostsFile(paths, "").substr(folder.Path.size()));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path)) names.push_back(entry.path().filename());
    // The run adds only the lock: with no block to write there is no backup either. Both lists are
    // sorted because a folder is read in no fixed order.
    expected.insert(expected.end(), {"hosts", "lock"});
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, names);
}

TEST(HostsFileWriter, ALinkIsWrittenThroughWhenItLeadsToAFileOnlyRootMayWrite) {
    TempFolder folder;
    ASSERT_EQ(0, ::mkdir((folder.Path + "/hosts.d").c_str(), 0755));
    const std::string target = folder.File("hosts.d/real", "127.0.0.1 localhost\n");
    const std::string link = folder.Path + "/hosts";
    // The link's text is relative and so is resolved from the folder the link is in, not from the
    // working directory.
    ASSERT_EQ(0, ::symlink("hosts.d/real", link.c_str()));
    ASSERT_EQ(0, ::chmod(target.c_str(), 0640));
    THostsPaths paths{link, folder.Path + "/hosts.blinket-backup", folder.Path + "/lock"};
    // The report names the file that was really written, not the link. A plain rename over the
    // path would have replaced the link, which the next check rules out.
    EXPECT_EQ("block written to " + target, RewriteHostsFile(paths, kBlock));
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays";
    EXPECT_EQ("127.0.0.1 localhost\n" + kBlock, folder.Read("hosts.d/real"));
    struct stat info {};
    ASSERT_EQ(0, ::stat(target.c_str(), &info));
    EXPECT_EQ(0640u, info.st_mode & 07777);
    RewriteHostsFile(paths, "");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ("127.0.0.1 localhost\n", folder.Read("hosts.d/real"));

    // Where another user could write, nothing is written and the link stays.
    struct Case {
        // The text put into the link, relative to the test's folder. The outer variable of the
        // same name is the full path of the real file, and the mode or owner change goes to that
        // file whatever the link points at.
        std::string target;
        mode_t mode;
        const char* reason;
    };
    // Modes carry over from one row to the next. 0664 lets the group write and 0646 lets others.
    // 0755 in the third row is again set on the real file, not on the folder, which removes that
    // write permission; 0 in the fourth leaves it alone. When the row for uid 1000 comes, the
    // file's mode gives no reason to refuse, only its owner does.
    std::vector<Case> cases = {
        {"hosts.d/real", 0664, "may be written by other users"},
        {"hosts.d/real", 0646, "may be written by other users"},
        {"hosts.d", 0755, "is not a regular file"},
        {"hosts.d/missing", 0, "leads nowhere"},
    };
    // Last, as it gives the file away: 01000 stands for uid 1000's file.
    if (::geteuid() == 0) cases.push_back({"hosts.d/real", 01000, "belongs to uid 1000"});
    for (const Case& c : cases) {
        // The old link has to go first, as symlink fails when the name exists. Unlinking removes
        // the link itself, not the file it leads to.
        ASSERT_EQ(0, ::unlink(link.c_str()));
        ASSERT_EQ(0, ::symlink(c.target.c_str(), link.c_str()));
        if (c.mode == 01000) {
            ASSERT_EQ(0, ::chown(target.c_str(), 1000, 1000));
        } else if (c.mode != 0) {
            ASSERT_EQ(0, ::chmod(target.c_str(), c.mode));
        }
        try {
            RewriteHostsFile(paths, kBlock);
            ADD_FAILURE() << "written through a link to " << c.target << " " << c.mode;
        } catch (const EBlocklist& e) {
            EXPECT_NE(std::string::npos, e.Message.find(c.reason)) << e.Message;
        }
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ("127.0.0.1 localhost\n", folder.Read("hosts.d/real"));
    }
    // A folder another user may write holds no file root writes through a link.
    ASSERT_EQ(0, ::chmod(target.c_str(), 0644));
    // Takes the file back from uid 1000 after the root-only row. With mode 0644 and the right
    // owner, the folder's 0777 is the only thing left to refuse. Without root the owner does not
    // change.
    ASSERT_EQ(0, ::chown(target.c_str(), ::geteuid(), ::getegid()));
    ASSERT_EQ(0, ::chmod((folder.Path + "/hosts.d").c_str(), 0777));
    ASSERT_EQ(0, ::unlink(link.c_str()));
    ASSERT_EQ(0, ::symlink("hosts.d/real", link.c_str()));
    EXPECT_THROW(RewriteHostsFile(paths, kBlock), EBlocklist);
    EXPECT_EQ("127.0.0.1 localhost\n", folder.Read("hosts.d/real"));
}

TEST(HostsLock, HeldByAnotherChangeItIsWaitedForABoundedTimeThenRefused) {
    TempFolder folder;
    THostsPaths paths{folder.File("hosts", "127.0.0.1 localhost\n"), folder.Path + "/hosts.blinket-backup",
                      folder.Path + "/locks/lock"};
    paths.LockWaitSeconds = 1;
    // This first run makes the locks folder and the lock file, so the open below needs no O_CREAT,
    // and it puts in the block that the refused removal must leave in place.
    RewriteHostsFile(paths, kBlock);
    struct stat info {};
    ASSERT_EQ(0, ::stat((folder.Path + "/locks").c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 07777) << "the lock's folder is made for root alone";
    // Another change holds the lock (another open file: flock does not nest across them).
    const int held = ::open(paths.Lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, ::flock(held, LOCK_EX));
    try {
        RewriteHostsFile(paths, "");
        ADD_FAILURE() << "written while another change held the lock";
    } catch (const EBlocklist& e) {
        EXPECT_NE(std::string::npos, e.Message.find("another change of the block is running")) << e.Message;
        EXPECT_NE(std::string::npos, e.Message.find("try again")) << e.Message;
    }
    // Taking the block out was refused, so its END marker must still be in the file.
    EXPECT_NE(std::string::npos, folder.Read("hosts").find("# END blinket"));
    // The helper's index waits for the same lock, and gives up the same way.
    paths.Index = folder.Path + "/index/blocked.index";
    char* said = nullptr;
    std::size_t size = 0;
    std::FILE* err = ::open_memstream(&said, &size);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The input is /dev/null, an empty list, so the lock and not the entries decides the outcome.
    // The refusal comes back as exit status 1 with the message on err, not as an exception.
    EXPECT_EQ(1, HostsHelperMain({"index", "127.0.0.1"}, in, err, paths));
    // The text and size of a memory stream can be relied on only after a flush or close, so this
    // comes before said is read. The buffer then belongs to the caller, who frees it.
    std::fclose(err);
    ::close(in);
    EXPECT_NE(std::string::npos, std::string(said, size).find("another change of the block is running")) << said;
    std::free(said);
    EXPECT_FALSE(std::filesystem::exists(paths.Index));
    ::close(held);
    // Closing the only descriptor that held the flock released it, so the same removal now
    // succeeds.
    RewriteHostsFile(paths, "");
    EXPECT_EQ("127.0.0.1 localhost\n", folder.Read("hosts"));
}

TEST(HostsLock, ALockAnotherUserCouldTakeIsRefused) {
    TempFolder folder;
    const std::string hosts = folder.File("hosts", "127.0.0.1 localhost\n");
    const std::string open = folder.Path + "/open";
    ASSERT_EQ(0, ::mkdir(open.c_str(), 0700));
    // The mode is set with chmod because the one given to mkdir is reduced by the umask, which
    // would usually take the write permission for others away.
    ASSERT_EQ(0, ::chmod(open.c_str(), 01777));  // as /run/lock is
    const std::string linked = folder.Path + "/linked";
    ASSERT_EQ(0, ::mkdir(linked.c_str(), 0700));
    // The link leads to a name that does not exist. An open that follows links and creates files
    // would make it, which the last check of this test would notice.
    ASSERT_EQ(0, ::symlink((folder.Path + "/elsewhere").c_str(), (linked + "/lock").c_str()));
    // The third path uses the hosts file as if it were a folder, so no lock can be made there.
    std::vector<std::string> locks = {open + "/lock", linked + "/lock", hosts + "/lock"};
    if (::geteuid() == 0) {
        const std::string theirs = folder.Path + "/theirs";
        ASSERT_EQ(0, ::mkdir(theirs.c_str(), 0700));
        ASSERT_EQ(0, ::chown(theirs.c_str(), 65534, 65534));
        locks.push_back(theirs + "/lock");
    }
    for (const std::string& lock : locks) {
        THostsPaths paths{hosts, folder.Path + "/hosts.blinket-backup", lock};
        paths.LockWaitSeconds = 1;
        // Any Exception will do here, not just EBlocklist: what counts is that the rewrite stops
        // before the hosts file changes, whichever step refuses the lock.
        EXPECT_THROW(RewriteHostsFile(paths, kBlock), Exception) << lock;
        EXPECT_EQ("127.0.0.1 localhost\n", folder.Read("hosts")) << lock;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.Path + "/elsewhere")) << "the link was followed";
}

TEST(HostName, TheSystemsOwnNames) {
    char machine[256] = {};
    // One byte is held back so that the zeroed buffer still ends in a zero when the name is cut to
    // fit.
    ASSERT_EQ(0, ::gethostname(machine, sizeof machine - 1));
    std::string host = machine;
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The machine's name counts in full and up to its first dot, so box.lan would give box.lan and
    // box. Without a dot, find returns npos and substr gives the whole name again.
    for (const std::string& name : {std::string("localhost"), std::string("localhost.localdomain"), std::string("localhost4"),
                                    std::string("localhost4.localdomain4"), std::string("localhost6"),
                                    std::string("localhost6.localdomain6"), std::string("ip6-localhost"),
                                    std::string("ip6-loopback"), std::string("broadcasthost"), std::string("foo.localhost"),
                                    std::string("a.b.localhost"), host, host.substr(0, host.find('.'))})
        EXPECT_TRUE(IsSystemName(name)) << name;
    // Near misses: localhost counts as a whole last label, so neither mylocalhost nor
    // localhost.example matches, and one letter before or after the machine's name makes it
    // another name.
    for (const std::string& name : {std::string("localhost.example"), std::string("mylocalhost"), std::string("xlocalhost"),
                                    std::string("localhostx.example"), std::string("ads.example"),
                                    "x" + host, host + "x", std::string("localhost5")})
        EXPECT_FALSE(IsSystemName(name)) << name;
    // The helper's index takes none to block, and lets one be allowed.
    for (const char* entry : {"subtree localhost\n", "exact ip6-localhost\n", "subtree foo.localhost\n"})
        EXPECT_THROW(ParseIndexEntries(entry), EBlocklist) << entry;
    // Allowing a name blocks nothing, so the check on the system's names does not apply to that
    // rule.
    EXPECT_EQ(1u, ParseIndexEntries("allowed localhost\n").size());
}

// A domain stands for every name under it: one over a name of the system's
// own would take that name too.
TEST(HostName, DomainsOverTheSystemsOwnNames) {
    char machine[256] = {};
    ASSERT_EQ(0, ::gethostname(machine, sizeof machine - 1));
    std::string host = machine;
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const struct {
        std::string domain;
        // The system name the domain would take, which may be the domain itself, as a domain rule
        // covers its own name too.
        std::string own;  // empty: none under it
    } cases[] = {
        {"localdomain", "localhost.localdomain"},
        {"localdomain4", "localhost4.localdomain4"},
        {"localdomain6", "localhost6.localdomain6"},
        {"localhost", "localhost"},
        {"a.localhost", "a.localhost"},
        {"ip6-localhost", "ip6-localhost"},
        {host, host},
        {"example.localdomain", ""},
        {"host.localdomain", ""},
        {"domain", ""},
        {"ads.example", ""},
        {"x" + host, ""},
    };
    // localdomain is refused for the sake of localhost.localdomain below it, while
    // example.localdomain is merely beside that name and gives nothing. The word domain gives
    // nothing either, since only whole labels match.
    for (const auto& c : cases) EXPECT_EQ(c.own, SystemNameUnder(c.domain)) << c.domain;
    // The parent of a host name with a domain ("box.lan" under "lan").
    for (std::size_t dot = host.find('.'); dot != std::string::npos; dot = host.find('.', dot + 1))
        EXPECT_EQ(host, SystemNameUnder(host.substr(dot + 1))) << host;

    // The helper refuses such a subtree, yet takes the name exactly or allowed.
    for (const std::string& text : {std::string("subtree ads.example\nsubtree localdomain\n"),
                                    std::string("exact a.example\nsubtree localdomain6\n")}) {
        try {
            ParseIndexEntries(text);
            ADD_FAILURE() << text;
        } catch (const EBlocklist& e) {
            // Both checks look for a part that the two texts share: localhost.localdomain and
            // localhost6.localdomain6 both begin with localhost, and localdomain6 begins with
            // localdomain. The good first line shows that lines are counted from 1.
            EXPECT_EQ(0u, e.Message.find("line 2 is a domain over localhost")) << e.Message;
            EXPECT_NE(std::string::npos, e.Message.find(", a name of the system's own, never blocked: localdomain"))
                << e.Message;
        }
    }
    // An exact rule on localdomain takes that one name and not localhost.localdomain under it, so
    // it is accepted where the subtree is not.
    EXPECT_EQ(3u, ParseIndexEntries("exact localdomain\nallowed localdomain\nsubtree host.localdomain\n").size());
}

TEST(HostName, TerminalSafe) {
    EXPECT_EQ("plain text.example", TerminalSafe("plain text.example"));
    // The length 17 is given because the text holds a zero byte, where a plain C string would end.
    // The literal is split after \x9b, or the 2 would be read as part of the hex number. A
    // backslash is itself written as \x5c, so text that merely spells \x1b cannot be mistaken for
    // an escaped byte.
    EXPECT_EQ("\\x1b[31mred\\x07\\x0d\\x0a\\x00\\x9b2J\\x7f\\x5c", TerminalSafe(std::string("\x1b[31mred\a\r\n\0\x9b" "2J\x7f\\", 17)));
}

}  // namespace
