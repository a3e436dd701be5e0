/*
 * Drives the main window through its display states by way of gestures, menu clicks and window
 * messages, and checks the state after each step. Every test first starts the form and runs the
 * loop once; the recording front ends that loop, and later steps act by direct calls. Message
 * boxes are answered from a queue, so an answer must be queued before the click that asks.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/ui/TrayIcon.h"
#include "tests/unit/app/AppFixture.h"

namespace blinket::test {
namespace {

// Other stands for a mix of window, taskbar and tray flags that fits none of the three states, so
// a half-finished change fails a comparison.
enum class Display { Shown, InTray, Hidden, Other };

class DisplayFixture : public AppFixture {
protected:
    // Shown and InTray both have an active tray object and differ in whether its icon is visible.
    // Hidden has neither, and the taskbar button is there only in Shown.
    Display State() {
        const bool window = Form->Visible() && !App.Minimized();
        if (window && App.TaskbarButton() && Form->Tray1->Active() && !Form->Tray1->IconShown())
            return Display::Shown;
        if (!window && App.Minimized() && !App.TaskbarButton()) {
            if (Form->Tray1->Active() && Form->Tray1->IconShown()) return Display::InTray;
            if (!Form->Tray1->Active() && !Form->Tray1->IconShown()) return Display::Hidden;
        }
        return Display::Other;
    }
    void StartShown() {
        Start();
        App.Run();  // shows the window, then the recording front ends the loop
        ASSERT_EQ(State(), Display::Shown);
    }
    void Answer(TModalResult answer) { Front.Answers.push_back(answer); }
    // Names the address really listened on (a free port here) and this process.
    std::string HideQuestion() const {
        // Needs a started form, since the port is known only once the server listens. The text
        // before the bar is the box title, as the recording front joins the two.
        return "Warning|Do you want to hide Blinket?\n\r\n\rTo restore Blinket enter http://" +
               Form->ListeningAddresses().at(0) + "/showblinket into your webbrowser.\n\r\n\rOr, enter \"kill " +
               std::to_string(::getpid()) + "\" in a terminal to quit Blinket.";
    }
};

TEST_F(DisplayFixture, MinimiseGoesToTheTrayAndADoubleClickComesBack) {
    StartShown();
    App.MinimizeGesture();
    EXPECT_EQ(State(), Display::InTray);
    Form->Tray1->DoubleClickGesture();
    EXPECT_EQ(State(), Display::Shown);
    App.MinimizeGesture();
    Form->ShowTolvane1->Click();
    EXPECT_EQ(State(), Display::Shown);
}

TEST_F(DisplayFixture, HideAskedCancelChangesNothing) {
    StartShown();
    Answer(TModalResult::mrCancel);
    Form->HideBlinket2->Click();
    EXPECT_EQ(Front.Boxes, (std::vector<std::string>{HideQuestion()}));
    EXPECT_EQ(State(), Display::Shown);
}

// Hiding completely switches the tray object off, and that is the state a restore request reacts
// to.
TEST_F(DisplayFixture, HideAnsweredOKHidesCompletelyUntilARestoreRequest) {
    StartShown();
    Answer(TModalResult::mrOK);
    Form->HideBlinket2->Click();
    EXPECT_EQ(State(), Display::Hidden);
    Form->RestoreRequest();
    EXPECT_EQ(State(), Display::Shown);
    Form->RestoreRequest();  // active icon: nothing to restore
    EXPECT_EQ(State(), Display::Shown);
}

// Cancelling leaves the window shown rather than back in the tray, because the restore comes
// before the question. The second click starts from the shown window and hides it just the same.
TEST_F(DisplayFixture, HideFromTheTrayMenuRestoresFirstThenAsks) {
    StartShown();
    App.MinimizeGesture();
    Answer(TModalResult::mrCancel);
    Form->HideBlinket1->Click();
    EXPECT_EQ(Front.Boxes.size(), 1u);
    EXPECT_EQ(State(), Display::Shown);
    Answer(TModalResult::mrOK);
    Form->HideBlinket1->Click();
    EXPECT_EQ(State(), Display::Hidden);
}

// With the icon in the tray the tray object is active, so a restore request does nothing and the
// double click has to bring the window up. Showing it does not clear StartHidden.
TEST_F(DisplayFixture, HiddenStartNeverShowsTheWindowAndARestoreRequestDoesNotRestore) {
    Start({"m"});
    App.Run();
    EXPECT_FALSE(Form->Visible());
    EXPECT_EQ(State(), Display::InTray);
    EXPECT_TRUE(Form->StartHidden);
    Form->RestoreRequest();
    EXPECT_EQ(State(), Display::InTray);
    Form->Tray1->DoubleClickGesture();
    EXPECT_TRUE(Form->Visible());
    EXPECT_EQ(State(), Display::Shown);
    EXPECT_TRUE(Form->StartHidden);
}

// The request works only while StartHidden is set and clears it, which is why the second one
// leaves the window shown.
TEST_F(DisplayFixture, HideRequestActsOnceAndOnlyAfterAHiddenStart) {
    Start({"m"});
    App.Run();
    Form->Tray1->DoubleClickGesture();
    Form->Perform(WM_HIDEREQUEST);
    EXPECT_EQ(State(), Display::InTray);
    EXPECT_FALSE(Form->StartHidden);
    Form->Tray1->DoubleClickGesture();
    Form->Perform(WM_HIDEREQUEST);  // the second request changes nothing
    EXPECT_EQ(State(), Display::Shown);
    Form->Perform(WM_USER + 1);  // other messages are ignored
    EXPECT_EQ(State(), Display::Shown);
}

// After a normal start StartHidden is not set, so the first request is already ignored.
TEST_F(DisplayFixture, HideRequestWithoutHiddenStartChangesNothing) {
    StartShown();
    Form->Perform(WM_HIDEREQUEST);
    EXPECT_EQ(State(), Display::Shown);
}

}  // namespace
}  // namespace blinket::test
