/*
 * Runs the application with a front that has no window: typed lines come in through a pipe, and
 * results and errors go to two temporary files. A line is matched against menu captions and
 * registered commands, and a match runs the same action as a click would. Some tests hand lines
 * straight to ExecuteLine; others write to the pipe and let the loop or one WaitForEvents call
 * pick them up. The form records what reached it, which the tests then compare.
 */
#include "platform/ui/HeadlessFront.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StringGrid.h"

namespace blinket {
namespace {

// A form with a menu, a tray menu, a grid and a counter of the messages it got.
struct MiniForm : TForm {
    explicit MiniForm(TComponent* owner) : TForm(owner) {
        auto* menu = new TMainMenu(this);
        SetMenu(menu);
        // Closing the main form ends the loop, so typing this caption is a way to stop the
        // application.
        Exit = Add(menu->Items(), "Exit", [this] { Close(); });
        Export = Add(menu->Items(), "Export Screen Log", [this] { ++Exports; });
        // Disabled so that typing its caption must give a refusal instead of running the action.
        Export->SetEnabled(false);
        auto* popup = new TPopupMenu(this);
        Add(popup->Items(), "Show Blinket", [this] { ++Shows; });
        Grid = new TStringGrid(this, this);
        Grid->SetColCount(3);
        Grid->SetRowCount(2);
    }
    // Passes the form as the item's owner and copies the action into the click handler, so the
    // caller's callable need not live on.
    TMenuItem* Add(TMenuItem* parent, const char* caption, std::function<void()> action) {
        auto* item = new TMenuItem(this);
        item->SetCaption(caption);
        item->OnClick = [action](TComponent*) { action(); };
        parent->Add(item);
        return item;
    }
    void WndProc(unsigned message) override { Messages.push_back(message); }

    TMenuItem* Exit;
    TMenuItem* Export;
    TStringGrid* Grid;
    int Exports = 0;
    int Shows = 0;
    std::vector<unsigned> Messages;
};

// A temporary file that stands in for an output stream and can be read back as text.
struct Captured {
    Captured() : File(std::tmpfile()) {}
    ~Captured() { std::fclose(File); }
    std::string Text() {
        // Switching one stream from writing to reading needs a flush or a reposition in between.
        // The rewind also makes each call return everything written so far.
        std::fflush(File);
        std::rewind(File);
        std::string text;
        char buffer[256];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, File)) > 0) text.append(buffer, got);
        return text;
    }
    std::FILE* File;
};

// Wires the pipe, the two captured streams, the front and the form together before each test.
struct HeadlessFixture : ::testing::Test {
    HeadlessFixture() {
        EXPECT_EQ(::pipe(Input), 0);
        Front = std::make_unique<THeadlessFront>(Input[0], Out.File, Err.File);
        App.SetFront(Front.get());
        Form = App.CreateForm<MiniForm>();
    }
    ~HeadlessFixture() override {
        ::close(Input[0]);
        // EndInput may have closed this end already and marked it with -1. Closing the number
        // twice could hit an unrelated descriptor.
        if (Input[1] >= 0) ::close(Input[1]);
    }
    // Nobody reads the pipe yet, so the text has to be short enough to fit its buffer, or the
    // write would block.
    void Type(const std::string& text) { ASSERT_EQ(::write(Input[1], text.data(), text.size()), (ssize_t)text.size()); }
    // With the only write end closed, the reader sees the end of the input once the waiting bytes
    // are used up.
    void EndInput() {
        ::close(Input[1]);
        Input[1] = -1;
    }

    int Input[2] = {-1, -1};
    // Declared before Front and so destroyed after it, which keeps both files open for as long as
    // the front exists.
    Captured Out, Err;
    TApplication App;
    std::unique_ptr<THeadlessFront> Front;
    MiniForm* Form;
};

