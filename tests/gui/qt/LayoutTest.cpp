// The Qt front's docked layout: a sizeable form with a wrapped text docked on
// top, a row of buttons and a check box in a panel docked at the bottom and a
// grid with tick boxes filling the rest. Every text is shown whole at the
// first size and after the window is made narrower (the wrapped text grows,
// the window may not shrink below it), the docked sides keep their order, and
// ticks go both ways between the widgets and the model.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/CheckBox.h"
#include "platform/ui/Form.h"
#include "platform/ui/Label.h"
#include "platform/ui/Panel.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/qt/QtMainWindow.h"

namespace blinket {
namespace {

using testing::QtFrontFixture;

class TDockedForm : public TForm {
public:
    explicit TDockedForm(TComponent* owner) : TForm(owner) {
        SetName("DockedForm");
        SetCaption("Docked");
        SetBorderStyle(TFormBorderStyle::bsSizeable);
        SetClientSize(420, 300);
        SetMinClientSize(240, 160);

        Intro = Named(new TLabel(this, this), "Intro");
        Intro->SetAlign(TAlign::alTop);
        Intro->SetAutoSize(true);
        Intro->SetWordWrap(true);
        Intro->SetBorderSpacing(8);
        Intro->SetCaption(
            "A long explanation of what this window does, long enough to take two lines at its first width "
            "and more once the window is made narrower, which must never be cut off.");

        Buttons = Named(new TPanel(this, this), "Buttons");
        Buttons->SetAlign(TAlign::alBottom);
        Buttons->SetAutoSize(true);
        Buttons->SetBorderSpacing(4);
        Close1 = Named(new TButton(this, Buttons), "Close1");
        Close1->SetCaption("Close");
        Close1->SetAlign(TAlign::alRight);
        Close1->SetAutoSize(true);
        Close1->SetBorderSpacing(4);
        Apply1 = Named(new TButton(this, Buttons), "Apply1");
        Apply1->SetCaption("Apply");
        Apply1->SetAlign(TAlign::alRight);
        Apply1->SetAutoSize(true);
        Apply1->SetBorderSpacing(4);
        Switch1 = Named(new TCheckBox(this, Buttons), "Switch1");
        Switch1->SetCaption("Block in browsers");
        Switch1->SetAlign(TAlign::alLeft);
        Switch1->SetAutoSize(true);
        Switch1->SetBorderSpacing(4);
        Switch1->OnClick = [this](TComponent*) { ++SwitchClicks; };

        Grid = Named(new TStringGrid(this, this), "Grid");
        Grid->SetAlign(TAlign::alClient);
        Grid->SetBorderSpacing(8);
        Grid->SetColCount(2);
        Grid->SetRowCount(3);
        Grid->SetCheckColumn(0);
        Grid->SetColWidths(0, 24);
        Grid->SetColWidths(1, 200);
        Grid->SetRowCells(0, {"", "List"});
        Grid->SetRowCells(1, {"1", "first"});
        Grid->SetRowCells(2, {"0", "second"});
        Grid->OnCheckboxToggled = [this](TComponent*, int, int row, bool checked) {
            Toggled.push_back(std::to_string(row) + (checked ? "+" : "-"));
        };
    }

    TLabel* Intro;
    TPanel* Buttons;
    TButton* Close1;
    TButton* Apply1;
    TCheckBox* Switch1;
    TStringGrid* Grid;
    int SwitchClicks = 0;
    std::vector<std::string> Toggled;
};

class LayoutTest : public QtFrontFixture {
protected:
    void SetUp() override {
        QtFrontFixture::SetUp();
        Form = App->CreateForm<TDockedForm>();
        Window = Front->Window(*Form);
        ASSERT_NE(Window, nullptr);
        Form->Show();
        Settle();
    }

