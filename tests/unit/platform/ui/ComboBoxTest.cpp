// The model's drop-down list: what a pick does, what the program's own choice
// does, and the announcements a front draws from.
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "platform/ui/Application.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Form.h"

namespace blinket {
namespace {

TEST(ComboBox, APickFiresOnChangeOnlyWhenEnabledAndAnotherChoiceAndReportsErrors) {
    TApplication app;
    TForm* form = app.CreateForm<TForm>();
    auto* box = new TComboBox(form, form);
    EXPECT_EQ(box->ItemIndex(), -1);
    std::vector<TChangeKind> told;
    box->Subscribe([&](const TChange& change) { told.push_back(change.Kind); });
    box->SetItems({"Today", "Last 7 days", "Last 30 days"});
    EXPECT_EQ(box->ItemIndex(), 0);
    EXPECT_EQ(told, (std::vector<TChangeKind>{TChangeKind::Items, TChangeKind::ItemIndex}));

    std::vector<int> changes;
    box->OnChange = [&](TComponent* sender) {
        EXPECT_EQ(sender, box);
        changes.push_back(box->ItemIndex());
    };
    box->Pick(0);  // the chosen one already
    box->Pick(2);
    box->SetEnabled(false);
    box->Pick(1);
    box->SetEnabled(true);
    box->SetItemIndex(1);  // the program's own choice fires nothing
    EXPECT_EQ(changes, (std::vector<int>{2}));
    EXPECT_EQ(box->ItemIndex(), 1);
    EXPECT_THROW(box->SetItemIndex(3), ERangeError);
    EXPECT_THROW(box->SetItemIndex(-2), ERangeError);
    box->SetItemIndex(-1);
    EXPECT_EQ(box->ItemIndex(), -1);

    std::string reported;
    app.OnException = [&](TComponent* sender, const std::exception& e) {
        EXPECT_EQ(sender, box);
        reported = e.what();
    };
    box->OnChange = [](TComponent*) { throw EInOutError("cannot read"); };
    box->Pick(0);
    EXPECT_EQ(reported, "cannot read");
    EXPECT_EQ(box->ItemIndex(), 0);
    box->SetItems({});
    EXPECT_EQ(box->ItemIndex(), -1);
}

}  // namespace
}  // namespace blinket
