// The one file writer on files in a folder of the test's own: the text whole
// under its name, the mode asked for, a planted link replaced and never
// followed, nothing left beside the file whether the write works or fails.
#include "platform/rtl/ReplaceFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "tests/support/TempFolder.h"

namespace blinket {
namespace {

using test::TempFolder;

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &info)) << path;
    return info.st_mode & 07777;
}

TEST(ReplaceFile, WritesTheTextWholeWithTheModeAskedFor) {
    TempFolder folder;
    const std::string path = folder.Path + "/settings.conf";
    const mode_t umask = ::umask(022);
    struct Case {
        TReplaceOptions options;
        mode_t mode;
    };
    const Case cases[] = {
        {{}, 0600},
        {{.Mode = 0666}, 0644},  // less the umask
        {{.Mode = 0664, .ExactMode = true}, 0664},
        {{.Mode = 0640, .ExactMode = true, .SyncFolder = true}, 0640},
    };
    for (const Case& c : cases) {
        const std::string text = "text for mode " + std::to_string(c.mode) + "\n";
        ReplaceFile(path, text, c.options);
        EXPECT_EQ(text, folder.Read("settings.conf"));
        EXPECT_EQ(c.mode, ModeOf(path));
    }
    ::umask(umask);
    ReplaceFile(path, "");
    EXPECT_EQ("", folder.Read("settings.conf"));
    EXPECT_EQ(std::vector<std::string>{"settings.conf"}, Entries(folder.Path)) << "no temporary left beside it";
}

TEST(ReplaceFile, APlantedLinkIsReplacedAndNeverFollowed) {
    TempFolder folder;
    const std::string victim = folder.File("victim", "the victim's own\n");
    const std::string path = folder.Path + "/Hitlog.txt";
    ASSERT_EQ(0, ::symlink(victim.c_str(), path.c_str()));
    ReplaceFile(path, "the log\n", {.Mode = 0644});
    EXPECT_EQ("the log\n", folder.Read("Hitlog.txt"));
    EXPECT_EQ("the victim's own\n", folder.Read("victim"));
    EXPECT_FALSE(std::filesystem::is_symlink(path));
}

TEST(ReplaceFile, AFailedWriteLeavesThePathAndNoTemporary) {
    TempFolder folder;
    // A folder where the file should be: the rename fails.
    const std::string path = folder.Path + "/taken";
    ASSERT_EQ(0, ::mkdir(path.c_str(), 0700));
    folder.File("taken/inside", "kept\n");
    try {
        ReplaceFile(path, "text");
        ADD_FAILURE() << "a folder was replaced";
    } catch (const EOSError& e) {
        EXPECT_NE(std::string::npos, e.Message.find(path)) << e.Message;
    }
    EXPECT_EQ("kept\n", folder.Read("taken/inside"));
    EXPECT_EQ(std::vector<std::string>{"taken"}, Entries(folder.Path));
    // No folder at all: nothing is made.
    EXPECT_THROW(ReplaceFile(folder.Path + "/missing/file", "text"), EOSError);
    EXPECT_EQ(std::vector<std::string>{"taken"}, Entries(folder.Path));
}

TEST(ReplaceFile, RootGivesTheFileTheOwnerAskedFor) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives files away";
    TempFolder folder;
    const std::string path = folder.File("hosts", "old\n");
    ASSERT_EQ(0, ::chown(path.c_str(), 1000, 4));
    ASSERT_EQ(0, ::chmod(path.c_str(), 0664));
    struct stat info {};
    ASSERT_EQ(0, ::stat(path.c_str(), &info));
    ReplaceFile(path, "new\n", SameOwnerAndMode(info));
    struct stat now {};
    ASSERT_EQ(0, ::stat(path.c_str(), &now));
    EXPECT_EQ("new\n", folder.Read("hosts"));
    EXPECT_EQ(1000u, now.st_uid);
    EXPECT_EQ(4u, now.st_gid);
    EXPECT_EQ(0664u, now.st_mode & 07777);
    EXPECT_NE(info.st_ino, now.st_ino) << "replaced by a rename";
}

}  // namespace
}  // namespace blinket
