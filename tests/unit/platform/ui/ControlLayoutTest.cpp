// The toolkit model's layout and tick controls: docking, border spacing, auto
// size, word wrap and a form's frame are announced as Layout changes; a check
// box and a grid's check column flip on the user's gesture only when enabled,
// tell the program, and the program's own changes stay silent; Enter in a text
// box reaches its handler only when enabled; a file chooser asks the front,
// and a front without one chooses nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/ui/Application.h"
#include "platform/ui/CheckBox.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Front.h"
#include "platform/ui/Form.h"
#include "platform/ui/Label.h"
#include "platform/ui/OpenDialog.h"
#include "platform/ui/Panel.h"
#include "platform/ui/StringGrid.h"

namespace blinket {
namespace {

void Recorded(TObservable& object, std::vector<TChangeKind>& into) {
    object.Subscribe([&into](const TChange& c) { into.push_back(c.Kind); });
}

TEST(ControlLayout, DockingSpacingAutoSizeAndWrapAreLayoutChanges) {
    TPanel panel(nullptr, nullptr);
    TLabel label(nullptr, &panel);
    EXPECT_EQ(label.Align(), TAlign::alNone);  // at its bounds, as every control of the main window
    EXPECT_FALSE(label.AutoSize());
    EXPECT_FALSE(label.WordWrap());
    std::vector<TChangeKind> changes;
    Recorded(label, changes);
    label.SetAlign(TAlign::alTop);
    label.SetAlign(TAlign::alTop);  // unchanged: not told
    label.SetBorderSpacing(6);
    EXPECT_EQ(label.BorderSpacing(), TBorderSpacing{.Around = 6});
    label.SetBorderSpacing(TBorderSpacing{.Top = 2, .Around = 6});
    label.SetAutoSize(true);
    label.SetWordWrap(true);
    label.SetBounds(0, 0, 100, 13);
    EXPECT_EQ(changes, (std::vector<TChangeKind>{TChangeKind::Layout, TChangeKind::Layout, TChangeKind::Layout,
                                                 TChangeKind::Layout, TChangeKind::Layout, TChangeKind::Bounds}));
    EXPECT_EQ(panel.Controls(), (std::vector<TControl*>{&label}));
}

TEST(ControlLayout, FormFrameAndLeastSize) {
    TForm form(nullptr);
    EXPECT_EQ(form.BorderStyle(), TFormBorderStyle::bsSingle);
    std::vector<TChangeKind> changes;
    Recorded(form, changes);
    form.SetBorderStyle(TFormBorderStyle::bsSizeable);
    form.SetMinClientSize(300, 200);
    form.SetMinClientSize(300, 200);
    EXPECT_EQ(form.MinClientWidth(), 300);
    EXPECT_EQ(form.MinClientHeight(), 200);
    EXPECT_EQ(changes, (std::vector<TChangeKind>{TChangeKind::Layout, TChangeKind::Layout}));
}

TEST(ControlLayout, CheckBoxFlipsOnTheGestureOnly) {
    TApplication app;
    std::string reported;
    app.OnException = [&](TComponent*, const std::exception& e) { reported = e.what(); };
    TCheckBox box(nullptr, nullptr);
    std::vector<bool> clicks;
    box.OnClick = [&](TComponent*) {
        clicks.push_back(box.Checked());
        if (clicks.size() == 2) throw Exception("refused");
    };
    box.SetChecked(true);  // the program's own change: no click
    EXPECT_TRUE(clicks.empty());
    box.Click();
    box.Click();
    EXPECT_EQ(clicks, (std::vector<bool>{false, true}));
    EXPECT_EQ(reported, "refused");  // an error of the handler is reported, not raised
    box.SetEnabled(false);
    box.Click();
    EXPECT_TRUE(box.Checked());
    EXPECT_EQ(clicks.size(), 2u);
}

TEST(ControlLayout, GridCheckColumn) {
    TApplication app;
    TStringGrid grid(nullptr, nullptr);
    grid.SetColCount(3);
    grid.SetRowCount(3);
    EXPECT_FALSE(grid.Checked(1));
    EXPECT_THROW(grid.SetChecked(1, true), ERangeError);
    grid.SetCheckColumn(0);
    std::vector<std::string> toggled;
    grid.OnCheckboxToggled = [&](TComponent*, int col, int row, bool checked) {
        toggled.push_back(std::to_string(col) + ":" + std::to_string(row) + "=" + (checked ? "on" : "off"));
    };
    grid.SetChecked(1, true);  // the program's own change
    EXPECT_TRUE(grid.Checked(1));
    EXPECT_EQ(grid.Cells(0, 1), "1");
    grid.SetCells(0, 2, "yes");  // only "1" is ticked
    EXPECT_FALSE(grid.Checked(2));
    grid.ToggleCheck(1);
    grid.ToggleCheck(2);
    EXPECT_EQ(toggled, (std::vector<std::string>{"0:1=off", "0:2=on"}));
    EXPECT_FALSE(grid.Checked(1));
    EXPECT_TRUE(grid.Checked(2));
}

TEST(ControlLayout, EnterInATextBox) {
    TApplication app;
    TEdit edit(nullptr, nullptr);
    int done = 0;
    edit.EditingDone();  // no handler: nothing
    edit.OnEditingDone = [&](TComponent*) { ++done; };
    edit.EditingDone();
    edit.SetEnabled(false);
    edit.EditingDone();
    EXPECT_EQ(done, 1);
}

// A front whose chooser answers what the test says.
class TChoosingFront : public TUIFront {
public:
    void WaitForEvents(TApplication&) override {}
    std::string ToolkitName() const override { return "test"; }
    TModalResult ShowMessageBox(const TMessageBox&) override { return TModalResult::mrOK; }
    std::string ChooseFile(const TOpenDialog& dialog) override {
        Asked = dialog.Title;
        return Answer;
    }
    std::string Asked;
    std::string Answer;
};

TEST(ControlLayout, OpenDialogAsksTheFront) {
    TApplication app;
    TOpenDialog dialog(nullptr);
    dialog.Title = "a list";
    EXPECT_FALSE(dialog.Execute());  // no front
    TChoosingFront front;
    app.SetFront(&front);
    front.Answer = "/home/user/ads.txt";
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(front.Asked, "a list");
    EXPECT_EQ(dialog.FileName, "/home/user/ads.txt");
    front.Answer.clear();  // cancelled: the last choice stays
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, "/home/user/ads.txt");
    app.SetFront(nullptr);
}

}  // namespace
}  // namespace blinket
