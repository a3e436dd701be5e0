#include "platform/ui/ComboBox.h"

#include "platform/rtl/Exception.h"
#include "platform/ui/Application.h"

namespace blinket {

void TComboBox::SetItems(std::vector<std::string> items) {
    FItems = std::move(items);
    FItemIndex = FItems.empty() ? -1 : 0;
    Notify(TChangeKind::Items);
    Notify(TChangeKind::ItemIndex);
}

void TComboBox::SetItemIndex(int index) {
    if (index < -1 || index >= static_cast<int>(FItems.size()))
        throw ERangeError("Combo box index out of range (" + std::to_string(index) + ")");
    if (index == FItemIndex) return;
    FItemIndex = index;
    Notify(TChangeKind::ItemIndex);
}

void TComboBox::Pick(int index) {
    if (!Enabled() || index == FItemIndex) return;
    SetItemIndex(index);
    if (OnChange) GuardedCall(this, [this] { OnChange(this); });
}

}  // namespace blinket
