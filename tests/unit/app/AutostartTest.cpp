// "Start Blinket at Login": the File menu's check mark and the XDG autostart
// entry in a private XDG_CONFIG_HOME.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tests/unit/app/AppFixture.h"
#include "app/Autostart.h"

namespace blinket::test {
namespace {

class AutostartTest : public AppFixture {
protected:
    AutostartTest() { ::setenv("XDG_CONFIG_HOME", (Home + "/config").c_str(), 1); }
    ~AutostartTest() override { ::unsetenv("XDG_CONFIG_HOME"); }
    std::string Entry() const { return Home + "/config/autostart/blinket.desktop"; }
};

TEST_F(AutostartTest, TheEntryFollowsTheCheckMark) {
    TForm1* form = Start();
    EXPECT_EQ(Entry(), form->Settings().AutostartFile);
    EXPECT_FALSE(form->StartatLogin1->Checked()) << "never on by itself";
    EXPECT_FALSE(std::filesystem::exists(Entry()));

    form->StartatLogin1->Click();
    EXPECT_TRUE(form->StartatLogin1->Checked());
    std::ifstream in(Entry());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(AutostartEntry(), text);
    EXPECT_NE(std::string::npos, text.find("\nExec=blinket m\n"));

    form->StartatLogin1->Click();
    EXPECT_FALSE(form->StartatLogin1->Checked());
    EXPECT_FALSE(std::filesystem::exists(Entry()));
    EXPECT_TRUE(Front.Boxes.empty());
}

TEST_F(AutostartTest, AnEntryFromBeforeShowsCheckedAndAFailureIsSaid) {
    SetAutostart(Entry(), true);
    TForm1* form = Start();
    EXPECT_TRUE(form->StartatLogin1->Checked());
    form->StartatLogin1->Click();
    EXPECT_FALSE(std::filesystem::exists(Entry()));

    // A file where the folder belongs (even root cannot write there): a box
    // says why and the mark stays off.
    std::filesystem::remove_all(Home + "/config/autostart");
    std::ofstream(Home + "/config/autostart") << "not a folder\n";
    form->StartatLogin1->Click();
    EXPECT_FALSE(form->StartatLogin1->Checked());
    ASSERT_EQ(1u, Front.Boxes.size());
    EXPECT_NE(std::string::npos, Front.Boxes[0].find("Cannot change the start at login")) << Front.Boxes[0];
}

}  // namespace
}  // namespace blinket::test