TEST_F(HeadlessFixture, MenuEntriesByCaptionIgnoringCaseAndCommands) {
    std::string got;
    Front->AddCommand("select", [&](const std::string& args) { got = "select " + args; });
    // Outer blanks and the CR are dropped and case is ignored. The entry sits in the tray menu, so
    // both menus are searched.
    Front->ExecuteLine(App, "  show BLINKET \r");
    Front->ExecuteLine(App, "Export Screen Log");
    Front->ExecuteLine(App, "frobnicate");
    Front->ExecuteLine(App, "SELECT   2 ");
    // An empty line is ignored: it adds nothing to the error text compared below.
    Front->ExecuteLine(App, "");
    EXPECT_EQ(Form->Shows, 1);
    EXPECT_EQ(Form->Exports, 0);
    EXPECT_EQ(got, "select 2");
    EXPECT_EQ(Err.Text(), "Not available now: Export Screen Log\nUnknown command: frobnicate\n");
}

TEST_F(HeadlessFixture, LinesFromInputDriveTheLoopAndEndOfInputChangesNothing) {
    Type("show blinket\nshow blinket\n");
    EndInput();
    std::thread stopper;
    // The loop keeps running after the end of input: stop it from outside once both lines ran.
    App.Queue([] {});
    stopper = std::thread([this] {
        // Waits at most about a minute for the input to end, so a front that misses it fails the
        // last check instead of hanging.
        for (int i = 0; i < 6000 && !Front->InputEnded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        App.Queue([this] { App.Terminate(); });
    });
    App.Run();
    stopper.join();
    EXPECT_EQ(Form->Shows, 2);
    EXPECT_TRUE(Front->InputEnded());
}

TEST_F(HeadlessFixture, QueuedWorkRunsBeforeInputThatCameWithIt) {
    // A client that got its answer and then types a command must find the
    // answer's queued effect applied: both wait together in one wake-up.
    std::vector<std::string> order;
    Front->AddCommand("status", [&](const std::string&) { order.push_back("command"); });
    App.Queue([&] { order.push_back("unit"); });
    Type("status\n");
    // A single call has to handle both, with the unit first although the typed line is already
    // waiting.
    Front->WaitForEvents(App);
    EXPECT_EQ(order, (std::vector<std::string>{"unit", "command"}));
}

TEST_F(HeadlessFixture, ExitFromInputEndsTheLoop) {
    Type("exit\n");
    App.Run();
    EXPECT_TRUE(App.Terminated());
}

TEST_F(HeadlessFixture, MessageBoxesGoToTheErrorStreamAnsweredOK) {
    EXPECT_EQ(App.MessageDlg("Do you want to hide Blinket?", TMsgDlgType::mtWarning, TMsgDlgButtons::mbOKCancel),
              TModalResult::mrOK);
    EXPECT_EQ(Err.Text(), "Do you want to hide Blinket?\n");
}

TEST_F(HeadlessFixture, AppendedGridRowsArePrintedTabSeparated) {
    Form->Grid->SetCells(0, 0, "Blocked site");  // header row: not a hit
    Form->Grid->SetRowCells(1, {"ads.example", " ", "/x.js"});
    Form->Grid->ClearCol(0);
    // Clearing column 0 empties the first field of row 1, and that row is printed a second time.
    // The header text in row 0 does not appear at all.
    EXPECT_EQ(Out.Text(), "ads.example\t \t/x.js\n\t \t/x.js\n");
}

TEST_F(HeadlessFixture, SignalsArriveThroughTheLoop) {
    // Sets the message number that the form receives for each SIGUSR1.
    App.WatchSignals(WM_USER + 300);
    ::raise(SIGUSR1);
    ::raise(SIGUSR1);
    ::raise(SIGTERM);
    App.Run();  // SIGTERM closes the main form, which ends the loop
    // Two signals must give two messages, not one merged message, and both must arrive before the
    // close that SIGTERM causes.
    EXPECT_EQ(Form->Messages, (std::vector<unsigned>{WM_USER + 300, WM_USER + 300}));
    EXPECT_TRUE(App.Terminated());
}

}  // namespace
}  // namespace blinket
