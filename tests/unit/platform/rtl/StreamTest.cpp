/*
 * Puts the memory, string and file streams and ForceOwnFolder through their public calls. The
 * memory tests carry one stream through a chain of steps, so each expected position or size
 * depends on the calls before it. The file tests work on real files in temporary folders: one
 * opens the same path again in different modes to see what each keeps, the other offers paths that
 * must be taken or refused.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/MemoryStream.h"
#include "tests/support/TempFolder.h"

using namespace blinket;

TEST(MemoryStream, ReadWriteSeekAndSize) {
    TMemoryStream stream;
    stream.WriteString("hello");
    EXPECT_EQ(5, stream.Position());
    EXPECT_EQ(5, stream.Size());
    char buffer[8] = {};
    EXPECT_EQ(0, stream.Read(buffer, 8));  // at the end
    stream.SetPosition(1);
    EXPECT_EQ(4, stream.Read(buffer, 8));  // short read answers the count
    EXPECT_EQ("ello", std::string(buffer, 4));
    // Three back from the end of five bytes: 5 - 3 = 2.
    EXPECT_EQ(2, stream.Seek(-3, TSeekOrigin::soEnd));
    EXPECT_THROW(stream.Seek(-1, TSeekOrigin::soBeginning), EInOutError);
    EXPECT_EQ(2, stream.Position());  // a failed seek moves nothing

    // Writing past the end extends with zero bytes.
    stream.SetPosition(7);
    stream.WriteString("!");
    // The write at 7 leaves a gap after the five old bytes: 5 and 6 become zero and "!" makes the
    // size 8. The length is passed because a string built from the bare literal would end at the
    // first zero byte.
    EXPECT_EQ(std::string("hello\0\0!", 8), stream.DataString());

    // Shrinking pulls the position back; growing keeps it.
    stream.SetSize(3);
    // The position stood at 8 after the write, past the new end.
    EXPECT_EQ(3, stream.Position());
    stream.SetSize(10);
    EXPECT_EQ(3, stream.Position());
    EXPECT_EQ(10, stream.Size());
    EXPECT_THROW(stream.SetSize(-1), ERangeError);

    char one;
    stream.SetPosition(10);
    // Read answers 0 at the end; ReadBuffer must fill the whole count or throw.
    EXPECT_THROW(stream.ReadBuffer(&one, 1), EInOutError);
}

TEST(MemoryStream, CopyFromAndStringStream) {
    TStringStream source("abcdef");
    TMemoryStream target;
    EXPECT_EQ(6, target.CopyFrom(source, 0));  // 0 = whole source from its start
    source.SetPosition(2);
    // Takes "cd" from position 2 and appends it, as the first copy left the target at 6.
    EXPECT_EQ(2, target.CopyFrom(source, 2));
    EXPECT_EQ("abcdefcd", target.DataString());
    // The source stands at 4 with two bytes left, too few for ten.
    EXPECT_THROW(target.CopyFrom(source, 10), EInOutError);
    source.SetPosition(4);
    EXPECT_EQ("ef", source.ReadRestAsString());
}

TEST(FileStream, CreateReadBackAndOpenErrors) {
    const auto dir = std::filesystem::temp_directory_path() / ("rtl-stream-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "f.bin").string();
    {
        TFileStream file(path, TFileMode::Create);
        file.WriteString("0123456789");
        file.SetSize(4);
        EXPECT_EQ(4, file.Size());
    }
    {
        TFileStream file(path, TFileMode::OpenRead);
        EXPECT_EQ("0123", file.ReadRestAsString());
        EXPECT_THROW(file.WriteString("x"), EInOutError);  // opened for reading only
    }
    {
        TFileStream file(path, TFileMode::Create);  // overwrite empties it
        EXPECT_EQ(0, file.Size());
    }
    try {
        TFileStream missing((dir / "missing").string(), TFileMode::OpenRead);
        FAIL() << "opened a missing file";
    } catch (const EInOutError& e) {
        EXPECT_NE(std::string::npos, e.Message.find("missing"));
        EXPECT_NE(std::string::npos, e.Message.find("No such file"));
    }
    // On Linux a read-only open() of a folder succeeds, so waiting for that call to fail would not
    // be enough here.
    EXPECT_THROW(TFileStream(dir.string(), TFileMode::OpenRead), EInOutError);
    std::filesystem::remove_all(dir);
}

TEST(FileStream, ForceOwnFolderMakesAFolderOnlyItsOwnerMayChange) {
    blinket::test::TempFolder top;
    // Under this umask a plain mkdir with 0755 would give 0700, so the check below tells the two
    // apart.
    const mode_t umask = ::umask(077);
    const std::string made = top.Path + "/index";
    ForceOwnFolder(made, 0755);
    ::umask(umask);
    struct stat info {};
    ASSERT_EQ(0, ::stat(made.c_str(), &info));
    EXPECT_EQ(0755u, info.st_mode & 07777) << "the mode exactly, whatever the umask";
    ForceOwnFolder(made, 0755);  // there already: taken as it is

    const std::string open = top.Path + "/open";
    ASSERT_EQ(0, ::mkdir(open.c_str(), 0700));
    // mkdir's mode is cut by the umask and chmod's is not, so the folder really is open to
    // everyone.
    ASSERT_EQ(0, ::chmod(open.c_str(), 01777));
    const std::string link = top.Path + "/link";
    // The link leads to a folder accepted just above, so the refusal is about the link itself.
    ASSERT_EQ(0, ::symlink(made.c_str(), link.c_str()));
    const std::string file = top.File("file", "");
    for (const std::string& refused : {open, link, file}) EXPECT_THROW(ForceOwnFolder(refused, 0700), EInOutError) << refused;
    EXPECT_THROW(ForceOwnFolder(top.Path + "/missing/below", 0700), EOSError);
    if (::geteuid() == 0) {
        // The mode is still 0755; the owner is what differs now.
        ASSERT_EQ(0, ::chown(made.c_str(), 65534, 65534));
        EXPECT_THROW(ForceOwnFolder(made, 0755), EInOutError) << "another user's";
    }
}
