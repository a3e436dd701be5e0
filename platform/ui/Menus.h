// Menus of the model: TMenuItem (caption, check mark, enabled, sub-items,
// OnClick; the caption "-" is a separator line), TMenu with its root item, and
// the two kinds TMainMenu (the form's menu bar) and TPopupMenu (the tray menu).
// Items are owned like any component (usually by the form) and linked into
// their parent item. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/ui/Observable.h"

namespace blinket {

class TMenuItem : public TComponent, public TObservable {
public:
    using TNotifyEvent = std::function<void(TComponent* sender)>;

    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string value);
    bool IsLine() const { return FCaption == "-"; }
    bool Checked() const { return FChecked; }
    void SetChecked(bool value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    // A key that picks the item from anywhere in its window ("Ctrl+Q"); empty: none.
    const std::string& ShortCut() const { return FShortCut; }
    void SetShortCut(std::string value);

    TMenuItem* Parent() const { return FParent; }
    int Count() const { return static_cast<int>(FItems.size()); }
    // EListError for a bad index.
    TMenuItem* Items(int index) const;
    const std::vector<TMenuItem*>& ItemList() const { return FItems; }
    // Appends item as the last sub-item (announced as Items).
    void Add(TMenuItem* item);
    // The first item in this subtree (depth first, this one excluded) whose
    // caption equals caption ignoring ASCII case; separators never match. Null when none.
    TMenuItem* FindByCaption(std::string_view caption) const;

    // The user picked the item: fires OnClick when enabled. Errors go to the
    // application's exception handler.
    void Click();

    TNotifyEvent OnClick;

private:
    std::string FCaption;
    bool FChecked = false;
    bool FEnabled = true;
    std::string FShortCut;
    TMenuItem* FParent = nullptr;
    std::vector<TMenuItem*> FItems;
};

class TMenu : public TComponent {
public:
    explicit TMenu(TComponent* owner);
    // The invisible root whose sub-items are the menu's entries.
    TMenuItem* Items() const { return FItems; }

private:
    TMenuItem* FItems;
};

class TMainMenu : public TMenu {
public:
    using TMenu::TMenu;
};

class TPopupMenu : public TMenu {
public:
    using TMenu::TMenu;
};

}  // namespace blinket
