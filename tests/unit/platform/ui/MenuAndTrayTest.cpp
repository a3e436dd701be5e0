/*
 * Drives menu items and a tray icon through direct calls and checks the state each call leaves
 * behind. The menu tests build small item trees, look items up by caption and click them, with
 * errors from click handlers going to the application. The tray tests start from a shared fixture
 * with a shown main form and an active tray icon. They then move between two states, Shown and
 * InTray, which combine form, application and icon.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "platform/ui/Menus.h"
#include "platform/ui/TrayIcon.h"

namespace blinket {
namespace {

// The item gets its owner from the constructor and its place in the tree from Add. The tests keep
// the returned raw pointer only for comparing and calling, and do not delete it.
TMenuItem* NewItem(TComponent* owner, TMenuItem* parent, const char* caption) {
    auto* item = new TMenuItem(owner);
    item->SetCaption(caption);
    parent->Add(item);
    return item;
}

TEST(Menus, FindByCaptionIgnoresCaseAndSeparatorsAndSearchesSubMenus) {
    TApplication app;
    TMainMenu menu(nullptr);
    TMenuItem* file = NewItem(&menu, menu.Items(), "File");
    NewItem(&menu, file, "-");
    TMenuItem* exit = NewItem(&menu, file, "Exit");
    EXPECT_EQ(menu.Items()->FindByCaption("EXIT"), exit);
    EXPECT_EQ(menu.Items()->FindByCaption("-"), nullptr);
    // "Exi" is a prefix of "Exit", so a null result shows that the whole caption has to match.
    EXPECT_EQ(menu.Items()->FindByCaption("Exi"), nullptr);
    EXPECT_EQ(file->Count(), 2);
    EXPECT_EQ(exit->Parent(), file);
}

TEST(Menus, ClickFiresOnlyWhenEnabledAndReportsErrors) {
    TApplication app;
    TMainMenu menu(nullptr);
    TMenuItem* item = NewItem(&menu, menu.Items(), "Go");
    int clicks = 0;
    item->OnClick = [&](TComponent* sender) {
        EXPECT_EQ(sender, item);
        ++clicks;
    };
    item->Click();
    item->SetEnabled(false);
    item->Click();
    EXPECT_EQ(clicks, 1);
    std::string reported;
    // Click does not let the handler's exception out. It arrives here with the clicked item as
    // sender, which is why the later Click needs no try block.
    app.OnException = [&](TComponent* sender, const std::exception& e) {
        EXPECT_EQ(sender, item);
        reported = e.what();
    };
    // The item is still disabled from the step above, and a disabled item would not reach the
    // throwing handler.
    item->SetEnabled(true);
    item->OnClick = [](TComponent*) { throw EInOutError("cannot write"); };
    item->Click();
    EXPECT_EQ(reported, "cannot write");
}

struct TrayFixture : ::testing::Test {
    TrayFixture() {
        Form = App.CreateForm<TForm>();
        Tray = new TTrayIcon(Form);
        Tray->SetVisibility(tvVisibleTaskBar | tvVisibleTaskList | tvAutoHide | tvAutoHideIcon | tvRestoreDbClick);
        Tray->SetActive(true);
        Form->Show();
    }
    bool Shown() const { return Form->Visible() && !App.Minimized() && App.TaskbarButton() && !Tray->IconShown(); }
    // Form visibility is left out on purpose of the check, since this state rests on the
    // application and the icon alone.
    bool InTray() const { return App.Minimized() && !App.TaskbarButton() && Tray->IconShown(); }

    TApplication App;
    TForm* Form;
    TTrayIcon* Tray;
};

TEST_F(TrayFixture, MinimiseGoesToTheTrayAndDoubleClickComesBack) {
    EXPECT_TRUE(Shown());
    App.MinimizeGesture();
    EXPECT_TRUE(InTray());
    // Visibility is live state as well as a setting: the bit is cleared on the way into the tray
    // and set again on restore.
    EXPECT_EQ(Tray->Visibility() & tvVisibleTaskBar, 0u);
    Tray->ClickGesture();  // a single click does nothing
    EXPECT_TRUE(InTray());
    Tray->DoubleClickGesture();
    EXPECT_TRUE(Shown());
    EXPECT_NE(Tray->Visibility() & tvVisibleTaskBar, 0u);
    Tray->DoubleClickGesture();  // not minimised: nothing
    EXPECT_TRUE(Shown());
}

TEST_F(TrayFixture, AnInactiveTrayLeavesMinimiseToTheApplication) {
    Tray->SetActive(false);
    App.MinimizeGesture();
    EXPECT_TRUE(App.Minimized());
    EXPECT_TRUE(App.TaskbarButton());
    EXPECT_FALSE(Tray->IconShown());
}

TEST_F(TrayFixture, HiddenCompletelyWhenDeactivatedInTheTray) {
    Tray->HideToTray();
    // Deactivating removes the icon but does not restore the application, so neither icon nor
    // taskbar button is left until the tray is active again.
    Tray->SetActive(false);
    EXPECT_TRUE(App.Minimized());
    EXPECT_FALSE(App.TaskbarButton());
    EXPECT_FALSE(Tray->IconShown());
    Tray->SetActive(true);
    EXPECT_TRUE(Tray->IconShown());
    Tray->RestoreFromTray();
    EXPECT_TRUE(Shown());
}

TEST_F(TrayFixture, RestoringShowsAMainFormThatWasNeverShown) {
    // The fixture has already shown the form, so it is hidden here to make restoring responsible
    // for showing it.
    Form->Hide();
    Tray->HideToTray();
    EXPECT_FALSE(Form->Visible());
    Tray->RestoreFromTray();
    EXPECT_TRUE(Shown());
}

}  // namespace
}  // namespace blinket
