/*
 * Starts the application through AppFixture and checks its first state, its command line, and the
 * ways it reports errors and ends. A test calls Start() first, then clicks menu items or queues
 * units on App. Queued units run when RunLoop() or ProcessQueue() is called, and RunLoop() returns
 * the exit code. Message boxes are collected in Front.Boxes as "title|text", so a test can check
 * both their wording and their number.
 */
#include <gtest/gtest.h>

#include "Lib/System/BkVersion.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Label.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/TrayIcon.h"
#include "tests/unit/app/AppFixture.h"

namespace blinket::test {
namespace {

struct CommandLineCase {
    std::vector<std::string> arguments;
    bool hidden;
    bool logging;
};

// AppFixture is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second ::testing::Test base.
class CommandLine : public AppFixture, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, ArgumentsAreComparedWholeAndCaseSensitively) {
    const CommandLineCase& c = GetParam();
    Start(c.arguments);
    EXPECT_EQ(Form->StartHidden, c.hidden);
    EXPECT_EQ(Form->HitLog().HitLogging(), c.logging);
    EXPECT_EQ(Form->Label4->Caption(), c.logging ? "On" : "Off");
    EXPECT_EQ(RunLoop(), 0);
    EXPECT_TRUE(Front.Boxes.empty());
}

// One "m" anywhere hides the window, whatever stands around it. Each "l" switches logging over,
// starting from off: two cancel out, three leave it on. Other spellings are ignored without a
// message.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(CommandLineCase{{}, false, false},
                      CommandLineCase{{"M", "-m", "/m", "mm", "l1", "L"}, false, false},
                      CommandLineCase{{"x", "y", "m"}, true, false},
                      CommandLineCase{{"l", "l"}, false, false},
                      CommandLineCase{{"l", "l", "l"}, false, true},
                      CommandLineCase{{"m", "l"}, true, true},
                      CommandLineCase{{"l", "m"}, true, true}));

TEST_F(AppFixture, StartUpPreparesTheStoreAndTheTable) {
    Start();
    EXPECT_EQ(App.Title(), "Blinket");
    EXPECT_EQ(Form->Caption(), "Blinket v" BLINKET_VERSION " - a placeholder server by example.org");
    EXPECT_EQ(Form->Icon(), App.Icon());
    EXPECT_EQ(Form->Label5->Caption(), "43 bytes");
    EXPECT_EQ(Form->Label3->Caption(), "0 Hits");
    EXPECT_EQ(Form->SG1->RowCount(), 2);
    // The first index is the column: with only two rows, Cells(2, 0) below could not name a row.
    EXPECT_EQ(Form->SG1->Cells(0, 0), "Blocked site");
    EXPECT_EQ(Form->SG1->Cells(1, 0), "-");
    EXPECT_EQ(Form->SG1->Cells(2, 0), "-");
    EXPECT_EQ(Form->SG1->ColWidths(0), 320);
    EXPECT_EQ(Form->SG1->ColWidths(1), -1);
    EXPECT_EQ(Form->SG1->ColWidths(2), -1);
    EXPECT_EQ(Form->HitLog().HitLogPath, Home + "/Hitlog.txt");
    EXPECT_EQ(RunLoop(), 0);
    EXPECT_TRUE(Form->Visible());
}

TEST_F(AppFixture, AnErrorOnTheUIThreadShowsOneBoxAndEndsTheProgram) {
    Start();
    Form->ClearCounter1->OnClick = [](TComponent*) { throw EInOutError("Cannot open file \"x.gif\""); };
    bool restOfUnitRan = false, laterUnitRan = false;
    App.Queue([&] {
        // Click() has to report the exception itself and return normally; if it passed the
        // exception on, the next line would not run.
        Form->ClearCounter1->Click();
        restOfUnitRan = true;  // the termination request waits for the loop
    });
    App.Queue([&] { laterUnitRan = true; });
    EXPECT_NE(RunLoop(), 0);
    EXPECT_TRUE(restOfUnitRan);
    // This unit was queued before the loop began, yet is dropped, because the loop ends after the
    // unit that asked for termination.
    EXPECT_FALSE(laterUnitRan);
    EXPECT_EQ(Front.Boxes, (std::vector<std::string>{"Error|ERROR: Cannot open file \"x.gif\""}));
}

TEST_F(AppFixture, AboutBlinketTellsTheVersionLicenceToolkitAndFolders) {
    Start();
    Form->AboutBlinket1->Click();
    // ASSERT and not EXPECT, because Boxes[0] is read next and must exist.
    ASSERT_EQ(Front.Boxes.size(), 1u);
    const std::string& box = Front.Boxes[0];
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(box.rfind("Blinket|Blinket " BLINKET_VERSION "\r\n", 0), 0u) << box;
    EXPECT_NE(box.find("Licence: "), std::string::npos) << box;
    EXPECT_NE(box.find("Windows drawn by test front."), std::string::npos) << box;
    EXPECT_NE(box.find("Data folder: " + Form->Settings().DataFolder), std::string::npos) << box;
    EXPECT_NE(box.find("man blinket"), std::string::npos) << box;
}

TEST_F(AppFixture, AnErrorEscapingAQueuedUnitIsReportedTheSameWay) {
    Start();
    // Here nothing between the throw and the queue catches the exception, unlike the menu click
    // above, where Click() does.
    App.Queue([] { throw Exception("unit failed"); });
    EXPECT_EQ(RunLoop(), 1);
    EXPECT_EQ(Front.Boxes, (std::vector<std::string>{"Error|ERROR: unit failed"}));
}

TEST_F(AppFixture, AnAbortIsSilentAndKeepsTheProgramRunning) {
    Start();
    App.Queue([] { throw EAbort(); });
    // The queue is run directly: the EAbort must be swallowed inside ProcessQueue(), since one
    // that escaped would fail the test here.
    App.ProcessQueue();
    EXPECT_FALSE(App.Terminated());
    EXPECT_TRUE(Front.Boxes.empty());
}

TEST_F(AppFixture, AnImagesFolderThatCannotBeCreatedEndsTheProgramWithOneBox) {
    // A plain file where the program's folder should be: no folder can go below it.
    std::ofstream(Home + "/notafolder") << "x";
    ::setenv("BLINKET_HOME", (Home + "/notafolder").c_str(), 1);
    // Start() returns even though start-up fails; the failure shows in RunLoop()'s result and in
    // the box.
    Start();
    EXPECT_NE(RunLoop(), 0);
    EXPECT_EQ(Front.Boxes, (std::vector<std::string>{"Error|ERROR: Blinket can not continue"}));
    // The remaining start-up steps were skipped.
    EXPECT_EQ(Form->HitLog().HitLogPath, "");
}

TEST_F(AppFixture, ExitFromTheMainMenuEndsTheLoopWithoutAQuestion) {
    Start();
    Form->Exit1->Click();
    // The click alone sets the termination request, without RunLoop() being called.
    EXPECT_TRUE(App.Terminated());
    EXPECT_TRUE(Front.Boxes.empty());
}

TEST_F(AppFixture, ExitBlinketFromTheTrayMenuEndsTheLoop) {
    Start();
    // A separate menu item from Exit1, held to the same result: terminated, with no box.
    Form->ExitTolvane1->Click();
    EXPECT_TRUE(App.Terminated());
    EXPECT_TRUE(Front.Boxes.empty());
}

}  // namespace
}  // namespace blinket::test