    template <typename T>
    T* Child(const char* name) const {
        auto* widget = Window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // The label shows its whole wrapped text: as high as it needs at its
    // width, and inside the window's client area.
    void ExpectWhole(QLabel& label) const {
        EXPECT_GE(label.height(), label.heightForWidth(label.width())) << label.objectName().toStdString();
        const QRect inClient(label.mapTo(&Window->Client(), QPoint(0, 0)), label.size());
        EXPECT_TRUE(Window->Client().rect().contains(inClient)) << label.objectName().toStdString();
    }

    TDockedForm* Form = nullptr;
    TQtMainWindow* Window = nullptr;
};

TEST_F(LayoutTest, WrappedTextStaysWholeWhenTheWindowNarrows) {
    auto* intro = Child<QLabel>("Intro");
    ASSERT_NE(intro, nullptr);
    EXPECT_TRUE(intro->wordWrap());
    // Its client size, or higher where the controls need more.
    EXPECT_EQ(Window->Client().width(), 420);
    EXPECT_GE(Window->Client().height(), 300);
    EXPECT_EQ(Window->maximumWidth(), QWIDGETSIZE_MAX);  // sizeable
    ExpectWhole(*intro);
    const int wide = intro->height();
    EXPECT_EQ(intro->mapTo(&Window->Client(), QPoint(0, 0)), QPoint(8, 8));  // its border spacing

    // As narrow as the form allows, as low as the window manager would make it.
    Window->resize(240, 100);
    Settle();
    EXPECT_GE(Window->Client().height(), 160);
    EXPECT_EQ(Window->Client().width(), 240);
    ExpectWhole(*intro);
    EXPECT_GT(intro->height(), wide);  // more lines
    // The buttons' row stays whole at the bottom, below the grid.
    auto* buttons = Child<QWidget>("Buttons");
    auto* grid = Child<QTableView>("Grid");
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(buttons->geometry().bottom() + 1 + 4, Window->Client().height());
    EXPECT_LE(grid->geometry().bottom(), buttons->geometry().top());
    EXPECT_GE(grid->geometry().top(), intro->geometry().bottom());
}

TEST_F(LayoutTest, DockedSidesKeepTheirOrderAndButtonsTheirText) {
    auto* close = Child<QPushButton>("Close1");
    auto* apply = Child<QPushButton>("Apply1");
    auto* sw = Child<QCheckBox>("Switch1");
    ASSERT_TRUE(close != nullptr && apply != nullptr && sw != nullptr);
    const QWidget& row = *close->parentWidget();
    // The first docked right is the rightmost; the left one at the left.
    EXPECT_EQ(close->geometry().right() + 1 + 4, row.width());
    EXPECT_LT(apply->geometry().right(), close->geometry().left());
    EXPECT_EQ(sw->geometry().left(), 4);
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(close), static_cast<QAbstractButton*>(apply),
                                    static_cast<QAbstractButton*>(sw)})
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->objectName().toStdString();
    // A button's text is the model's, with its access key.
    EXPECT_EQ(testing::Shown(close->text()), "Close");
    EXPECT_TRUE(close->text().contains('&'));
}

TEST_F(LayoutTest, TicksGoBothWays) {
    auto* sw = Child<QCheckBox>("Switch1");
    ASSERT_NE(sw, nullptr);
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_TRUE(Form->Switch1->Checked());
    EXPECT_EQ(Form->SwitchClicks, 1);
    Form->Switch1->SetChecked(false);  // the program's own change
    Settle();
    EXPECT_FALSE(sw->isChecked());
    EXPECT_EQ(Form->SwitchClicks, 1);

    auto* grid = Child<QTableView>("Grid");
    ASSERT_NE(grid, nullptr);
    QAbstractItemModel& model = *grid->model();
    EXPECT_EQ(model.index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model.index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(model.index(1, 0).data(Qt::DisplayRole).isNull());  // a box, not "0"
    EXPECT_TRUE(model.flags(model.index(1, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(model.index(1, 1)) & Qt::ItemIsUserCheckable);
    // The user's click on the second row's box.
    const QRect box = grid->visualRect(model.index(1, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, box.center());
    Settle();
    EXPECT_TRUE(Form->Grid->Checked(2));
    EXPECT_EQ(Form->Toggled, (std::vector<std::string>{"2+"}));
    Form->Grid->SetChecked(1, false);
    Settle();
    EXPECT_EQ(model.index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

}  // namespace
}  // namespace blinket
