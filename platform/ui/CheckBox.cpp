#include "platform/ui/CheckBox.h"

#include "platform/ui/Application.h"

namespace blinket {

void TCheckBox::SetChecked(bool value) {
    if (value == FChecked) return;
    FChecked = value;
    Notify(TChangeKind::Checked);
}

void TCheckBox::Click() {
    if (!Enabled()) return;
    SetChecked(!FChecked);
    if (OnClick) GuardedCall(this, [this] { OnClick(this); });
}

}  // namespace blinket
