// The one file writer on files in a folder of the test's own: the text whole
// under its name, the mode asked for, a planted link replaced and never
// followed, nothing left beside the file whether the write works or fails;
// and the write in place of a mount point (a bind mount in a private mount
// namespace of a child process, root only) stopped dead after every byte and
// finished by the next writer.
#include "platform/rtl/ReplaceFile.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileStream.h"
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

// Runs body in a child process with a private mount namespace (so that its
// bind mounts stay there); what body returns (empty when all is well), or why
// it could not run. Root only.
std::string InPrivateMounts(const std::function<std::string()>& body) {
    int report[2];
    if (::pipe(report) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        std::string said;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            said = "no private mount namespace: " + SysErrorMessage(errno);
        else
            try {
                said = body();
            } catch (const std::exception& e) {
                said = std::string("raised: ") + e.what();
            }
        (void)WriteAll(report[1], said);
        ::_exit(0);
    }
    ::close(report[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += " (the child died)";
    return said;
}

// hosts bind-mounted from another file, as containers have it, in a tmpfs
// over folder (nothing there needs a disk: syncs cost nothing).
struct TMountedFile {
    std::string Folder;
    std::string Path = Folder + "/hosts";
    std::string Source = Folder + "/source";

    std::string Mount() const {
        if (::mount("tmpfs", Folder.c_str(), "tmpfs", 0, "size=16m,mode=0700") != 0)
            return "cannot mount a tmpfs: " + SysErrorMessage(errno);
        Set("");
        TempFolder::Write(Source, "");
        if (::mount(Source.c_str(), Path.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return "cannot bind " + Source + ": " + SysErrorMessage(errno);
        return {};
    }
    void Set(const std::string& text) const { TempFolder::Write(Path, text); }
    std::string Text() const { return TempFolder::ReadFile(Path); }
    bool HasCopy() const { return std::filesystem::exists(RecoveryCopyOf(Path)); }
    // What is beside the file besides itself and the mount's source.
    std::vector<std::string> Others() const {
        std::vector<std::string> others;
        for (const std::string& name : Entries(Folder))
            if (name != "hosts" && name != "source") others.push_back(name);
        return others;
    }
};

// How root writes /etc/hosts, in place at a mount point.
TReplaceOptions InPlace() {
    TReplaceOptions options = SystemFile(0644);
    options.InPlaceAtMountPoint = true;
    return options;
}

// Stops the process dead (as a kill does: nothing cleaned up) once this many
// bytes of a replacement are written.
std::size_t gBudget = 0;
constexpr int kStopped = 86;
bool WriteThenStop(int fd, std::string_view text) {
    const std::size_t now = std::min(gBudget, text.size());
    if (!WriteAll(fd, text.substr(0, now))) return false;
    gBudget -= now;
    if (gBudget == 0) ::_exit(kStopped);
    return true;
}

// ReplaceFile(path, text) in a child stopped after budget bytes; whether it was stopped.
bool StoppedAfter(std::size_t budget, const std::string& path, const std::string& text) {
    const pid_t child = ::fork();
    if (child == 0) {
        gBudget = budget;
        SetReplaceWriter(&WriteThenStop);
        try {
            ReplaceFile(path, text, InPlace());
        } catch (const Exception&) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == kStopped;
}

std::string Block(char letter, int names) {
    std::string block = "# BEGIN blinket\n";
    for (int i = 0; i < names; ++i) block += "127.0.0.1 " + std::string(1, letter) + std::to_string(i) + ".example\n";
    return block + "# END blinket\n";
}

TEST(ReplaceFileInPlace, StoppedAfterAnyByteTheNextWriterFinishesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
    const std::string before = "127.0.0.1 localhost\n# the admin's\n" + Block('a', 6) + "10.0.0.5 nas.lan\n";
    // The new text longer (the file grows past the old end) and shorter.
    const std::string texts[] = {"127.0.0.1 localhost\n# the admin's\n" + Block('b', 9) + "10.0.0.5 nas.lan\n",
                                 "127.0.0.1 localhost\n# the admin's\n" + Block('c', 2) + "10.0.0.5 nas.lan\n"};
    TempFolder folder;
    EXPECT_EQ("", InPrivateMounts([&] {
        TMountedFile file{folder.Path};
        if (std::string wrong = file.Mount(); !wrong.empty()) return wrong;
        for (const std::string& text : texts) {
            bool whole = false;
            for (std::size_t budget = 1; !whole; ++budget) {
                file.Set(before);
                const std::string at = " (stopped after " + std::to_string(budget) + " bytes)";
                whole = !StoppedAfter(budget, file.Path, text);
                const std::string left = file.Text();
                if (whole && left != text) return "the whole write left " + left;
                // Stopped: the file as it was, or a copy to finish it from.
                if (!whole && left != before && !file.HasCopy()) return "torn with no copy" + at + ": " + left;
                const bool finished = FinishInterruptedReplace(file.Path);
                const std::string expected = finished || whole ? text : before;
                if (file.Text() != expected) return "finished as " + file.Text() + at;
                if (file.HasCopy()) return "the copy stayed" + at;
                // The next writer removes what a stopped one left beside the file.
                ReplaceFile(file.Path, before, InPlace());
                if (!file.Others().empty()) return "left beside it" + at + ": " + file.Others()[0];
            }
        }
        return std::string();
    }));
}

TEST(ReplaceFileInPlace, AFileChangedSinceAWriteWasCutShortIsNotTaken) {
    if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
    TempFolder folder;
    EXPECT_EQ("", InPrivateMounts([&] {
        TMountedFile file{folder.Path};
        if (std::string wrong = file.Mount(); !wrong.empty()) return wrong;
        const std::string old = "127.0.0.1 localhost\n" + Block('a', 3);
        // Stopped early in the write in place: the first stop that leaves the copy.
        std::size_t budget = 1;
        for (; budget < 10000; budget += 40) {
            file.Set(old);
            if (StoppedAfter(budget, file.Path, "127.0.0.1 localhost\n" + Block('b', 30)) && file.HasCopy()) break;
        }
        if (!file.HasCopy()) return std::string("no stop left a copy");
        // Fixed by hand before the next writer came: neither text, nor a part of one.
        const std::string byHand = "127.0.0.1 localhost\n10.0.0.9 printer.lan\n";
        file.Set(byHand);
        try {
            FinishInterruptedReplace(file.Path);
            return std::string("a file changed by hand was overwritten");
        } catch (const EInOutError& e) {
            if (e.Message.find(RecoveryCopyOf(file.Path)) == std::string::npos) return "no word of the copy: " + e.Message;
        }
        if (file.Text() != byHand || !file.HasCopy()) return std::string("the file or the copy changed");
        // And no writer goes on over it until someone has looked.
        try {
            ReplaceFile(file.Path, old, InPlace());
        } catch (const EInOutError&) {
            return std::string();
        }
        return std::string("written over an unfinished write");
    }));
}

// The second write of a replacement (in place, after the recovery copy) fails
// half way, as a full disk would make it.
int gWrites = 0;
bool SecondWriteFails(int fd, std::string_view text) {
    if (++gWrites != 2) return WriteAll(fd, text);
    (void)WriteAll(fd, text.substr(0, text.size() / 2));
    errno = ENOSPC;
    return false;
}

TEST(ReplaceFileInPlace, AFailedWriteInPlacePutsTheOldTextBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
    TempFolder folder;
    EXPECT_EQ("", InPrivateMounts([&] {
        TMountedFile file{folder.Path};
        if (std::string wrong = file.Mount(); !wrong.empty()) return wrong;
        const std::string old = "127.0.0.1 localhost\n" + Block('a', 3) + "10.0.0.5 nas.lan\n";
        file.Set(old);
        SetReplaceWriter(&SecondWriteFails);
        try {
            ReplaceFile(file.Path, "127.0.0.1 localhost\n" + Block('b', 40), InPlace());
            return std::string("a failed write was taken for done");
        } catch (const EOSError& e) {
            if (e.ErrorCode != ENOSPC) return "another error: " + e.Message;
        }
        SetReplaceWriter(&WriteAll);
        if (file.Text() != old) return "left as " + file.Text();
        if (file.HasCopy() || !file.Others().empty()) return std::string("something left beside it");
        return std::string();
    }));
}

TEST(ReplaceFileInPlace, ADamagedRecoveryCopyIsRefusedAndKept) {
    TempFolder folder;
    const std::string path = folder.File("hosts", "127.0.0.1 localhost\n");
    EXPECT_FALSE(FinishInterruptedReplace(path)) << "no copy, nothing to finish";
    const std::string copy = RecoveryCopyOf(path);
    EXPECT_EQ(folder.Path + "/.hosts.blinket-recovery", copy);
    for (const std::string& damaged :
         {std::string("garbage"), std::string("blinket recovery copy\n5 5\nshort"),
          std::string("blinket recovery copy\n99999999999999 1\nx"), std::string("blinket recovery copy\n1 x\nab")}) {
        TempFolder::Write(copy, damaged);
        try {
            FinishInterruptedReplace(path);
            ADD_FAILURE() << "taken: " << damaged;
        } catch (const EInOutError& e) {
            EXPECT_NE(std::string::npos, e.Message.find("damaged")) << e.Message;
        }
        EXPECT_EQ("127.0.0.1 localhost\n", folder.Read("hosts"));
        EXPECT_TRUE(std::filesystem::exists(copy));
    }
    // A whole copy finishes a plain file as well (it was a mount point when cut short).
    TempFolder::Write(copy, "blinket recovery copy\n20 7\n127.0.0.1 localhost\nnew.tx\n");
    EXPECT_TRUE(FinishInterruptedReplace(path));
    EXPECT_EQ("new.tx\n", folder.Read("hosts"));
    EXPECT_FALSE(std::filesystem::exists(copy));
}

}  // namespace
}  // namespace blinket
