/*
 * Builds the menu tree from plain pointers: ownership lies with the component owner, while parent
 * and child items only refer to each other. Setters announce real changes, and a click runs the
 * handler inside GuardedCall.
 */
#include "platform/ui/Menus.h"

#include "platform/rtl/AsciiText.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/Application.h"

namespace blinket {

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

// Cuts the links in both directions, so items may be destroyed in any order; children are not
// deleted here but left without a parent.
TMenuItem::~TMenuItem() {
    for (TMenuItem* child : FItems) child->FParent = nullptr;
    if (FParent != nullptr) std::erase(FParent->FItems, this);
}

void TMenuItem::SetCaption(std::string value) {
    if (value == FCaption) return;
    FCaption = std::move(value);
    Notify(TChangeKind::Caption);
}

// Announced as Caption, so a subscriber to that kind must read the shortcut again too.
void TMenuItem::SetShortCut(std::string value) {
    if (value == FShortCut) return;
    FShortCut = std::move(value);
    Notify(TChangeKind::Caption);
}

void TMenuItem::SetChecked(bool value) {
    if (value == FChecked) return;
    FChecked = value;
    Notify(TChangeKind::Checked);
}

void TMenuItem::SetEnabled(bool value) {
    if (value == FEnabled) return;
    FEnabled = value;
    Notify(TChangeKind::Enabled);
}

TMenuItem* TMenuItem::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError("Menu index out of bounds (" + std::to_string(index) + ")");
    return FItems[static_cast<std::size_t>(index)];
}

void TMenuItem::Add(TMenuItem* item) {
    if (item == nullptr || item->FParent == this) return;
    if (item->FParent != nullptr) std::erase(item->FParent->FItems, item);
    item->FParent = this;
    FItems.push_back(item);
    Notify(TChangeKind::Items);
}

TMenuItem* TMenuItem::FindByCaption(std::string_view caption) const {
    // An entry is tested before its own sub-items, so an outer item wins over one nested in it
    // with the same caption.
    for (TMenuItem* item : FItems) {
        if (!item->IsLine() && AsciiSameText(item->Caption(), caption)) return item;
        if (TMenuItem* found = item->FindByCaption(caption)) return found;
    }
    return nullptr;
}

void TMenuItem::Click() {
    if (!FEnabled || !OnClick) return;
    GuardedCall(this, [this] { OnClick(this); });
}

TMenu::TMenu(TComponent* owner) : TComponent(owner), FItems(new TMenuItem(this)) {}

}  // namespace blinket
