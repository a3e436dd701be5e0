#include "platform/ui/Edit.h"

#include "platform/ui/Application.h"

namespace blinket {

void TEdit::SetText(std::string value) {
    if (value == FText) return;
    FText = std::move(value);
    Notify(TChangeKind::Caption);
}

void TEdit::EditingDone() {
    if (!Enabled() || !OnEditingDone) return;
    GuardedCall(this, [this] { OnEditingDone(this); });
}

}  // namespace blinket
