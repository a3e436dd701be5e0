// The helper's commands on files of the test's own folder: the index's input
// checked line by line, the index written (folder 0755, file 0644, a whole
// file or the old one) with the hosts block taken out, apply taking the index
// away, remove taking both, and refusals that leave everything as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/hosts/EBlocklist.h"
#include "app/hosts/HostsFile.h"
#include "app/hosts/HostsHelper.h"
#include "app/nss/BlockIndex.h"
#include "tests/support/TempFolder.h"
#include "tests/unit/app/hosts/HelperInProcess.h"

using namespace blinket;
using blinket::test::TempFolder;

namespace {

namespace fs = std::filesystem;

// Each line is a rule word, one space and a name. A bad line throws EBlocklist, which names the
// line by its number counted from 1.
TEST(HostsHelper, IndexInputLineByLine) {
    const std::vector<TBlockEntry> entries = ParseIndexEntries("subtree ads.example\nexact x.example\nallowed ok.ads.example\n");
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("ads.example", entries[0].Name);
    EXPECT_EQ(TIndexRule::Subtree, entries[0].Rule);
    EXPECT_EQ(TIndexRule::Exact, entries[1].Rule);
    EXPECT_EQ(TIndexRule::Allowed, entries[2].Rule);
    EXPECT_TRUE(ParseIndexEntries("").empty());
    EXPECT_EQ(1u, ParseIndexEntries("exact a.example").size()) << "a last line without its newline";
    // A rule word must match exactly, in lower case too. The name is what follows the first space,
    // untrimmed, so a second space, a trailing space or a carriage return becomes part of it and
    // is refused. Control bytes come back escaped in the message: 0x1b as the four characters
    // \x1b, so they never reach a terminal raw.
    const struct {
        const char* text;
        const char* reason;
    } bad[] = {
        {"subtree\n", "line 1 is not a host name: "},
        {"subtree ads.example\n\n", "line 2 has no rule"},
        {"block ads.example\n", "line 1 has no rule (subtree, exact, allowed): block ads.example"},
        {"Subtree ads.example\n", "line 1 has no rule"},
        {"subtree ADS.example\n", "line 1 is not a host name: ADS.example"},
        {"subtree  ads.example\n", "line 1 is not a host name:  ads.example"},
        {"subtree ads.example \n", "line 1 is not a host name: ads.example "},
        {"exact a.example\nsubtree bad\x1b[31m.example\n", "line 2 is not a host name: bad\\x1b[31m.example"},
        {"exact 10.0.0.1\n", "line 1 is not a host name: 10.0.0.1"},
        {"exact a.example\r\n", "line 1 is not a host name: a.example\\x0d"},
    };
    // A row whose text is accepted falls through to ADD_FAILURE, so a missing exception fails just
    // as a wrong message does.
    for (const auto& c : bad) {
        try {
            ParseIndexEntries(c.text);
            ADD_FAILURE() << c.text;
        } catch (const EBlocklist& e) {
            // Position 0 means the message starts with the reason. Some rows give only that start,
            // so equality would be too strict.
            EXPECT_EQ(0u, e.Message.find(c.reason)) << e.Message;
        }
    }
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and a
// hosts file without a block.
class HostsHelperTest : public ::testing::Test {
protected:
    // Only the hosts file is created here. The index folder is left out on purpose, as the helper
    // has to make it. The members below are already built when this body runs, so kForeign and
    // Folder can be used.
    HostsHelperTest() {
        Paths.Hosts = Folder.File("hosts", kForeign);
        Paths.Backup = Folder.Path + "/hosts.backup";
        Paths.Lock = Folder.Path + "/lock";
        Paths.Index = Folder.Path + "/blinket-nss/blocked.index";
    }

    // The helper's exit status for arguments and input; what it said in Said.
    int Run(const std::vector<std::string>& arguments, const std::string& input = {}) {
        // Said holds the words of the last run alone; the move test compares it whole after a
        // second run.
        return blinket::test::RunHelperInProcess(arguments, input, Paths, Said);
    }

    std::string Index() const { return Folder.Read("blinket-nss/blocked.index"); }

    // The part of the hosts file that is not the helper's. It has to come through each command
    // unchanged.
    const std::string kForeign = "127.0.0.1 localhost\n";
    TempFolder Folder;
    THostsPaths Paths;
    std::string Said;
};

TEST_F(HostsHelperTest, IndexIsWrittenWholeAndTakesTheHostsBlockOut) {
    ASSERT_EQ(0, Run({"apply", "127.0.0.1"}, "ads.example\n")) << Said;
    // Shows that there is a block to take out. Without this, the comparison after the index
    // command would hold even if that command never touched the hosts file.
    ASSERT_TRUE(SplitHostsFile(Folder.Read("hosts")).HasBlock);

    ASSERT_EQ(0, Run({"index", "192.0.2.80"}, "subtree ads.example\nallowed ok.ads.example\nexact pixel.example\n"))
        << Said;
    EXPECT_EQ(kForeign, Folder.Read("hosts"));
    struct stat folder {}, file {};
    // lstat looks at the entry itself, so a symbolic link put in its place would not pass with its
    // target's mode.
    ASSERT_EQ(0, ::lstat((Folder.Path + "/blinket-nss").c_str(), &folder));
    ASSERT_EQ(0, ::lstat(Paths.Index.c_str(), &file));
    // The mask 07777 keeps the setuid, setgid and sticky bits as well, so none of them may be set
    // either.
    EXPECT_EQ(0755u, folder.st_mode & 07777);
    EXPECT_EQ(0644u, file.st_mode & 07777);
    EXPECT_EQ(::geteuid(), file.st_uid);
    const std::string bytes = Index();
    TBlockIndex index;
    ASSERT_EQ(TIndexProblem::None, TBlockIndex::Check(bytes.data(), bytes.size(), index));
    EXPECT_EQ(3u, index.Count());
    // Judge takes the length apart from the text. One name for each rule: below a subtree it
    // blocks, at an allowed name it passes, and below an exact name it passes because exact covers
    // no children.
    EXPECT_EQ(TIndexAnswer::Block, index.Judge("www.ads.example", 15).Answer);
    EXPECT_EQ(TIndexAnswer::Pass, index.Judge("ok.ads.example", 14).Answer);
    EXPECT_EQ(TIndexAnswer::Pass, index.Judge("x.pixel.example", 15).Answer);
    EXPECT_EQ(std::string("\xc0\x00\x02\x50", 4), std::string(reinterpret_cast<const char*>(index.Address()), 4));
    EXPECT_EQ(1u, std::distance(fs::directory_iterator(Folder.Path + "/blinket-nss"), fs::directory_iterator()))
        << "no temporary file left";

    // Refused input, a wrong address or command: the index stays as it was.
    for (const auto& [arguments, input] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"index", "127.0.0.1"}, "subtree ads.example\nexact bad..example\n"},
             {{"index", "127.0.0.1"}, "subtree ads.example\nfrob x.example\n"},
             {{"index", "10.0.0.1"}, "subtree ads.example\n"},
             {{"index"}, "subtree ads.example\n"},
             {{"index", "127.0.0.1", "/tmp/elsewhere"}, "subtree ads.example\n"}}) {
        // Two rows open with a good line before the bad one, so an index built from the good part
        // would show. Any row that got through would write one entry at another address and differ
        // from bytes, which holds three entries at 192.0.2.80.
        EXPECT_NE(0, Run(arguments, input)) << arguments.size();
        EXPECT_EQ(bytes, Index());
        EXPECT_EQ(kForeign, Folder.Read("hosts"));
    }
    // Bad input ends with status 1; wrong arguments end with 2, as the move test shows.
    EXPECT_EQ(1, Run({"index", "127.0.0.1"}, "exact bad..example\n"));
    EXPECT_NE(std::string::npos, Said.find(Paths.Index + " left as it was")) << Said;

    // apply takes the index away, remove takes both.
    ASSERT_EQ(0, Run({"apply", "127.0.0.1"}, "ads.example\n")) << Said;
    EXPECT_FALSE(fs::exists(Paths.Index));
    // Written anew because apply has just taken it away, so that remove has an index to delete.
    ASSERT_EQ(0, Run({"index", "127.0.0.1"}, "exact a.example\n")) << Said;
    ASSERT_EQ(0, Run({"remove"})) << Said;
    EXPECT_FALSE(fs::exists(Paths.Index));
    EXPECT_EQ(kForeign, Folder.Read("hosts"));
    ASSERT_EQ(0, Run({"remove"})) << "nothing to take out";
}

