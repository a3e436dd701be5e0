/*
 * Checks the file list box in two layers. The mask test calls the matcher directly on plain names,
 * while the fixture's tests list a fresh temporary folder and watch the selection and events. The
 * list reads the folder when the directory is set or Update is called, so files created in between
 * stay unseen.
 */
#include "platform/ui/FileListBox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/rtl/Exception.h"
#include "platform/ui/Application.h"

namespace blinket {
namespace {

namespace fs = std::filesystem;
// The last pattern has no dot, so "mypng" is listed while "jpg" is not.
constexpr const char* kMask = "*.jpg;*.gif;*png";

TEST(FileListBox, MaskMatching) {
    struct Case {
        const char* name;
        bool listed;
    } cases[] = {
        {"a.jpg", true},   {"PHOTO.JPG", true}, {"b.gif", true},     {"logo.png", true},
        {"mypng", true},   {"x.PnG", true},     {"a.jpeg", false},   {"Blinket.ico", false},
        {"a.jpg.txt", false}, {"jpg", false},   {"x.png.gif", true}, {"a.gi", false},
    };
    // The whole name has to match, without regard to case: "x.png.gif" passes through its last
    // ending, and "a.jpg.txt" fails although it contains ".jpg".
    for (const Case& c : cases) EXPECT_EQ(TFileListBox::MatchesMask(c.name, kMask), c.listed) << c.name;
    // As in DOS and Windows masks, this pattern also takes names without a dot.
    EXPECT_TRUE(TFileListBox::MatchesMask("noext", "*.*"));
    EXPECT_TRUE(TFileListBox::MatchesMask("a1.gif", "a?.gif"));
    EXPECT_FALSE(TFileListBox::MatchesMask("a12.gif", "a?.gif"));
    EXPECT_FALSE(TFileListBox::MatchesMask("a.gif", ""));
}

// Gives each test an empty folder of its own and removes it with its content afterwards.
class FileListBoxFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the final name over the
        // X characters.
        char pattern[] = "/tmp/blinket-flb-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Dir = pattern;
    }
    void TearDown() override { fs::remove_all(Dir); }
    void Touch(const std::string& name) { std::ofstream(Dir + "/" + name) << "x"; }

    std::string Dir;
    TApplication App;
};

TEST_F(FileListBoxFolder, ListsMatchingFilesOnlySortedIgnoringCase) {
    for (const char* name : {"b.gif", "A.jpg", "c.PNG", "mypng", "PHOTO.JPG", "a.jpeg", "Blinket.ico", ".hidden.gif"})
        Touch(name);
    // Its name fits the mask, so only its being a folder keeps it out of the list.
    fs::create_directory(Dir + "/folder.gif");
    TFileListBox list(nullptr, nullptr);
    list.SetMask(kMask);
    list.SetDirectory(Dir);
    // Plain byte order would put "PHOTO.JPG" before "b.gif". The hidden file is left out although
    // its ending matches.
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"A.jpg", "b.gif", "c.PNG", "mypng", "PHOTO.JPG"}));
    EXPECT_EQ(list.ItemIndex(), -1);
    EXPECT_EQ(list.FileName(), "");
    list.SetItemIndex(1);
    EXPECT_EQ(list.FileName(), Dir + "/b.gif");
    // Five entries allow the indexes 0 to 4, so 5 is the first one refused.
    EXPECT_THROW(list.SetItemIndex(5), ERangeError);
}

TEST_F(FileListBoxFolder, KeepsItsEntriesUntilUpdatedAndAMissingFolderListsNothing) {
    Touch("a.gif");
    TFileListBox list(nullptr, nullptr);
    list.SetMask(kMask);
    list.SetDirectory(Dir);
    Touch("b.gif");
    EXPECT_EQ(list.Count(), 1);
    list.Update();
    EXPECT_EQ(list.Count(), 2);
    // A folder that cannot be found clears the old entries and raises nothing.
    list.SetDirectory(Dir + "/missing");
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(FileListBoxFolder, ClickFiresChangeThenClickAndKeyUpFiresAlone) {
    Touch("a.gif");
    Touch("b.gif");
    TFileListBox list(nullptr, nullptr);
    list.SetMask(kMask);
    list.SetDirectory(Dir);
    std::string events;
    list.OnChange = [&](TComponent*) { events += "change;"; };
    list.OnClick = [&](TComponent*) { events += "click:" + std::to_string(list.ItemIndex()) + ";"; };
    list.OnKeyUp = [&](TComponent*, int key) { events += "key:" + std::to_string(key) + ";"; };
    list.ClickItem(1);
    list.KeyUp(40);
    // The index is already 1 when OnClick runs, so a handler can read the new selection. The key
    // event leaves the other two handlers alone.
    EXPECT_EQ(events, "change;click:1;key:40;");
    // A bad index from a front is reported, not thrown.
    std::string reported;
    App.OnException = [&](TComponent*, const std::exception& e) { reported = e.what(); };
    list.ClickItem(7);
    EXPECT_FALSE(reported.empty());
}

}  // namespace
}  // namespace blinket
