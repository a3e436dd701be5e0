#include "app/HitLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/ui/Label.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StringGrid.h"
#include "tests/unit/app/AppFixture.h"

namespace blinket::test {
namespace {

// OffNothing and OffKept are both off. They differ in whether rows from an earlier run of logging
// are still there to view and export.
enum class LogState { OffNothing, On, OffKept };

class HitLogFixture : public AppFixture {
protected:
    // The image is written before Start, so the form comes up with an image folder that already
    // has an entry.
    void SetUp() override {
        PutImage("a.gif", "G");
        Start();
    }
    THitLog& Log() { return Form->HitLog(); }
    // Checks every display that belongs to a logging state.
    void ExpectState(LogState state) {
        const bool on = state == LogState::On;
        // Grid, detail box and export stay usable while rows are kept, so "enabled" is wider than
        // "on".
        const bool enabled = state != LogState::OffNothing;
        EXPECT_EQ(Log().HitLogging(), on);
        EXPECT_EQ(Form->Label4->Caption(), on ? "On" : "Off");
        EXPECT_EQ(Form->EnableHitLog1->Checked(), on);
        EXPECT_EQ(Form->EnableHitLog2->Checked(), on);
        EXPECT_EQ(Form->SG1->Enabled(), enabled);
        EXPECT_EQ(Form->Memo1->Enabled(), enabled);
        EXPECT_EQ(Form->ExportHitLog1->Enabled(), enabled);
        EXPECT_EQ(Form->ExporttoFile1->Enabled(), enabled);
    }
    // Adds a row only while logging is on, but counts in any state. A hit made while off therefore
    // changes the counter and leaves the grid alone.
    void Hit(const std::string& host, const std::string& referer, const std::string& document) {
        if (Log().HitLogging()) Log().AppendHit(host, referer, document);
        Log().CountHit();
    }
    void ExpectCounter(const std::string& text) {
        EXPECT_EQ(Form->Label3->Caption(), text);
        EXPECT_EQ(Form->N0Hits1->Caption(), text);
    }
    std::string Exported() { return ReadFile(Home + "/Hitlog.txt"); }
};

TEST_F(HitLogFixture, StatesAndTransitions) {
    ExpectState(LogState::OffNothing);
    Form->EnableHitLog1->Click();
    ExpectState(LogState::On);
    Form->EnableHitLog2->Click();  // nothing logged: back to the start state
    ExpectState(LogState::OffNothing);
    Form->EnableHitLog2->Click();
    for (int i = 0; i < 5; ++i) Hit("h" + std::to_string(i), "r", "/d");
    Form->EnableHitLog1->Click();
    ExpectState(LogState::OffKept);
    // Seven rows are the header, five hits and the empty row that follows them.
    EXPECT_EQ(Form->SG1->RowCount(), 7);
    Form->EnableHitLog1->Click();
    ExpectState(LogState::On);
    Form->EnableHitLog1->Click();
    Form->ClearHits1->Click();
    ExpectState(LogState::OffNothing);
    // Cleared means the header plus one empty row, so the count goes back to 2 and not to 0.
    EXPECT_EQ(Form->SG1->RowCount(), 2);
    Form->EnableHitLog1->Click();
    Hit("h", "r", "/d");
    Form->ClearCounter1->Click();  // clearing while on keeps logging on
    ExpectState(LogState::On);
    ExpectCounter("0 Hits");
    EXPECT_TRUE(Front.Boxes.empty());
}

TEST_F(HitLogFixture, CounterRunsInEveryStateAndRestartsAfterAClear) {
    Hit("h", "r", "/d");
    ExpectCounter("1 Hits");
    EXPECT_EQ(Form->SG1->RowCount(), 2);  // logging off: no row
    Hit("h", "r", "/d");
    ExpectCounter("2 Hits");
    Form->ClearCounter1->Click();
    ExpectCounter("0 Hits");
    Hit("h", "r", "/d");
    ExpectCounter("1 Hits");
}

TEST_F(HitLogFixture, RowsFillAllThreeCellsAndKeepOneEmptyRowAfterThem) {
    Form->EnableHitLog1->Click();
    Hit("ads.example", "http://news.example/", "/banner.gif");
    Hit("", "", "/x.js");
    const TStringGrid& grid = *Form->SG1;
    ASSERT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.Cells(0, 1), "ads.example");
    EXPECT_EQ(grid.Cells(1, 1), "http://news.example/");
    EXPECT_EQ(grid.Cells(2, 1), "/banner.gif");
    // Missing values are stored as one space. The cell is then not empty, which matters because
    // painting an empty cell does not fill the detail box.
    EXPECT_EQ(grid.Cells(0, 2), " ");
    EXPECT_EQ(grid.Cells(1, 2), " ");
    EXPECT_EQ(grid.Cells(2, 2), "/x.js");
    for (int col = 0; col < 3; ++col) EXPECT_EQ(grid.Cells(col, 3), "");
}

TEST_F(HitLogFixture, ExportWritesTheExactBytesThenClearsAndEndsOff) {
    Form->EnableHitLog1->Click();
    Hit("ads.example", "http://news.example/page", "/banner.gif");
    Hit("", "", "/x.js");
    Form->ExportHitLog1->Click();
    // Host and document are joined without a separator. In the second record one space belongs to
    // the label and the next is the stored placeholder.
    EXPECT_EQ(Exported(),
              "Requested: ads.example/banner.gif\r\nBy: http://news.example/page\r\n\r\n"
              "Requested:  /x.js\r\nBy:  \r\n\r\n");
    ExpectState(LogState::OffNothing);
    ExpectCounter("0 Hits");
    EXPECT_EQ(Form->SG1->RowCount(), 2);
    EXPECT_EQ(Form->SG1->Cells(0, 0), "Blocked site");
    EXPECT_EQ(Form->SG1->ColWidths(1), -1);
    EXPECT_TRUE(Form->Memo1->Lines().IsEmpty());
}

TEST_F(HitLogFixture, AnEmptyExportWritesZeroBytesAndOverwritesThePreviousFile) {
    Form->EnableHitLog1->Click();
    Hit("a", "b", "/c");
    Form->ExporttoFile1->Click();
    EXPECT_FALSE(Exported().empty());
    // The first export ended with logging off, so this click turns it on again with no rows.
    Form->EnableHitLog2->Click();
    Form->ExportHitLog1->Click();
    EXPECT_EQ(Exported(), "");
    ExpectState(LogState::OffNothing);
}

TEST_F(HitLogFixture, LoggedHitsOfAnOffStateCanStillBeExported) {
    Form->EnableHitLog1->Click();
    Hit("a", "b", "/c");
    Form->EnableHitLog1->Click();
    // Logging is off here, so this hit is counted but must not show up in the file.
    Hit("not", "logged", "/x");
    Form->ExportHitLog1->Click();
    EXPECT_EQ(Exported(), "Requested: a/c\r\nBy: b\r\n\r\n");
}

TEST_F(HitLogFixture, ControlBytesAreEscapedInTheTableTheDetailAndTheFile) {
    // The explicit length of 9 covers the whole input. Control bytes become %XX, while the percent
    // sign itself and the byte E9 pass unchanged.
    EXPECT_EQ(THitLog::EscapeControlBytes(std::string("a\r\nb\x7f\x01 %\xe9", 9)), "a%0D%0Ab%7F%01 %\xe9");
    Form->EnableHitLog1->Click();
    // A raw line break in the host would begin a second "Requested:" record in the export. The
    // length 4 keeps the zero byte inside the document.
    Hit("evil\r\nRequested: forged", "ref\t", std::string("/d\0x", 4));
    EXPECT_EQ(Form->SG1->Cells(0, 1), "evil%0D%0ARequested: forged");
    Form->SG1->SetRow(1);
    Form->SG1->GetCellAlignment(0, 1);
    EXPECT_EQ(Form->Memo1->Lines()[1], "/d%00x");
    EXPECT_EQ(Form->Memo1->Lines()[3], "ref%09");
    Form->ExportHitLog1->Click();
    EXPECT_EQ(Exported(), "Requested: evil%0D%0ARequested: forged/d%00x\r\nBy: ref%09\r\n\r\n");
}

TEST_F(HitLogFixture, DetailBoxShowsTheSelectedRowWhenANonEmptyCellIsPainted) {
    Form->EnableHitLog1->Click();
    Hit("h1", "http://r1/", "/d1");
    Hit("h2", "http://r2/", "/d2");
    // Row 0 is the header and rows 1 and 2 hold the hits, so row 3 is the empty one.
    Form->SG1->GetCellAlignment(0, 3);  // the empty row: no event
    EXPECT_TRUE(Form->Memo1->Lines().IsEmpty());
    Form->SG1->ClickRow(2);
    // Asking for the alignment of a filled cell is what fills the detail box; the click before it
    // only chose the row.
    EXPECT_EQ(Form->SG1->GetCellAlignment(0, 2), TAlignment::taLeftJustify);
    EXPECT_EQ(Form->Memo1->Lines().ToVector(),
              (std::vector<std::string>{"Requested Document:", "/d2", "Referring URL:", "http://r2/"}));
    EXPECT_EQ(Form->Memo1->TopLine(), 0);
}

TEST_F(HitLogFixture, AFailedExportIsReportedAndKeepsTheLogAndTheProgram) {
    const std::string readOnly = Home + "/read-only";
    std::filesystem::create_directory(readOnly);
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {Home + "/Hitlog.txt", "Is a directory"},  // a folder in the file's place, made below
        // Permissions do not stop root: /sys refuses a new file to everyone.
        {::geteuid() == 0 ? std::string("/sys/Hitlog.txt") : readOnly + "/Hitlog.txt", "Permission denied"},
    };
    std::filesystem::create_directory(Home + "/Hitlog.txt");
    Form->EnableHitLog1->Click();
    Hit("a", "b", "/c");
    for (const Case& c : cases) {
        Front.Boxes.clear();
        Log().HitLogPath = c.path;
        Form->ExportHitLog1->Click();
        Form->ExporttoFile1->Click();
        const std::string box = "Blinket|Cannot export the hit log: " + c.path + ": " + c.reason;
        EXPECT_EQ(Front.Boxes, (std::vector<std::string>{box, box}));
        EXPECT_FALSE(App.Terminated()) << c.path;
        ExpectState(LogState::On);
        ExpectCounter("1 Hits");
        EXPECT_EQ(Form->SG1->RowCount(), 3);
    }
    // Once the user has made room, the same hits are exported.
    Log().HitLogPath = Home + "/elsewhere.txt";
    Form->ExportHitLog1->Click();
    EXPECT_EQ(ReadFile(Home + "/elsewhere.txt"), "Requested: a/c\r\nBy: b\r\n\r\n");
    ExpectState(LogState::OffNothing);
}

}  // namespace
}  // namespace blinket::test
