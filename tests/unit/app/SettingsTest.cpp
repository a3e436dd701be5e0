/*
 * Checks how settings are parsed from text, gathered from the environment, written to disk and
 * used by the running form. The table cases feed text straight to ParseSettingsFile. The
 * SettingsEnvironment tests point ReadSettings and WriteSettingsFile at a temporary folder,
 * changing a variable or blinket.conf and then reading again, since an earlier TSettings does not
 * follow such a change. The AppFixture tests write blinket.conf before Start() and compare its
 * text afterwards with what the list box did.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/settings/Settings.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Label.h"
#include "tests/unit/app/AppFixture.h"

namespace blinket::test {
namespace {

struct FileCase {
    const char* name;
    // A std::string and not a C string, so that a text can hold a NUL: the Binary case passes the
    // length 9 to keep the "b" after it.
    std::string text;
    // std::nullopt means the whole text is refused; an empty TRemembered means it was accepted but
    // names no image.
    std::optional<TRemembered> expected;
    const char* problem;
};

class SettingsFileTable : public ::testing::TestWithParam<FileCase> {};

TEST_P(SettingsFileTable, ReadsNameValueLinesAndRefusesTheRest) {
    std::string problem;
    EXPECT_EQ(ParseSettingsFile(GetParam().text, problem), GetParam().expected);
    EXPECT_EQ(problem, GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileTable,
    ::testing::Values(FileCase{"Empty", "", TRemembered{}, ""},
                      FileCase{"Written", SettingsFileText({"my cat.png"}), TRemembered{"my cat.png"}, ""},
                      FileCase{"CommentsBlanksUnknownNamesAndCRLF",
                               "# c\r\n\r\n  \nzoom=2\r\nimage=a=b.gif\r\n", TRemembered{"a=b.gif"}, ""},
                      FileCase{"LastOneWins", "image=a.gif\nimage=b.gif", TRemembered{"b.gif"}, ""},
                      FileCase{"NoEquals", "image=a.gif\ngarbage\n", std::nullopt, "line 2 is not name=value"},
                      FileCase{"NoName", "=a.gif\n", std::nullopt, "line 1 is not name=value"},
                      FileCase{"Binary", std::string("image=a\0b", 9), std::nullopt, "it is not text"}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// A private folder with the environment variables of the settings set for one test.
class SettingsEnvironment : public ::testing::Test {
protected:
    SettingsEnvironment() {
        // An array, not a pointer to a literal: mkdtemp writes the folder's real name over the X
        // characters.
        char pattern[] = "/tmp/blinket-settings-XXXXXX";
        EXPECT_NE(::mkdtemp(pattern), nullptr);
        Dir = pattern;
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // The value is copied before unsetenv, which may invalidate getenv's pointer. An unset
            // variable is kept as nullopt, apart from one set to an empty string, so that the
            // destructor can restore either state.
            Saved.emplace_back(name, value == nullptr ? std::optional<std::string>() : std::string(value));
            ::unsetenv(name);
        }
    }
    ~SettingsEnvironment() override {
        for (const auto& [name, value] : Saved)
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        std::filesystem::remove_all(Dir);
    }
    // A variable that a test sets must be listed here; otherwise it is neither cleared beforehand
    // nor restored, and leaks into later tests of the same process.
    static constexpr const char* kNames[] = {"BLINKET_HOME", "BLINKET_BIND", "BLINKET_UI", "XDG_CONFIG_HOME",
                                             "XDG_DATA_HOME", "HOME", "BLINKET_TEST_HITS"};
    std::string Dir;
    // The names point at the literals of kNames, which outlive the fixture; the values are owned
    // copies.
    std::vector<std::pair<const char*, std::optional<std::string>>> Saved;
};

TEST_F(SettingsEnvironment, HomeHoldsDataAndSettingsElseTheUsualFolders) {
    ::setenv("BLINKET_HOME", (Dir + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (Dir + "/config").c_str(), 1);
    TSettings settings = ReadSettings();
    // BLINKET_HOME wins over XDG_CONFIG_HOME, which is set as well, and gives both the data folder
    // and the settings file.
    EXPECT_EQ(settings.DataFolder, Dir + "/home/");
    EXPECT_EQ(settings.SettingsFile, Dir + "/home/blinket.conf");
    EXPECT_EQ(settings.Bind, (std::vector<TBindAddress>{{"127.0.0.1", 80, false}}));
    EXPECT_TRUE(settings.Warnings.empty());

    ::unsetenv("BLINKET_HOME");
    settings = ReadSettings();
    // The test program's folder is a writable build folder: data stays beside it.
    const std::string exe = ExecutablePath();
    // The + 1 keeps the trailing slash: "/build/tests" gives "/build/".
    EXPECT_EQ(settings.DataFolder, exe.substr(0, exe.rfind('/') + 1));
    EXPECT_EQ(settings.SettingsFile, Dir + "/config/blinket/blinket.conf");

    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", Dir.c_str(), 1);
    EXPECT_EQ(ReadSettings().SettingsFile, Dir + "/.config/blinket/blinket.conf");
}

TEST_F(SettingsEnvironment, BadValuesWarnOnceEachAndGiveTheDefaults) {
    ::setenv("BLINKET_HOME", Dir.c_str(), 1);
    ::setenv("BLINKET_BIND", "127.0.0.1:80;[::1]:80", 1);
    TSettings settings = ReadSettings();
    // The refused value is replaced as a whole by the default address, and the single warning
    // quotes all of it.
    EXPECT_EQ(settings.Bind, (std::vector<TBindAddress>{{"127.0.0.1", 80, false}}));
    ASSERT_EQ(settings.Warnings.size(), 1u);
    EXPECT_NE(settings.Warnings[0].find("not \"127.0.0.1:80;[::1]:80\"; using 127.0.0.1:80"), std::string::npos);

    ::unsetenv("BLINKET_BIND");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before ReadSettings opens it.
    std::ofstream(Dir + "/blinket.conf") << "image=a.gif\n\x01\x02 nonsense\n";
    settings = ReadSettings();
    EXPECT_EQ(settings.Remembered, TRemembered{});
    EXPECT_EQ(settings.Warnings,
              (std::vector<std::string>{"ignoring " + Dir + "/blinket.conf: line 2 is not name=value; using the defaults"}));

    // Not a file to read: a folder, and a FIFO (whose open would wait for a writer for ever).
    std::filesystem::remove(Dir + "/blinket.conf");
    std::filesystem::create_directory(Dir + "/blinket.conf");
    settings = ReadSettings();
    EXPECT_EQ(settings.Warnings,
              (std::vector<std::string>{Dir + "/blinket.conf is not a regular file; using the defaults"}));
    std::filesystem::remove(Dir + "/blinket.conf");
    ASSERT_EQ(0, ::mkfifo((Dir + "/blinket.conf").c_str(), 0600));
    settings = ReadSettings();
    EXPECT_EQ(settings.Warnings,
              (std::vector<std::string>{Dir + "/blinket.conf is not a regular file; using the defaults"}));
    std::filesystem::remove(Dir + "/blinket.conf");

    ::setenv("BLINKET_TEST_HITS", "2147483648", 1);
    // 2147483648 is 2^31, one more than a signed 32-bit integer can hold, so the count must be
    // kept in a wider type.
    EXPECT_EQ(ReadSettings().FirstHitCount, 2147483648);
    ::setenv("BLINKET_TEST_HITS", "-1", 1);
    settings = ReadSettings();
    EXPECT_EQ(settings.FirstHitCount, 0);
    EXPECT_EQ(settings.Warnings,
              (std::vector<std::string>{"BLINKET_TEST_HITS must be a count of hits, not \"-1\"; starting at 0"}));
}

TEST_F(SettingsEnvironment, WriteReplacesTheFileWholeAndLeavesNothingBehind) {
    // Neither new nor new/folder exists yet: the first write has to create both, and the second
    // has to replace the file.
    const std::string path = Dir + "/new/folder/blinket.conf";
    WriteSettingsFile(path, {"a.gif"});
    WriteSettingsFile(path, {"b.gif"});
    std::string problem;
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(ParseSettingsFile(std::string(std::istreambuf_iterator<char>(in), {}), problem), TRemembered{"b.gif"});
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Dir + "/new/folder")) ++files;
    // A single entry after two writes shows that no temporary or backup file stays in the folder.
    EXPECT_EQ(files, 1);
    std::ofstream(Dir + "/plain") << "x";
    // "plain" is a regular file, so no folder of that name can be made for blinket.conf, and the
    // failure must reach the caller as EOSError.
    EXPECT_THROW(WriteSettingsFile(Dir + "/plain/blinket.conf", {"a.gif"}), EOSError);
}

TEST_F(AppFixture, TheRememberedImageIsSelectedAtStartAndAChoiceIsRemembered) {
    PutImage("a.gif", "GIF89a-a");
    PutImage("b.gif", "GIF89a-b");
    std::ofstream(Home + "/blinket.conf") << "image=b.gif\n";
    Start();
    EXPECT_EQ(Form->LB1->ItemIndex(), 1);
    // The two images differ in their last byte, so the snapshot tells which one is really served,
    // not just which one is selected.
    const TBytes served = Form->ImageStore().TakeImageSnapshot().Bytes;
    EXPECT_EQ(std::string(served.begin(), served.end()), "GIF89a-b");
    Form->LB1->ClickItem(0);
    // The choice is saved by the click itself; the loop has not run yet.
    EXPECT_EQ(ReadFile(Home + "/blinket.conf"), SettingsFileText({"a.gif"}));
    // A refresh serves the first entry again, and that is what is remembered.
    Form->LB1->ClickItem(1);
    // The click on item 1 before this matters: without it the file would still name a.gif, and the
    // check below would pass even if a refresh remembered nothing.
    Form->RefreshImageList1->Click();
    EXPECT_EQ(ReadFile(Home + "/blinket.conf"), SettingsFileText({"a.gif"}));
    EXPECT_EQ(RunLoop(), 0);
}

TEST_F(AppFixture, ARememberedImageThatIsGoneGivesTheFirstAndIsKept) {
    PutImage("a.gif", "GIF89a-a");
    std::ofstream(Home + "/blinket.conf") << "image=gone.gif\n";
    Start();
    EXPECT_EQ(Form->LB1->ItemIndex(), 0);
    // Falling back to a.gif must not be saved as if the user had chosen it, so the file keeps the
    // exact text written above.
    EXPECT_EQ(ReadFile(Home + "/blinket.conf"), "image=gone.gif\n");
    EXPECT_EQ(RunLoop(), 0);
}

}  // namespace
}  // namespace blinket::test