// An older Blinket's block in the hosts file moves into the index: its names
// exact, at its address, the file as it was before the block; again, nothing
// changes. A block that cannot be an index stays where it is.
TEST_F(HostsHelperTest, MoveTakesAnOlderBlockIntoTheIndex) {
    // The expected result is the text on both sides of the block joined together, so a foreign
    // line after the block must survive like the one before it.
    const std::string before = kForeign + "10.0.0.5 nas.lan\n";
    const std::string block = "# BEGIN blinket: 2 blocked hosts sent to the browser address 192.0.2.80\n"
                              "192.0.2.80 ads.example\n192.0.2.80 pixel.example\n# END blinket\n";
    Folder.File("hosts", kForeign + block + "10.0.0.5 nas.lan\n");
    ASSERT_EQ(0, Run({"move"})) << Said;
    EXPECT_EQ("blinket-hosts-helper: the 2 names of the block in " + Paths.Hosts + " moved to the index " +
                  Paths.Index + "; block taken out of " + Paths.Hosts + "\n",
              Said);
    EXPECT_EQ(before, Folder.Read("hosts"));
    const std::string bytes = Index();
    TBlockIndex index;
    ASSERT_EQ(TIndexProblem::None, TBlockIndex::Check(bytes.data(), bytes.size(), index));
    EXPECT_EQ(2u, index.Count());
    EXPECT_EQ(TIndexAnswer::Block, index.Judge("ads.example", 11).Answer);
    EXPECT_EQ(TIndexAnswer::Block, index.Judge("pixel.example", 13).Answer);
    EXPECT_EQ(TIndexAnswer::Pass, index.Judge("www.ads.example", 15).Answer) << "exact, as in the hosts file";
    // move is given no address, so this one can only come from the block's own lines.
    EXPECT_EQ(std::string("\xc0\x00\x02\x50", 4), std::string(reinterpret_cast<const char*>(index.Address()), 4));

    // Finding no block counts as success, and the index from the first move is kept, not replaced
    // by an empty one.
    ASSERT_EQ(0, Run({"move"})) << Said;
    EXPECT_EQ("blinket-hosts-helper: no block in " + Paths.Hosts + " to move; nothing changed\n", Said);
    EXPECT_EQ(before, Folder.Read("hosts"));
    EXPECT_EQ(bytes, Index());

    // In order: a block without its END line, two addresses in one block, a single address that is
    // not accepted, a second name on a line that is no host name, and a name the system needs for
    // itself.
    const struct {
        std::string block;
        const char* reason;
    } refused[] = {
        {"# BEGIN blinket\n127.0.0.1 ads.example\n", "holds a torn blinket block"},
        {"# BEGIN blinket\n127.0.0.1 a.example\n192.0.2.80 b.example\n# END blinket\n",
         "sends its names to 127.0.0.1 and others, not to 192.0.2.80 or 127.0.0.1 alone"},
        {"# BEGIN blinket\n10.0.0.9 a.example\n# END blinket\n", "sends its names to 10.0.0.9, not to"},
        {"# BEGIN blinket\n127.0.0.1 a.example bad\x1b.example\n# END blinket\n",
         "the block holds bad\\x1b.example, which is not a host name"},
        {"# BEGIN blinket\n127.0.0.1 localhost.localdomain\n# END blinket\n",
         "the block holds localhost.localdomain, a name of the system's own"},
    };
    // The index of the first move is still there, so each refusal has two files to leave alone:
    // the hosts file with its block, and that older index.
    for (const auto& c : refused) {
        const std::string text = kForeign + c.block;
        Folder.File("hosts", text);
        EXPECT_EQ(1, Run({"move"})) << c.block;
        EXPECT_NE(std::string::npos, Said.find(c.reason)) << Said;
        EXPECT_NE(std::string::npos, Said.find("; " + Paths.Hosts + " and " + Paths.Index + " left as it was\n"))
            << Said;
        EXPECT_EQ(text, Folder.Read("hosts"));
        EXPECT_EQ(bytes, Index());
    }
    EXPECT_EQ(2, Run({"move", "127.0.0.1"})) << "move takes nothing";
}

TEST_F(HostsHelperTest, AnIndexFolderOthersMayWriteIsRefused) {
    fs::create_directory(Folder.Path + "/blinket-nss");
    // Set in a separate step because the umask cuts the mode a new folder gets.
    fs::permissions(Folder.Path + "/blinket-nss", fs::perms(0777));
    EXPECT_EQ(1, Run({"index", "127.0.0.1"}, "exact a.example\n"));
    EXPECT_NE(std::string::npos, Said.find("may be written by another user")) << Said;
    EXPECT_FALSE(fs::exists(Paths.Index));

    // fs::remove deletes a folder only when it is empty, so this also relies on the refused run
    // having left nothing inside.
    fs::remove(Folder.Path + "/blinket-nss");
    fs::create_directory_symlink(Folder.Path, Folder.Path + "/blinket-nss");
    EXPECT_EQ(1, Run({"index", "127.0.0.1"}, "exact a.example\n"));
    EXPECT_NE(std::string::npos, Said.find("is not a folder")) << Said;
    // The link points at the test's own folder, so a helper that followed it would have written
    // the index here and not under blinket-nss.
    EXPECT_FALSE(fs::exists(Folder.Path + "/blocked.index"));
}

}  // namespace
