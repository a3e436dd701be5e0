#include "app/ImageStore.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/ui/FileListBox.h"
#include "platform/ui/Label.h"
#include "tests/unit/app/AppFixture.h"

namespace blinket::test {
namespace {

std::string Text(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The type is found by looking for the endings anywhere in the path, and a later match replaces an
// earlier one: .jpg, then .png, then .gif. For "/h/art.png/images/a.jpg" the .jpg match gives way
// to the .png of the folder. Without a match the current type is returned, so the result can
// depend on the previous image.
TEST(ImageStoreRules, ContentTypeFor) {
    struct Case {
        const char* path;
        const char* current;
        const char* expected;
    } cases[] = {
        {"/h/images/A.jpg", "", "image/jpeg"},
        {"/h/images/a.png", "image/jpeg", "image/png"},
        {"/h/images/a.gif", "", "image/gif"},
        {"/h/images/PHOTO.JPG", "", ""},             // the rules are case-sensitive
        {"/h/images/PHOTO.JPG", "image/gif", "image/gif"},
        {"/h/images/mypng", "image/png", "image/png"},
        {"/h/images/x.png.gif", "", "image/gif"},
        {"/h/images/x.gif.jpg", "", "image/gif"},    // ".gif" is tested last
        {"/h/art.png/images/a.jpg", "", "image/png"},  // the folder counts too
        {"/h/art.png/images/a.gif", "", "image/gif"},
    };
    for (const Case& c : cases) EXPECT_EQ(TImageStore::ContentTypeFor(c.path, c.current), c.expected) << c.path;
}

TEST(ImageStoreRules, BlankGifIsTheTransparentPixel) {
    const TBytes& gif = TImageStore::BlankGif();
    ASSERT_EQ(gif.size(), 43u);
    EXPECT_EQ(Text(gif).substr(0, 6), "GIF89a");
    // A GIF ends with the trailer byte 3B, so this catches a truncated image.
    EXPECT_EQ(gif.back(), 0x3B);
}

TEST_F(AppFixture, FirstEntryOfTheSortedListIsServed) {
    // Written in the opposite order to the expected list, so the order of creation cannot pass for
    // sorting.
    PutImage("b.gif", "GIF");
    PutImage("A.jpg", "JPEG!");
    Start();
    EXPECT_EQ(Form->LB1->Items(), (std::vector<std::string>{"A.jpg", "b.gif"}));
    EXPECT_EQ(Form->LB1->ItemIndex(), 0);
    const TImageSnapshot image = Form->ImageStore().TakeImageSnapshot();
    EXPECT_EQ(Text(image.Bytes), "JPEG!");
    EXPECT_EQ(image.ContentType, "image/jpeg");
    EXPECT_EQ(Form->Label5->Caption(), "5 bytes");
    EXPECT_EQ(Form->ImageStore().ImageFileName(), Images() + "/A.jpg");
}

TEST_F(AppFixture, UnmatchedNamesKeepTheContentTypeTheyFound) {
    PutImage("PHOTO.JPG", "P");
    PutImage("mypng", "M");
    PutImage("x.gif", "G");
    PutImage("a.jpeg", "not listed");
    Start();
    // The sort ignores case: by byte value "PHOTO.JPG" would come before "mypng". The names
    // without a lowercase ending are listed all the same, but .jpeg is not.
    EXPECT_EQ(Form->LB1->Items(), (std::vector<std::string>{"mypng", "PHOTO.JPG", "x.gif"}));
    EXPECT_EQ(Form->ImageStore().TakeImageSnapshot().ContentType, "");  // mypng at start: no rule matched yet
    Form->LB1->ClickItem(2);
    EXPECT_EQ(Form->ImageStore().TakeImageSnapshot().ContentType, "image/gif");
    // Selecting x.gif first left image/gif behind, and PHOTO.JPG matches no rule, so it is served
    // under that type.
    Form->LB1->ClickItem(1);
    const TImageSnapshot photo = Form->ImageStore().TakeImageSnapshot();
    EXPECT_EQ(Text(photo.Bytes), "P");
    EXPECT_EQ(photo.ContentType, "image/gif");
    EXPECT_TRUE(Front.Boxes.empty());
}

TEST_F(AppFixture, AFolderPathContainingDotPngDecidesForJpgNames) {
    // The dot-png part sits in the home folder, above the images folder, which shows that the full
    // path takes part in the search.
    const std::string home = Home + "/art.png";
    std::filesystem::create_directories(home + "/images");
    std::ofstream(home + "/images/a.jpg") << "J";
    std::ofstream(home + "/images/b.gif") << "G";
    ::setenv("BLINKET_HOME", home.c_str(), 1);
    Start();
    EXPECT_EQ(Form->ImageStore().TakeImageSnapshot().ContentType, "image/png");
    Form->LB1->ClickItem(1);
    EXPECT_EQ(Form->ImageStore().TakeImageSnapshot().ContentType, "image/gif");
}

TEST_F(AppFixture, AZeroByteImageHasAnEmptyBody) {
    PutImage("empty.gif", "");
    Start();
    EXPECT_EQ(Form->Label5->Caption(), "0 bytes");
    EXPECT_TRUE(Form->ImageStore().TakeImageSnapshot().Bytes.empty());
}

TEST_F(AppFixture, MissingFolderIsCreatedWithTheIconAndABlankGif) {
    Start();
    EXPECT_EQ(ReadFile(Images() + "/Blinket.ico"), std::string({1, 2, 3, 4}));
    EXPECT_EQ(ReadFile(Images() + "/blank.gif"), Text(TImageStore::BlankGif()));
    // The icon lies in the same folder but is not offered as an image.
    EXPECT_EQ(Form->LB1->Items(), (std::vector<std::string>{"blank.gif"}));
    const TImageSnapshot image = Form->ImageStore().TakeImageSnapshot();
    EXPECT_EQ(image.Bytes, TImageStore::BlankGif());
    EXPECT_EQ(image.ContentType, "image/gif");
}

TEST_F(AppFixture, AnExistingFolderGetsNoIcon) {
    PutImage("a.gif", "G");
    Start();
    EXPECT_FALSE(std::filesystem::exists(Images() + "/Blinket.ico"));
    EXPECT_FALSE(std::filesystem::exists(Images() + "/blank.gif"));
}

TEST_F(AppFixture, RefreshSelectsTheFirstEntryOfTheFreshList) {
    PutImage("b.gif", "B");
    PutImage("c.gif", "C");
    Start();
    // Selecting the second entry first makes the later ItemIndex of 0 a real change and not a
    // leftover from Start.
    Form->LB1->ClickItem(1);
    EXPECT_EQ(Text(Form->ImageStore().TakeImageSnapshot().Bytes), "C");
    PutImage("a.gif", "AA");
    Form->RefreshImageList1->Click();
    EXPECT_EQ(Form->LB1->Items(), (std::vector<std::string>{"a.gif", "b.gif", "c.gif"}));
    EXPECT_EQ(Form->LB1->ItemIndex(), 0);
    EXPECT_EQ(Text(Form->ImageStore().TakeImageSnapshot().Bytes), "AA");
    EXPECT_EQ(Form->Label5->Caption(), "2 bytes");
}

TEST_F(AppFixture, SelectingReadsTheFileAgainEachTimeAndKeyUpToo) {
    PutImage("a.gif", "1");
    PutImage("b.gif", "B");
    Start();
    PutImage("a.gif", "22");
    // Start has already loaded "1". Going to the other entry and back forces a new read, which
    // must find "22".
    Form->LB1->ClickItem(1);
    Form->LB1->ClickItem(0);
    EXPECT_EQ(Text(Form->ImageStore().TakeImageSnapshot().Bytes), "22");
    PutImage("a.gif", "333");
    // A key release reads the selected file again although the selection has not moved.
    Form->LB1->KeyUp(38);
    EXPECT_EQ(Text(Form->ImageStore().TakeImageSnapshot().Bytes), "333");
    EXPECT_EQ(Form->Label5->Caption(), "3 bytes");
}

TEST_F(AppFixture, AReadOnlyImageCanBeMeasuredAndServed) {
    PutImage("a.gif", "RO");
    // Without write permission a size check that opened the file for writing would fail, so this
    // holds the store to read access.
    std::filesystem::permissions(Images() + "/a.gif", std::filesystem::perms::owner_read);
    Start();
    EXPECT_EQ(Form->Label5->Caption(), "2 bytes");
    EXPECT_TRUE(Front.Boxes.empty());
    EXPECT_FALSE(App.Terminated());
}

TEST_F(AppFixture, ASelectedFileThatVanishedEndsTheProgramAndKeepsTheOldImage) {
    PutImage("a.gif", "A");
    PutImage("b.gif", "B");
    Start();
    std::filesystem::remove(Images() + "/b.gif");
    // The list still shows b.gif from Start, so the click selects a name whose file can no longer
    // be opened.
    Form->LB1->ClickItem(1);
    ASSERT_EQ(Front.Boxes.size(), 1u);
    EXPECT_EQ(Front.Boxes[0].rfind("Error|ERROR: ", 0), 0u);
    EXPECT_TRUE(App.Terminated());
    // The old image is replaced only after a successful read, so requests still get a complete
    // one.
    EXPECT_EQ(Text(Form->ImageStore().TakeImageSnapshot().Bytes), "A");
}

TEST_F(AppFixture, TheImagesFolderIsTheUsersAloneWhateverTheUmask) {
    std::filesystem::permissions(Home, std::filesystem::perms(0755));
    const mode_t umask = ::umask(0);
    Start();
    ::umask(umask);
    struct stat info {};
    ASSERT_EQ(::stat(Images().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(AppFixture, BlankGifIsANewFileNeverWrittenThroughAPlantedLink) {
    std::filesystem::create_directories(Images());
    std::filesystem::create_symlink(Home + "/planted", Images() + "/blank.gif");
    Start();
    EXPECT_FALSE(std::filesystem::exists(Home + "/planted"));
    EXPECT_TRUE(std::filesystem::is_symlink(Images() + "/blank.gif"));
    EXPECT_TRUE(Form->ImageStore().ServingBuiltIn());
    EXPECT_EQ(Form->ImageStore().TakeImageSnapshot().Bytes, TImageStore::BlankGif());
    EXPECT_TRUE(Front.Boxes.empty());
}

// Files of a second user beside the program's own, in a folder anyone may
// write to (as an older version made it): root only.
class ForeignImages : public AppFixture {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as another user";
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        Other = nobody->pw_uid;
        OtherGroup = nobody->pw_gid;
        std::filesystem::create_directories(Images());
        std::filesystem::permissions(Images(), std::filesystem::perms::all);
        std::filesystem::permissions(Home, std::filesystem::perms(0755));
        Secret = Home + "/key.pem";
        std::ofstream(Secret) << "-----BEGIN PRIVATE KEY-----";
        std::filesystem::permissions(Secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    // What the other user does to the images folder, in a child that is that user.
    void AsOther(void (*what)(const char* images, const char* secret)) {
        const std::string images = Images();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(OtherGroup) != 0 || ::setuid(Other) != 0) ::_exit(2);
            what(images.c_str(), Secret.c_str());
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::string Served() { return Text(Form->ImageStore().TakeImageSnapshot().Bytes); }

    uid_t Other = 0;
    gid_t OtherGroup = 0;
    std::string Secret;
};

TEST_F(ForeignImages, AreNeitherListedNorServed) {
    PutImage("own.gif", "OWN");
    std::filesystem::create_symlink(Images() + "/own.gif", Images() + "/own-link.gif");
    PutImage("theirs.gif", "THEIRS");
    ASSERT_EQ(::chown((Images() + "/theirs.gif").c_str(), Other, OtherGroup), 0);
    // Root's link to the other user's file, and the other user's link to root's.
    const std::string theirFile = Home + "/their-file";
    std::ofstream(theirFile) << "THEIRS";
    ASSERT_EQ(::chown(theirFile.c_str(), Other, OtherGroup), 0);
    std::filesystem::create_symlink(theirFile, Images() + "/link-to-theirs.gif");
    AsOther([](const char* images, const char* secret) {
        if (::symlink(secret, (std::string(images) + "/a-key.gif").c_str()) != 0) ::_exit(3);
    });
    Start();
    EXPECT_EQ(Form->LB1->Items(), (std::vector<std::string>{"own-link.gif", "own.gif"}));
    EXPECT_EQ(Served(), "OWN");

    // The audit's case: the other user swaps the program's own image for a
    // link to a secret, and the list is read again.
    AsOther([](const char* images, const char* secret) {
        const std::string own = std::string(images) + "/own.gif";
        if (::unlink(own.c_str()) != 0 || ::symlink(secret, own.c_str()) != 0) ::_exit(3);
    });
    Form->RefreshImageList1->Click();
    // Nothing of the program's own is left, so it writes its transparent pixel.
    EXPECT_EQ(Form->LB1->Items(), (std::vector<std::string>{"blank.gif"}));
    EXPECT_EQ(Served(), Text(TImageStore::BlankGif()));
    EXPECT_TRUE(Front.Boxes.empty());
}

TEST_F(ForeignImages, SwappedInAfterTheListWasReadIsRefusedAndTheOldImageStays) {
    PutImage("a.gif", "A");
    PutImage("b.gif", "B");
    Start();
    AsOther([](const char* images, const char* secret) {
        const std::string b = std::string(images) + "/b.gif";
        if (::unlink(b.c_str()) != 0 || ::symlink(secret, b.c_str()) != 0) ::_exit(3);
    });
    Form->LB1->ClickItem(1);
    ASSERT_EQ(Front.Boxes.size(), 1u);
    EXPECT_EQ(Front.Boxes[0], "Error|ERROR: " + Images() + "/b.gif belongs to another user; it is not served");
    EXPECT_EQ(Served(), "A");
}

TEST_F(AppFixture, SnapshotsNeverMixTwoSelections) {
    // The two images differ in length, content and type, so bytes of one paired with the type or
    // length of the other cannot go unnoticed.
    const std::string jpeg(100000, 'J'), gif(777, 'G');
    PutImage("a.jpg", jpeg);
    PutImage("b.gif", gif);
    Start();
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0}, taken{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const TImageSnapshot s = Form->ImageStore().TakeImageSnapshot();
                // Type and bytes must belong to the same file; either one alone would miss a swap
                // that happened between the two.
                const bool ok = (s.ContentType == "image/jpeg" && Text(s.Bytes) == jpeg) ||
                                (s.ContentType == "image/gif" && Text(s.Bytes) == gif);
                if (!ok) ++mixed;
                ++taken;
            }
        });
    // The clicks stay on the test's own thread, and only the snapshots are taken on the others.
    for (int i = 0; i < 300; ++i) Form->LB1->ClickItem(i % 2);
    while (taken.load() < 1000) std::this_thread::yield();
    // By now at least 1000 snapshots have been checked, so the test cannot pass merely because the
    // readers started late.
    stop = true;
    // The readers use local variables and the form by reference, so they must have ended before
    // the test returns.
    for (auto& r : readers) r.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_TRUE(Front.Boxes.empty());
}

}  // namespace
}  // namespace blinket::test
